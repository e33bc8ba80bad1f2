// The platform's message record and the message codes the system uses.
#pragma once

#include <stdint.h>

struct MessageInfo {
    uint32_t code;
    uint32_t arg1;
    uint32_t arg2;
    uint32_t arg3;
    uint32_t from;    // sender thread, stamped by the kernel
    char str[128];    // text, read only by the library
    uint32_t length;  // length of the text
};

static_assert(sizeof(MessageInfo) == 152, "MessageInfo must be exactly 152 bytes");

enum : uint32_t {
    MSG_SHARED_TEXT = 2,
    MSG_READY = 5,
    MSG_INTERRUPT = 6,
    MSG_KEY_REGISTER = 512,
    MSG_KEY_UNREGISTER = 513,
    MSG_KEY_EVENT = 514,
};

// Thread look-ups answer this when there is no such thread.
constexpr uint32_t THREAD_NONE = 0xFFFFFFFFu;
