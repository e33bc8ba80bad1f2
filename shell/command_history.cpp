/*
 * Keeps lines in a ring of heap nodes closed by the embedded sentinel, so linking and unlinking
 * need no null checks. The oldest entry is sentinel.newer and the newest is sentinel.older; in an
 * empty ring both lead back to the sentinel. select moves current, and replaceCurrent writes into
 * the entry it names.
 */
#include "shell/command_history.h"

CommandHistory::CommandHistory() : count(0), sentinel(), current(&sentinel) {
    sentinel.older = &sentinel;
    sentinel.newer = &sentinel;
}

CommandHistory::~CommandHistory() {
    HistoryNode* node = sentinel.newer;
    while (node != &sentinel) {
        HistoryNode* next = node->newer;
        delete node;
        node = next;
    }
}

int CommandHistory::add(const InputLine& line) {
    HistoryNode* node = new HistoryNode{sentinel.older, &sentinel, line};
    sentinel.older->newer = node;
    sentinel.older = node;
    current = node;
    ++count;
    // The 33rd add links its node first and then drops the oldest, which leaves 32.
    if (count > HISTORY_CAPACITY) removeOldest();
    return 1;
}

void CommandHistory::removeOldest() {
    HistoryNode* oldest = sentinel.newer;
    if (oldest == &sentinel) return;
    sentinel.newer = oldest->newer;
    oldest->newer->older = &sentinel;
    // current must leave the node before it is freed.
    if (current == oldest) current = sentinel.newer;
    delete oldest;
    --count;
}

HistoryNode* CommandHistory::nodeAt(int32_t selector) {
    if (selector >= 1) {
        // Counting from the oldest; a number past the newest stays on it.
        HistoryNode* node = sentinel.newer;
        for (int32_t i = 1; i < selector && node->newer != &sentinel; ++i) node = node->newer;
        return node;
    }
    switch (selector) {
    case HISTORY_CURRENT: return current;
    // At either end current stays put, because the sentinel is no entry to stop on.
    case HISTORY_OLDER: return current->older == &sentinel ? current : current->older;
    case HISTORY_NEWER: return current->newer == &sentinel ? current : current->newer;
    case HISTORY_NEWEST: return sentinel.older;
    default:  // HISTORY_OLDEST and every other negative value
        return sentinel.newer;
    }
}

InputLine CommandHistory::select(int32_t selector) {
    current = nodeAt(selector);
    return current->entry;
}

int CommandHistory::replaceCurrent(const InputLine& line) {
    // The sentinel's entry stays the empty line.
    if (current != &sentinel) current->entry = line;
    return 1;
}
