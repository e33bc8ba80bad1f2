// Program start, keyboard-server registration and the kernel log, on the
// kernel calls of the binding.
#include "platform/hosted_api.h"
#include "platform/kernel_log.h"
#include "platform/kernel_transport.h"
#include "platform/message.h"
#include "platform/programs.h"

namespace {

constexpr int kKeyboardServer = 1;
constexpr int kRegisterReplyTimeoutMs = 10000;

}  // namespace

int tarnapi_register_to_server(int server, int on) {
    if (server != kKeyboardServer) return 0;
    const uint32_t keyboard = TarnAPI::Message::lookupMainThread("keyboard_server");
    if (keyboard == THREAD_NONE) return 0;
    const uint32_t code = on ? MSG_KEY_REGISTER : MSG_KEY_UNREGISTER;
    MessageInfo request;
    TarnAPI::Message::create(&request, code, TarnAPI::System::getThreadID(), 0, 0, nullptr);
    // Only the server's answer is taken; other messages stay queued.
    MessageInfo answer;
    if (tarnhost_send_receive_from(keyboard, &request, &answer, keyboard, code, kRegisterReplyTimeoutMs, nullptr) != 0)
        return 0;
    // The server answers 0, 0 when it did it; a non-zero arg1 is a refusal.
    return answer.arg1 == 0 ? 1 : 0;
}

int tarnapi_call_process_execute_file(const char* path, int flag) {
    if (path == nullptr) return 1;
    uint32_t n = 0;
    while (n <= tarn_transport::kMaxProgramPath && path[n] != '\0') ++n;
    if (n > tarn_transport::kMaxProgramPath) return 1;
    return tarn_transport::startProgram(path, n, flag);
}

int tarnapi_kernel_log_print(const char* text) {
    if (text == nullptr) return 0;
    return tarn_transport::printKernelLog(text);
}
