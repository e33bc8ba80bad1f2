#include "keyboard/keyboard_server.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/memory_map.h"
#include "platform/message.h"
#include "platform/ports.h"

namespace {

constexpr int32_t kClientCapacity = 5;
constexpr int32_t kClientGrowth = 5;
constexpr uint32_t kDone = 0;
constexpr uint32_t kRefused = 1;

}  // namespace

void broadcastKey(ScanCodeDecoder* decoder, List<uint32_t>* clients, uint8_t code) {
    // Prefix bytes, acknowledgements and unmapped keys queue nothing, so there is nothing to send.
    if (decoder->decode(code) == 0) return;

    KeyInfo event;
    memset(&event, 0, sizeof event);
    // decode() has just queued this event; taking it here keeps the queue from growing from one
    // byte to the next.
    decoder->takeEvent(&event);

    MessageInfo record;
    memset(&record, 0, sizeof record);
    TarnAPI::Message::create(&record, MSG_KEY_EVENT, event.keycode, event.modifiers, event.charcode, nullptr);

    // From the highest index down: removing entry i leaves the entries still
    // to be visited where they are.
    for (int32_t i = clients->size() - 1; i >= 0; --i) {
        const uint32_t client = clients->get(i);
        if (TarnAPI::Message::send(client, &record) != 0) {
            printf("send error to pid = %x", client);
            clients->removeAt(i);
        }
    }
}

KeyboardServer::KeyboardServer() : decoder(nullptr), clients(nullptr) { memset(&message, 0, sizeof message); }

// Deleting null does nothing, so a server that was never started can be destroyed too.
KeyboardServer::~KeyboardServer() {
    delete clients;
    delete decoder;
}

void KeyboardServer::start() {
    syscall_get_io();

    decoder = new ScanCodeDecoder();
    decoder->initialize();
    clients = new GrowableList<uint32_t>(kClientCapacity, kClientGrowth);

    const uint32_t monitor = TarnAPI::Message::lookupMainThread("MONITOR.BIN");
    if (monitor == THREAD_NONE) {
        printf("KeyBoardServer:MONITOR not found\n");
        exit(1);
    }

    TarnAPI::Message::create(&message, MSG_READY, 0, 0, 0, nullptr);
    if (TarnAPI::Message::send(monitor, &message) != 0) printf("KeyBoardServer:INIT error\n");

    // Interrupts only after the notice: clients can register from now on.
    syscall_set_irq_receiver(kKeyboardIrq);
}

void KeyboardServer::serve() {
    for (;;) {
        // A failed receive is skipped, so handle() is not run on a leftover record.
        if (TarnAPI::Message::receive(&message) != 0) continue;
        handle(&message);
    }
}

void KeyboardServer::handle(MessageInfo* incoming) {
    switch (incoming->code) {
    case MSG_SHARED_TEXT: printSharedText(incoming->arg1); break;
    case MSG_INTERRUPT: broadcastKey(decoder, clients, inp8(kDataPort)); break;
    case MSG_KEY_REGISTER: registerClient(incoming); break;
    case MSG_KEY_UNREGISTER: unregisterClient(incoming); break;
    default: break;
    }
}

void KeyboardServer::registerClient(MessageInfo* request) {
    if (request->arg1 != request->from) {
        TarnAPI::Message::reply(request, kRefused, 0, nullptr);
        return;
    }
    // Duplicates are not filtered: a thread that registers twice is sent each event twice and must
    // unregister twice.
    clients->add(request->arg1);
    TarnAPI::Message::reply(request, kDone, 0, nullptr);
}

void KeyboardServer::unregisterClient(MessageInfo* request) {
    if (request->arg1 != request->from) {
        TarnAPI::Message::reply(request, kRefused, 0, nullptr);
        return;
    }
    // A thread that is not in the list is still answered with kDone.
    clients->removeElement(request->arg1);
    TarnAPI::Message::reply(request, kDone, 0, nullptr);
}

// The text is NUL-terminated when it fits its region; one that fills the
// region to its end is printed up to there and no further.
void KeyboardServer::printSharedText(uint32_t handle) {
    const uint8_t* text = TarnAPI::MemoryMap::map(handle);
    if (text != nullptr) {
        const uint32_t regionSize = TarnAPI::MemoryMap::size(handle);
        const void* end = memchr(text, 0, regionSize);
        const uint32_t length = end != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(end) - text)
                                               : regionSize;
        printf("[share!]%.*s\n", static_cast<int>(length), reinterpret_cast<const char*>(text));
    }
    TarnAPI::MemoryMap::unmap(handle);
}
