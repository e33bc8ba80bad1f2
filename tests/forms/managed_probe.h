// Test helpers for the managed-object layer: an Object that counts its
// destructions, and death-test expectations for the exit(1) error lines
// (which go to standard output).
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/managed/object.h"

struct Probe : public System::Object {
    explicit Probe(int id = 0) : id(id) {}
    ~Probe() override { ++destroyed; }
    int id;
    static int destroyed;
};

// The statement must print `line` on standard output and end with exit(1).
#define EXPECT_EXITS_WITH_LINE(statement, line) \
    EXPECT_EXIT(                                \
        {                                       \
            fflush(stdout);                     \
            dup2(STDERR_FILENO, STDOUT_FILENO); \
            statement;                          \
        },                                      \
        ::testing::ExitedWithCode(1), line)
