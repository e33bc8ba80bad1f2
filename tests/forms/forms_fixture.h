// A toolkit test runs on the recording window system, between
// Application::Initialize and Application::Dispose.
#pragma once

#include <gtest/gtest.h>

#include "forms/forms_runtime.h"
#include "platform/managed/forms/application.h"
#include "tests/forms/recording_window_backend.h"

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tarn::forms::FormsRuntime::installBackend(&backend);
        // Every repaint presented at once, every DoEvents polling; the
        // pacing has its own test.
        tarn::forms::FormsRuntime::instance().setPacing(0, 0);
        System::Tarn::Forms::Application::Initialize();
    }
    void TearDown() override {
        System::Tarn::Forms::Application::Dispose();
        tarn::forms::FormsRuntime::installBackend(nullptr);
        tarn::forms::FormsRuntime::instance().setPacing(tarn::forms::FormsRuntime::kDefaultPresentMs,
                                                        tarn::forms::FormsRuntime::kDefaultPollMs);
        EXPECT_EQ(backend.waitsWithoutLimit, 0);
    }
    RecordingWindowBackend backend;
};
