// Port I/O and interrupt delivery: every access is a kernel call to the
// machine's port bus.
#include "machine/tarnapi/kernel_connection.h"
#include "platform/ports.h"

using tarn::KernelConnection;
using tarn::proto::Request;

namespace {

// Over the message channel: a driver reads its device's ports right after
// its interrupt's message, while the kernel is still looking at the page.
uint32_t portIn(uint16_t port, int width) {
    return KernelConnection::instance()
        .messageCall(tarn::proto::makeRequest(tarn::proto::OpPortIn, port, static_cast<uint32_t>(width)), nullptr,
                     nullptr)
        .v[0];
}

void portOut(uint16_t port, int width, uint32_t value) {
    KernelConnection::instance().messageCall(
        tarn::proto::makeRequest(tarn::proto::OpPortOut, port, static_cast<uint32_t>(width), value), nullptr, nullptr);
}

}  // namespace

int syscall_get_io() {
    return KernelConnection::instance().call(tarn::proto::makeRequest(tarn::proto::OpGetIo)).result;
}

uint8_t inp8(uint16_t port) { return static_cast<uint8_t>(portIn(port, 8)); }
uint16_t inp16(uint16_t port) { return static_cast<uint16_t>(portIn(port, 16)); }
uint32_t inp32(uint16_t port) { return portIn(port, 32); }
void outp8(uint16_t port, uint8_t value) { portOut(port, 8, value); }
void outp16(uint16_t port, uint16_t value) { portOut(port, 16, value); }
void outp32(uint16_t port, uint32_t value) { portOut(port, 32, value); }

int syscall_set_irq_receiver(int irq) {
    return KernelConnection::instance()
        .call(tarn::proto::makeRequest(tarn::proto::OpSetIrq, static_cast<uint32_t>(irq)))
        .result;
}
