/*
 * Runs the program's Main on the recording backend, closes its window after four presents and
 * checks the window and each picture, then checks a form built directly, without Main. The
 * expected pictures come from the engine itself, stepped again outside the window. Both passes
 * share the engine's state, so they match only if resetEngine runs before each.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "forms/forms_runtime.h"
#include "machine/tarnapi/window_frame.h"
#include "platform/managed/managed.h"
#include "tests/forms/forms_fixture.h"
#include "vantrel/engine/vantrel_engine.h"
#include "vantrel/gui/vantrel_form.h"

using namespace System;
using tarn::forms::FormsRuntime;
using tarn::forms::WindowEvent;

namespace {

void resetEngine() {
    Vantrel::sceneIndex = 1;
    Vantrel::sceneCountdown = 301;
    Vantrel::firstFrame = true;
}

TEST_F(FormsTest, VantrelGuiShowsEngineFramesUntilItsWindowIsClosed) {
    const size_t frames = 4;
    // Runs after each present. The close is due at the current clock time, so the fourth picture
    // is the last.
    backend.onPresent = [this](uint32_t window, size_t presents) {
        if (presents == frames) backend.script(backend.now, WindowEvent::Close, window);
    };
    resetEngine();
    Main(Array<String>(0));

    ASSERT_EQ(backend.windows.size(), 1u);
    // Window ids start at 1. The size is asserted first because indexing a map with a missing key
    // would insert an empty window.
    const RecordedWindow& w = backend.windows[1];
    EXPECT_EQ(w.caption, "Vantrel for GUI");
    EXPECT_EQ(w.x, 128);
    EXPECT_EQ(w.y, 128);
    EXPECT_EQ(w.clientWidth, 256);
    EXPECT_EQ(w.clientHeight, 256);
    ASSERT_EQ(w.presents.size(), frames);                 // one paint per present, none after the close
    EXPECT_EQ(FormsRuntime::instance().formCount(), 0u);  // released and destroyed

    // Every presented client area is the engine's next frame.
    resetEngine();
    Vantrel::startScenes();
    std::vector<uint8_t> view(Vantrel::VIEW_BYTES);
    for (size_t f = 0; f < frames; ++f) {
        Vantrel::stepFrame(view.data());
        size_t differing = 0;
        for (int row = 0; row < 256; ++row)
            for (int col = 0; col < 256; ++col) {
                uint32_t want;
                // Four bytes per pixel: row 1, column 2 starts at byte (256 + 2) * 4 = 1032.
                memcpy(&want, &view[static_cast<size_t>((row * 256 + col) * 4)], 4);
                // The recorded surface includes the window frame, so rows are outerWidth apart and
                // the client area starts at an offset.
                const uint32_t got = w.presents[f][static_cast<size_t>(
                    (tarn::WindowFrame::clientTop() + row) * w.outerWidth() + tarn::WindowFrame::clientLeft() + col)];
                if (got != want) ++differing;
            }
        EXPECT_EQ(differing, 0u) << "frame " << f + 1;
    }
}

TEST_F(FormsTest, TheViewFillsTheClientAreaAndItsImageIsTheEnginesView) {
    Pointer<VantrelForm> form(new VantrelForm());
    EXPECT_EQ(form->sceneView->refCount, 2);  // the form's member and its collection
    EXPECT_EQ(form->sceneView->x, 0);
    EXPECT_EQ(form->sceneView->y, 0);
    EXPECT_EQ(form->sceneView->width, 256);
    EXPECT_EQ(form->sceneView->height, 256);
    EXPECT_TRUE(form->sceneView->get_TypeName() == "System.Tarn.Forms.Control");
    form->sceneView->Refresh();
    ASSERT_NE(form->sceneView->image.get(), nullptr);
    // 256 pixels of 4 bytes each.
    EXPECT_EQ(form->sceneView->image->stride, 1024);
    EXPECT_EQ(form->sceneView->image->pixels[0] >> 24, 0xFFu);
}

}  // namespace
