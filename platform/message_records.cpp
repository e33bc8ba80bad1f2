// Message records as every implementation of the platform builds them.
#include <string.h>

#include "platform/message.h"

namespace {

// Clears the whole field first, so bytes after the text are zero and the text stays terminated.
// Longer text is cut at 127 bytes, possibly inside a UTF-8 character.
void fillText(MessageInfo* info, const char* text) {
    memset(info->str, 0, sizeof info->str);
    info->length = 0;
    if (text == nullptr) return;
    uint32_t n = 0;
    while (n < sizeof info->str - 1 && text[n] != '\0') ++n;
    memcpy(info->str, text, n);
    info->length = n;
}

}  // namespace

namespace TarnAPI {
namespace Message {

// The local record starts uninitialised; create sets each field before it is sent.
int send(uint32_t thread, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* text) {
    MessageInfo info;
    create(&info, code, arg1, arg2, arg3, text);
    return send(thread, &info);
}

// A null record is ignored, and a null text gives length 0.
void create(MessageInfo* info, uint32_t code, uint32_t arg1, uint32_t arg2, uint32_t arg3, const char* text) {
    if (info == nullptr) return;
    info->code = code;
    info->arg1 = arg1;
    info->arg2 = arg2;
    info->arg3 = arg3;
    info->from = 0;
    fillText(info, text);
}

}  // namespace Message
}  // namespace TarnAPI
