#include "machine/devices/pci_config_space.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <iterator>
#include <vector>

namespace tarn {

namespace {

constexpr uint32_t kEnableBit = 0x80000000u;

// Register offsets of a type 0 header.
constexpr int kVendorId = 0x00;
constexpr int kDeviceId = 0x02;
constexpr int kCommand = 0x04;
constexpr int kStatus = 0x06;
constexpr int kRevision = 0x08;
constexpr int kClassCode = 0x09;  // programming interface, subclass, class
constexpr int kHeaderType = 0x0E;
constexpr int kBar0 = 0x10;
constexpr int kSubsystemVendor = 0x2C;
constexpr int kSubsystemId = 0x2E;
constexpr int kInterruptLine = 0x3C;
constexpr int kInterruptPin = 0x3D;

constexpr uint8_t kMultiFunction = 0x80;

struct BoardDevice {
    int slot;
    uint16_t vendor;
    uint16_t device;
    uint32_t classCode;  // class << 16 | subclass << 8 | interface
    uint8_t revision;
    uint16_t command;
    uint32_t bar0;
    uint8_t irqLine;
    uint8_t irqPin;
};

// The low BAR0 bits are type flags, not address: bit 0 marks I/O space, so 0x0000C001 is I/O at
// 0xC000, and bit 3 marks prefetchable memory. The command values must match, with bit 0 enabling
// I/O decoding and bit 1 memory decoding.
const BoardDevice kDefaultBoard[] = {
    {0, 0x8086, 0x1237, 0x060000, 0x02, 0x0000, 0x00000000u, 0x00, 0},  // host bridge
    {1, 0x8086, 0x7000, 0x060100, 0x00, 0x0007, 0x00000000u, 0x00, 0},  // ISA bridge
    {2, 0x1234, 0x1111, 0x030000, 0x02, 0x0003, 0xFD000008u, 0x00, 0},  // VGA, prefetchable memory
    {3, 0x10EC, 0x8029, 0x020000, 0x00, 0x0003, 0x0000C001u, 0x0B, 1},  // RTL8029, I/O at 0xC000
};

struct KnownName {
    uint16_t vendor;
    uint16_t device;
    const char* name;
};

const KnownName kKnownNames[] = {
    {0x8086, 0x1237, "host bridge"},
    {0x8086, 0x7000, "ISA bridge"},
    {0x1234, 0x1111, "VGA"},
    {0x10EC, 0x8029, "RTL8029 network card"},
};

void put16(std::array<uint8_t, 256>& s, int at, uint16_t v) {
    s[at] = v & 0xFF;
    s[at + 1] = v >> 8;
}

// Configuration space is little-endian, so the lowest byte goes to the lowest offset whatever the
// byte order of the host.
void put32(std::array<uint8_t, 256>& s, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = (v >> (8 * i)) & 0xFF;
}

uint16_t get16(const std::array<uint8_t, 256>& s, int at) { return static_cast<uint16_t>(s[at] | (s[at + 1] << 8)); }

uint32_t get32(const std::array<uint8_t, 256>& s, int at) {
    return static_cast<uint32_t>(s[at]) | (static_cast<uint32_t>(s[at + 1]) << 8) |
           (static_cast<uint32_t>(s[at + 2]) << 16) | (static_cast<uint32_t>(s[at + 3]) << 24);
}

// The image starts zeroed, so every register not set here reads as 0. The class code is spread
// over three bytes from 0x09 upwards: 0x020000 stores 0x00, 0x00 and then 0x02 at 0x0B.
std::array<uint8_t, 256> headerFor(const BoardDevice& d) {
    std::array<uint8_t, 256> s{};
    put16(s, kVendorId, d.vendor);
    put16(s, kDeviceId, d.device);
    put16(s, kCommand, d.command);
    put16(s, kStatus, 0x0000);
    s[kRevision] = d.revision;
    s[kClassCode] = d.classCode & 0xFF;
    s[kClassCode + 1] = (d.classCode >> 8) & 0xFF;
    s[kClassCode + 2] = (d.classCode >> 16) & 0xFF;
    s[kHeaderType] = 0x00;
    put32(s, kBar0, d.bar0);
    put16(s, kSubsystemVendor, 0x1AF4);
    put16(s, kSubsystemId, 0x1100);
    s[kInterruptLine] = d.irqLine;
    s[kInterruptPin] = d.irqPin;
    return s;
}

// A hex number of at most maxDigits digits, with an optional 0x prefix.
bool parseHex(const std::string& text, int maxDigits, uint32_t& value) {
    std::string digits = text;
    // The prefix goes before the length check, so "0x10EC" still fits a limit of four digits. A
    // bare "0x" is too short to be stripped and fails later at the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    // The length limit is also what keeps v from overflowing, so maxDigits must not exceed 8.
    if (digits.empty() || static_cast<int>(digits.size()) > maxDigits) return false;
    uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    // The output is written only on success; a caller's default survives a failed parse.
    value = v;
    return true;
}

// Empty parts are kept, so "3::8029" gives "3", "" and "8029", and the empty vendor is then
// refused by parseHex. The result has at least one part, which lets addDevice count fields and
// index parts[0].
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Reads up to 256 bytes of a config file; unreadable bytes stay 0 (an
// unprivileged reader sees only the first 64).
bool readConfigFile(const std::string& path, std::array<uint8_t, 256>& space) {
    space.fill(0);
    // O_NOFOLLOW refuses a link only in the last path component, the config file itself; the
    // device folder above it may still be a link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t got = 0;
    while (got < space.size()) {
        const ssize_t n = ::read(fd, space.data() + got, space.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Four bytes cover the vendor and device ids, the least needed to identify a function. A
    // shorter read counts as a failure.
    return got >= 4;
}

}  // namespace

// An existing function at the same slot and number is replaced. The multi-function check runs
// after each insertion and looks at function 0 whichever function was just added, so 3.1 may come
// before or after 3.0.
void PciConfigSpace::put(int slot, int function, const Function& f) {
    functions_[key(slot, function)] = f;
    // Function 0 of a slot with more functions says so in its header type;
    // a host copy is shown as the host has it.
    auto first = functions_.find(key(slot, 0));
    if (first == functions_.end() || first->second.origin == Origin::Host) return;
    for (int fn = 1; fn < 8; ++fn) {
        if (functions_.count(key(slot, fn)) != 0) {
            first->second.space[kHeaderType] |= kMultiFunction;
            return;
        }
    }
}

void PciConfigSpace::addDefaultBoard() {
    for (const BoardDevice& d : kDefaultBoard) put(d.slot, 0, Function{headerFor(d), Origin::Board});
}

bool PciConfigSpace::addDevice(const std::string& option, std::string& error) {
    const std::string usage = "expected SLOT[.FUNCTION]:VENDOR:DEVICE[:BAR0[:IRQ]] in hex, got \"" + option + "\"";
    const std::vector<std::string> parts = splitOn(option, ':');
    if (parts.size() < 3 || parts.size() > 5) {
        error = usage;
        return false;
    }
    uint32_t slot = 0, function = 0, vendor = 0, device = 0, bar0 = 0, irq = 0xFF;
    const size_t dot = parts[0].find('.');
    const std::string slotText = parts[0].substr(0, dot);
    if (!parseHex(slotText, 2, slot) || slot > 0x1F) {
        error = "PCI slot must be 0..1f: " + usage;
        return false;
    }
    if (dot != std::string::npos && (!parseHex(parts[0].substr(dot + 1), 1, function) || function > 7)) {
        error = "PCI function must be 0..7: " + usage;
        return false;
    }
    if (!parseHex(parts[1], 4, vendor) || vendor == 0xFFFF) {
        error = "PCI vendor id must be 0..fffe: " + usage;
        return false;
    }
    if (!parseHex(parts[2], 4, device)) {
        error = "PCI device id must be 0..ffff: " + usage;
        return false;
    }
    if (parts.size() > 3 && !parseHex(parts[3], 8, bar0)) {
        error = "PCI base address register must be 0..ffffffff: " + usage;
        return false;
    }
    if (parts.size() > 4 && (!parseHex(parts[4], 2, irq))) {
        error = "PCI interrupt line must be 0..ff: " + usage;
        return false;
    }
    const bool hasIrq = parts.size() > 4;
    const BoardDevice d{static_cast<int>(slot),
                        static_cast<uint16_t>(vendor),
                        static_cast<uint16_t>(device),
                        0xFF0000,  // class: unassigned
                        0x00,
                        static_cast<uint16_t>(bar0 == 0    ? 0x0000
                                              : (bar0 & 1) ? 0x0001
                                                           : 0x0002),
                        bar0,
                        static_cast<uint8_t>(irq),
                        static_cast<uint8_t>(hasIrq ? 1 : 0)};
    put(static_cast<int>(slot), static_cast<int>(function), Function{headerFor(d), Origin::Option});
    return true;
}

bool PciConfigSpace::loadFromHost(std::string& error) { return loadFromFolder(kHostDeviceFolder, error); }

bool PciConfigSpace::loadFromFolder(const std::string& folder, std::string& error) {
    // The board goes before the folder is opened, so it is gone even when opening fails or the
    // folder does not exist. Continuing from the iterator that erase returns keeps the loop valid.
    for (auto it = functions_.begin(); it != functions_.end();)
        it = it->second.origin == Origin::Board ? functions_.erase(it) : std::next(it);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // No PCI bus on this host (a container, say): nothing to present.
        if (errno == ENOENT) return true;
        error = "cannot read " + folder + ": " + strerror(errno);
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        // Entries are named DOMAIN:BUS:SLOT.FUNCTION, all in hex.
        unsigned domain, bus, slot, function;
        char tail;
        // The extra %c catches trailing text: "0000:00:03.0" converts exactly four fields, while a
        // longer name converts five and is skipped, as are "." and "..".
        if (sscanf(entry->d_name, "%4x:%2x:%2x.%1x%c", &domain, &bus, &slot, &function, &tail) != 4) continue;
        // Only function 0 of devices on domain 0, bus 0 is taken over, since byteAt answers for
        // bus 0 alone.
        if (domain != 0 || bus != 0 || function != 0 || slot > 0x1F) continue;
        // A slot whose function 0 is already present keeps it, so an option wins over the host's
        // device there.
        if (functions_.count(key(static_cast<int>(slot), 0)) != 0) continue;
        Function f;
        f.origin = Origin::Host;
        if (!readConfigFile(folder + "/" + entry->d_name + "/config", f.space)) continue;
        if (get16(f.space, kVendorId) == 0xFFFF) continue;
        put(static_cast<int>(slot), 0, f);
    }
    closedir(dir);
    return true;
}

std::string PciConfigSpace::describe() const {
    if (functions_.empty()) return "no PCI devices\n";
    std::string text;
    for (const auto& [k, f] : functions_) {
        const uint16_t vendor = get16(f.space, kVendorId);
        const uint16_t device = get16(f.space, kDeviceId);
        const uint32_t classCode = get32(f.space, kRevision) >> 8;
        char line[160];
        snprintf(line, sizeof line, "00:%02x.%d %04x:%04x class %06x bar0 %08x irq %02x", k / 8, k % 8, vendor, device,
                 classCode, get32(f.space, kBar0), f.space[kInterruptLine]);
        text += line;
        for (const KnownName& n : kKnownNames) {
            if (n.vendor == vendor && n.device == device) {
                text += " ";
                text += n.name;
                break;
            }
        }
        if (f.origin == Origin::Host) text += " (host)";
        text += "\n";
    }
    return text;
}

bool PciConfigSpace::claims(uint16_t port) const { return port >= kAddressPort && port <= kLastDataPort; }

// Address 0x80001810, for example, has the enable bit set and selects bus 0, slot 3, function 0;
// its register part, 0x10, arrives through offset. A disabled address, another bus or an absent
// function reads as 0xFF, which is how a bus scan recognises an empty slot.
uint8_t PciConfigSpace::byteAt(int offset) const {
    const int bus = (address_ >> 16) & 0xFF;
    const int slot = (address_ >> 11) & 0x1F;
    const int function = (address_ >> 8) & 0x07;
    if ((address_ & kEnableBit) == 0 || bus != 0) return 0xFF;
    auto it = functions_.find(key(slot, function));
    if (it == functions_.end()) return 0xFF;
    return it->second.space[offset];
}

uint32_t PciConfigSpace::read(uint16_t port, int width) {
    if (port == kAddressPort) return width == 32 ? address_ : 0xFFFFFFFFu;
    if (port < kDataPort || port > kLastDataPort) return 0xFFFFFFFFu;
    // The port's distance from kDataPort picks the byte within the register. With register 0 of
    // the RTL8029 selected, a 16-bit read at kDataPort + 2 takes bytes 2 and 3, the device id
    // 0x8029.
    const int lane = port - kDataPort;
    const int reg = static_cast<int>(address_ & 0xFC);
    const int bytes = width / 8;
    uint32_t value = 0xFFFFFFFFu;
    for (int i = 0; i < bytes; ++i) {
        // Bytes past the selected 32-bit register read as ones.
        const uint8_t b = lane + i < 4 ? byteAt(reg + lane + i) : 0xFF;
        // The value starts as all ones, so each byte is cleared before its data is merged in.
        // Bytes beyond the access width stay ones: that same 16-bit read returns 0xFFFF8029.
        value &= ~(0xFFu << (8 * i));
        value |= static_cast<uint32_t>(b) << (8 * i);
    }
    return value;
}

// Data port writes are dropped, so headers stay as loaded; writing all ones to BAR0 to probe its
// size reads back the old value. Narrower writes to the address port leave address_ alone.
void PciConfigSpace::write(uint16_t port, int width, uint32_t value) {
    if (port == kAddressPort && width == 32) address_ = value;
}

}  // namespace tarn
