// The Tarn PC in QEMU for one test: qemu-system-i386 (TCG), started as
// tarn-pc starts it (tarn::QemuProcess) but with no display, boots the image
// of build/pc/image; COM1 (the console), COM2 (the kernel's test console)
// and QMP are Unix sockets in a temporary folder that QEMU connects to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/qemu_pc/qemu_process.h"
#include "tests/pc/machine_driver.h"
#include "tests/pc/qmp_client.h"
#include "tests/pc/serial_lines.h"

namespace tarntest {

// How QEMU boots the PC.
struct PcBootOptions {
    int bootSeconds = 120;
    // A bootable CD image (the ISO of `make iso`): the firmware boots GRUB
    // from it, and GRUB the kernel. Empty: QEMU loads the kernel and the
    // root archive itself (-kernel, -initrd).
    std::string cdrom;
    // The screen depth asked for on the kernel's command line (bpp=N).
    int bpp = 32;
    // A whole kernel command line instead ("bpp=16 ..."); bpp is then ignored.
    std::string kernelCommandLine;
    // More QEMU options ("-vga", "none", "-device", "isa-vga").
    std::vector<std::string> qemuOptions;
    // Another root archive than the image's root.tar (with -kernel).
    std::string rootArchive;
    // The processor QEMU models (-cpu). QEMU's default, qemu32, has no NX,
    // without which the kernel cannot keep pages from being executed; empty:
    // that default (the kernel's 32-bit paging).
    std::string cpu = "qemu32,+nx";
};

class PcMachine : public MachineDriver {
public:
    // Starts QEMU and waits until the console says "boot finished".
    explicit PcMachine(int bootSeconds = 120);
    // The same, with a kernel command line ("bpp=16") and more QEMU options.
    PcMachine(int bootSeconds, const std::string& kernelCommandLine, const std::vector<std::string>& qemuOptions = {});
    explicit PcMachine(const PcBootOptions& options);
    ~PcMachine() override;  // quits QEMU; kills it when it does not end in time
    PcMachine(const PcMachine&) = delete;
    PcMachine& operator=(const PcMachine&) = delete;

    bool booted() const override { return booted_; }
    // Why the boot failed, with the console so far and QEMU's own output.
    std::string bootError() const override;

    bool has(Capability capability) const override;
    bool pressKey(const std::string& key) override;
    bool typeText(const std::string& text) override;
    bool sendScanCodes(const std::vector<uint8_t>& bytes) override;
    bool screendump(Image& image) override;
    std::vector<std::string> consoleLines() override;
    bool waitConsoleLine(const std::string& regex, int seconds, size_t from = 0) override;
    StartResult start(const std::string& path) override;
    std::vector<ProcessRow> processes() override;
    std::vector<std::string> kernelLog() override;
    std::vector<PciDevice> pciDevices() override;  // from QMP's query-pci
    // COM2's test console has no command for these yet.
    bool sendMessage(const std::string&, const std::string&, const std::vector<std::string>&) override { return false; }
    bool killProgram(const std::string&) override { return false; }
    bool holdProgram(const std::string& tid, bool held) override;  // QMP stop / cont

    // One command line on the test console (COM2) and its answer.
    MonitorAnswer testCommand(const std::string& line, int seconds = 30);
    QmpClient& qmp() { return qmp_; }

    std::string tempPath(const std::string& name) const { return dir_ + "/" + name; }
    std::string qemuOutput() const;

    // The folder with tarn-kernel.elf and root.tar: $TARN_PC_IMAGE_DIR, or
    // build/pc/image in the source tree.
    static std::string imageDir();
    // The bootable ISO: $TARN_PC_ISO, or tarn.iso beside build/pc/image.
    static std::string isoPath();

private:
    bool launch(const PcBootOptions& options, std::string& error);

    std::string dir_;
    tarn::QemuProcess qemu_;
    bool booted_ = false;
    std::string bootError_;
    QmpClient qmp_;
    std::unique_ptr<SerialLines> serial_;
};

}  // namespace tarntest
