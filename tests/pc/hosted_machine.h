// The hosted Tarn machine for one test, behind the machine driver: a
// tarn-machine booted headless (tarntest::MachineSession) and driven through
// its monitor.
#pragma once

#include <string>
#include <vector>

#include "tests/machine/machine_session.h"
#include "tests/pc/machine_driver.h"

namespace tarntest {

class HostedMachine : public MachineDriver {
public:
    // Boots the machine and waits until the console says "boot finished".
    explicit HostedMachine(const BootOptions& options = {}, int bootSeconds = 30);

    bool booted() const override { return booted_; }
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
    std::vector<PciDevice> pciDevices() override;  // from `info pci`
    bool sendMessage(const std::string& tid, const std::string& code, const std::vector<std::string>& args) override;
    bool killProgram(const std::string& tid) override;
    bool holdProgram(const std::string& tid, bool held) override;  // SIGSTOP / SIGCONT

    MachineSession& session() { return session_; }

private:
    MachineSession session_;
    bool booted_ = false;
    std::string bootError_;
};

// One line of the monitor's `info pci` ("00:03.0 10ec:8029 class 020000 bar0
// 0000c001 irq 0b ..."); false for a line of another form.
bool parsePciLine(const std::string& line, PciDevice& device);

// tarn-machine's options for a boot.
std::vector<std::string> hostedArguments(const BootOptions& options);

}  // namespace tarntest
