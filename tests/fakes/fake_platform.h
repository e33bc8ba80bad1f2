// An in-process stand-in for the platform, for unit tests: scripted receive
// results, recorded sends and replies, scripted port reads and recorded port
// writes, a memory framebuffer, a recorded kernel log and scripted program
// starts. Reset it at the start of every test with FakePlatform::reset().
//
// Linked as tarn_fakes, it fakes the message and program calls themselves;
// as tarn_fake_transport, it is the kernel below the platform's own calls
// (see tests/fakes/CMakeLists.txt). Then `sent` holds the records as those
// calls hand them to the kernel (sender cleared, length cut to fit), replies
// are sends like any other, and a receive takes the first scripted message
// its filter lets through.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/key_info.h"
#include "platform/message_info.h"

struct SentMessage {
    uint32_t to;
    MessageInfo info;
};

struct ReplyRecord {
    uint32_t to;    // sender of the message being answered
    uint32_t code;  // code of the message being answered
    uint32_t arg1;
    uint32_t arg2;
    std::string text;
};

struct PortAccess {
    bool write;
    uint16_t port;
    int width;  // 8, 16 or 32
    uint32_t value;
};

struct ProgramStart {
    std::string path;
    int flag;
};

class FakePlatform {
public:
    static FakePlatform& instance();
    static void reset();

    // --- messages ---
    std::deque<MessageInfo> incoming;          // what receive hands out, in order
    std::function<void()> onReceiveExhausted;  // called when receive finds the script empty;
                                               // the default ends the process with exit(kScriptEnded)
    static constexpr int kScriptEnded = 99;
    std::vector<SentMessage> sent;
    std::vector<ReplyRecord> replies;
    std::function<int(uint32_t to, const MessageInfo&)> sendResult;  // default: 0 (delivered)
    std::map<std::string, uint32_t> mainThreads;                     // lookupMainThread answers
    uint32_t parentThread = 0xFFFFFFFFu;
    uint32_t ownThread = 0x100;

    // Queues a message for receive, from the given sender.
    void script(uint32_t code, uint32_t arg1 = 0, uint32_t arg2 = 0, uint32_t arg3 = 0, uint32_t from = 0);

    // --- registration and program start ---
    std::vector<int> registrations;  // the 'on' argument of each call
    int registerResult = 1;
    std::vector<ProgramStart> starts;
    std::function<int(const std::string& path, int flag)> startResult;  // default: 0

    // --- ports and interrupts ---
    int ioGrants = 0;
    std::vector<int> irqReceivers;
    std::vector<PortAccess> portLog;
    std::map<uint16_t, std::deque<uint32_t>> portReads;                        // scripted values per port
    uint32_t portDefault = 0xFFFFFFFFu;                                        // when a port has no scripted value
    std::function<uint32_t(uint16_t port, int width)> portReader;              // overrides the script when set
    std::function<void(uint16_t port, int width, uint32_t value)> portWriter;  // sees every write

    // --- shared memory ---
    std::map<uint32_t, std::vector<uint8_t>> regions;
    std::vector<uint32_t> mapped;
    std::vector<uint32_t> unmapped;

    // --- framebuffer ---
    int screenWidth = 800;
    int screenHeight = 600;
    int screenBpp = 32;
    std::vector<uint8_t> framebuffer;  // made when a Screen is opened, kept after it closes
    int screensOpened = 0;
    int screensClosed = 0;
    // 0xRRGGBB of a pixel of a 24- or 32-bit framebuffer.
    uint32_t pixel(int x, int y) const;

    // --- kernel log ---
    std::vector<std::string> kernelLog;
};
