#include "port_policy.h"

#include "gdt.h"

namespace kernel {

namespace {

struct PortRange {
    uint16_t first;
    uint16_t last;
};

// The ports only the kernel touches. The keyboard controller (0x60, 0x64)
// and PCI configuration (0xCF8-0xCFF) stay open for keyboard_server and
// pci_probe; 0xCF9, the PIIX reset register, lies inside the latter, since
// the processor checks every byte of a 32-bit access at 0xCF8.
const PortRange kKernelPorts[] = {
    {0x0000, 0x000F},  // DMA controller 1
    {0x0020, 0x0021},  // master PIC
    {0x0040, 0x0043},  // PIT
    {0x0070, 0x0073},  // CMOS, RTC and the NMI mask
    {0x0080, 0x008F},  // DMA page registers
    {0x0092, 0x0092},  // system control port A: fast reset and A20
    {0x00A0, 0x00A1},  // slave PIC
    {0x00B2, 0x00B3},  // APM control: system management interrupts
    {0x00C0, 0x00DF},  // DMA controller 2
    {0x01CE, 0x01CF},  // Bochs VBE index and data
    {0x02F8, 0x02FF},  // COM2, the test console
    {0x03F8, 0x03FF},  // COM1, the console
    {0x04D0, 0x04D1},  // the PICs' edge / level control
    {0x0600, 0x063F},  // ACPI power management (QEMU's PIIX4): power off
    {0x8900, 0x8900},  // Bochs's shutdown port
    {0xB000, 0xB03F},  // ACPI power management (Bochs's PIIX4): power off
};

bool portsClosed = false;

}  // namespace

uint32_t grantPortAccess(Process& p) {
    // One map serves every program with port access; it is set up when
    // the first one asks.
    if (!portsClosed) {
        for (const PortRange& r : kKernelPorts) closePorts(r.first, r.last);
        portsClosed = true;
    }
    p.ioGranted = true;
    setPortAccess(true);
    return 0;
}

}  // namespace kernel
