// Port I/O and interrupt delivery: every access is a kernel call to the
// machine's port bus.
#include "machine/tarnapi/kernel_connection.h"
#include "platform/ports.h"

using tarn::KernelConnection;
using tarn::proto::Request;

namespace {

Request request(uint32_t op, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    Request r{};
    r.op = op;
    r.a[0] = a0;
    r.a[1] = a1;
    r.a[2] = a2;
    return r;
}

uint32_t portIn(uint16_t port, int width) {
    return KernelConnection::instance().call(request(tarn::proto::OpPortIn, port, static_cast<uint32_t>(width))).v[0];
}

void portOut(uint16_t port, int width, uint32_t value) {
    KernelConnection::instance().call(request(tarn::proto::OpPortOut, port, static_cast<uint32_t>(width), value));
}

}  // namespace

int syscall_get_io() { return KernelConnection::instance().call(request(tarn::proto::OpGetIo)).result; }

uint8_t inp8(uint16_t port) { return static_cast<uint8_t>(portIn(port, 8)); }
uint16_t inp16(uint16_t port) { return static_cast<uint16_t>(portIn(port, 16)); }
uint32_t inp32(uint16_t port) { return portIn(port, 32); }
void outp8(uint16_t port, uint8_t value) { portOut(port, 8, value); }
void outp16(uint16_t port, uint16_t value) { portOut(port, 16, value); }
void outp32(uint16_t port, uint32_t value) { portOut(port, 32, value); }

int syscall_set_irq_receiver(int irq) {
    return KernelConnection::instance().call(request(tarn::proto::OpSetIrq, static_cast<uint32_t>(irq))).result;
}
