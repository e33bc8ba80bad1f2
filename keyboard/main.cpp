// keyboard_server: the one owner of the keyboard. Never returns.
#include "keyboard/keyboard_server.h"
#include "platform/startup.h"

namespace {

// Made at start-up and kept until the process ends.
KeyboardServer* server = nullptr;

}  // namespace

int tarn_main(List<char*>*) {
    server = new KeyboardServer();
    server->start();
    server->serve();
}
