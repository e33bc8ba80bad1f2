// The keyboard server: owns the keyboard, decodes its scan codes and sends
// every key event to each registered client thread.
#pragma once

#include <stdint.h>

#include "keyboard/growable_list.h"
#include "keyboard/scan_code_decoder.h"
#include "platform/list.h"
#include "platform/message_info.h"

// Decodes one scan-code byte and sends the resulting event to every client,
// the most recently registered first. A client that cannot be reached is
// dropped.
void broadcastKey(ScanCodeDecoder* decoder, List<uint32_t>* clients, uint8_t code);

class KeyboardServer {
public:
    KeyboardServer();
    // The program never destroys its server; tests do.
    ~KeyboardServer();

    KeyboardServer(const KeyboardServer&) = delete;
    KeyboardServer& operator=(const KeyboardServer&) = delete;

    // Port access, decoder, client list, ready notice to the monitor, then
    // keyboard interrupts. Ends the program when the monitor is not there.
    void start();

    // Receives and handles messages for ever.
    [[noreturn]] void serve();

    // One incoming message.
    void handle(MessageInfo* message);

    ScanCodeDecoder* keyDecoder() const { return decoder; }
    List<uint32_t>* clientList() const { return clients; }

    static constexpr uint16_t kDataPort = 0x60;
    static constexpr int kKeyboardIrq = 1;

private:
    // Registration acts only on the sender's own thread. The reply is
    // 0, 0, no text when the request was carried out; a request for another
    // thread is refused with a first argument of 1.
    void registerClient(MessageInfo* message);
    void unregisterClient(MessageInfo* message);
    void printSharedText(uint32_t handle);

    ScanCodeDecoder* decoder;
    GrowableList<uint32_t>* clients;
    MessageInfo message;
};
