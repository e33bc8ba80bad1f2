// The program's end of its kernel socket: one request, one answer per call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/tarnapi/kernel_protocol.h"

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

    // The raw socket (for tests that misbehave on purpose).
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace tarn
