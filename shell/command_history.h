// The shell's command history: up to HISTORY_CAPACITY lines in a circular
// doubly linked list closed by a sentinel node, oldest to newest, with one
// current entry that Up and Down move.
#pragma once

#include <stdint.h>

#include "shell/input_line.h"

constexpr int32_t HISTORY_CAPACITY = 32;

// select() selectors; a value n >= 1 selects the n-th entry from the oldest.
constexpr int32_t HISTORY_CURRENT = 0;
constexpr int32_t HISTORY_OLDER = -1;
constexpr int32_t HISTORY_NEWER = -2;
constexpr int32_t HISTORY_NEWEST = -3;
constexpr int32_t HISTORY_OLDEST = -4;

struct HistoryNode {
    HistoryNode* older;
    HistoryNode* newer;
    InputLine entry;
};

class CommandHistory {
public:
    CommandHistory();
    ~CommandHistory();

    // Appends a copy as the newest entry and makes it current; beyond the
    // capacity the oldest entry is dropped. Returns 1.
    int add(const InputLine& line);
    // Makes the selected node current and returns a copy of its entry.
    InputLine select(int32_t selector);
    // The current entry becomes a copy of line. Returns 1.
    int replaceCurrent(const InputLine& line);

    int32_t getCount() const { return count; }

private:
    CommandHistory(const CommandHistory&) = delete;
    CommandHistory& operator=(const CommandHistory&) = delete;

    HistoryNode* nodeAt(int32_t selector);
    void removeOldest();

    int32_t count;
    HistoryNode sentinel;
    HistoryNode* current;
};
