// The program's end of its kernel socket: one request, one answer per call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/tarnapi/kernel_protocol.h"
#include "machine/tarnapi/spin_budget.h"

namespace tarn {

class KernelConnection {
public:
    static KernelConnection& instance();

    // Takes the socket named by the environment; false when there is none.
    bool open();
    bool connected() const { return fd_ >= 0; }

    // Sends the request with its payload and waits for the answer. The
    // answer's payload goes to answerPayload (up to its capacity); a file
    // descriptor that comes with it goes to *receivedFd (else -1). The
    // program ends when the kernel is gone.
    proto::Answer call(proto::Request request, const void* payload = nullptr, size_t payloadLength = 0,
                       void* answerPayload = nullptr, size_t answerCapacity = 0, int* receivedFd = nullptr);

    // A send, a receive or a port access: over the shared message channel
    // when there is one, else as call() does it. message goes with the
    // request (sends); a message in the answer goes to *answerMessage.
    proto::Answer messageCall(const proto::Request& request, const MessageInfo* message, MessageInfo* answerMessage);

    // Ends the program when the kernel has hung up: once, after the death
    // signal is set (a kernel gone before that sends none), since the sleep
    // for an answer has no time limit to look again.
    void checkKernel();

    // The raw socket and the channel page, nullptr when there is none (for
    // tests that misbehave on purpose).
    int fd() const { return fd_; }
    proto::MessageChannel* channel() const { return channel_; }
    // Channel answers whose wake-up the kernel owed and gave only at its
    // rescue check (it counts them in the page). 0 on a sound machine.
    uint32_t lateAnswers() const;
    // The number of the next channel request (for tests that post one by
    // hand; the library's own requests keep counting after it).
    uint32_t nextChannelSeq();

private:
    // How long to look for an answer before sleeping, learnt apart for
    // sends and port accesses (the kernel answers at once), receives and
    // other calls.
    enum Look { LookSend, LookReceive, LookCall, LookKinds };

    void openChannel();
    void waitForChannelAnswer(uint32_t seq, SpinBudget& look);

    int fd_ = -1;
    proto::MessageChannel* channel_ = nullptr;
    uint32_t channelSeq_ = 0;
    SpinBudget look_[LookKinds];
};

}  // namespace tarn
