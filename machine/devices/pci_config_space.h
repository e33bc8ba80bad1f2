// PCI configuration mechanism #1: the address port 0xCF8 and the data ports
// 0xCFC-0xCFF, over a table of 256-byte configuration spaces on bus 0.
//
// A 32-bit write to 0xCF8 latches the address word (enable bit 31, bus in
// bits 23-16, device 15-11, function 10-8, register 7-2); a 32-bit read of
// 0xCF8 gives it back. A read of 0xCFC + n, 8, 16 or 32 bits wide, returns
// the bytes of the selected register from byte n on. A read while the enable
// bit is clear, of another bus, or of an empty slot or function gives all
// ones. The spaces are read-only: writes to the data ports are ignored.
#pragma once

#include <stdint.h>

#include <array>
#include <map>
#include <string>

#include "machine/devices/port_device.h"

namespace tarn {

class PciConfigSpace : public PortDevice {
public:
    static constexpr uint16_t kAddressPort = 0xCF8;
    static constexpr uint16_t kDataPort = 0xCFC;
    static constexpr uint16_t kLastDataPort = 0xCFF;
    static constexpr const char* kHostDeviceFolder = "/sys/bus/pci/devices";

    // The devices of a common PC emulator's standard board: host bridge
    // 8086:1237 (slot 0), ISA bridge 8086:7000 (1), VGA 1234:1111 (2) and an
    // RTL8029 network card 10EC:8029 (3) with I/O base 0xC000 and IRQ 11.
    void addDefaultBoard();
    // SLOT[.FUNCTION]:VENDOR:DEVICE[:BAR0[:IRQ]], numbers in hex (an 0x
    // prefix is allowed). A device already in that slot and function is
    // replaced. False, with a reason, for text that does not fit.
    bool addDevice(const std::string& option, std::string& error);
    // Presents this host's own devices of bus 0, function 0 (read-only
    // copies of /sys/bus/pci/devices/*/config) in place of the standard
    // board; devices added with addDevice stay and keep their slots. A host
    // without a PCI bus has none to present, which is not an error.
    bool loadFromHost(std::string& error);
    // The same from a folder laid out like /sys/bus/pci/devices.
    bool loadFromFolder(const std::string& folder, std::string& error);
    // The text of `info pci`: one line per function, in slot order.
    std::string describe() const;

    // Number of functions present.
    size_t deviceCount() const { return functions_.size(); }

    bool claims(uint16_t port) const override;
    uint32_t read(uint16_t port, int width) override;
    void write(uint16_t port, int width, uint32_t value) override;

private:
    enum class Origin { Board, Option, Host };
    struct Function {
        std::array<uint8_t, 256> space;
        Origin origin;
    };

    static int key(int slot, int function) { return slot * 8 + function; }
    void put(int slot, int function, const Function& f);
    uint8_t byteAt(int offset) const;

    std::map<int, Function> functions_;  // by slot * 8 + function
    uint32_t address_ = 0;
};

}  // namespace tarn
