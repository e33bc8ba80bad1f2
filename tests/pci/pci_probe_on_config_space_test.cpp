// pci_probe against the machine's configuration-space model, with the fake
// platform's ports routed to it.
#include <gtest/gtest.h>

#include <string>

#include "machine/devices/pci_config_space.h"
#include "pci/pci_access.h"
#include "pci/pci_probe.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Gives the text pci_probe prints for the given space. The port hooks hold a reference to space
// and stay in the shared fake after the return, so a later test must replace or reset them before
// it touches a port.
std::string probe(tarn::PciConfigSpace& space) {
    FakePlatform::reset();
    FakePlatform& p = FakePlatform::instance();
    p.portReader = [&space](uint16_t port, int width) { return space.read(port, width); };
    p.portWriter = [&space](uint16_t port, int width, uint32_t value) { space.write(port, width, value); };
    PciAccess pci;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runPciProbe(&pci), 0);
    return ::testing::internal::GetCapturedStdout();
}

TEST(PciProbeOnConfigSpace, DefaultBoardShowsTheNetworkCard) {
    tarn::PciConfigSpace space;
    space.addDefaultBoard();
    EXPECT_EQ(probe(space), "DeviceNo=3\nBaseAd=c001\nIrqLine=b\nDevice Not Exist!! \n");
}

TEST(PciProbeOnConfigSpace, EmptyBoardHasNeitherDevice) {
    tarn::PciConfigSpace space;
    EXPECT_EQ(probe(space), "Device Not Exist!! \nDevice Not Exist!! \n");
}

TEST(PciProbeOnConfigSpace, AddedDevicesAreFound) {
    tarn::PciConfigSpace space;
    std::string error;
    // The higher slot, c or 12, is added first on purpose: the output follows the order of the
    // probe's two searches, not the order in which devices were added.
    ASSERT_TRUE(space.addDevice("c:10aa:80aa:fe000000:9", error)) << error;
    ASSERT_TRUE(space.addDevice("7:10ec:8029:e001:5", error)) << error;
    EXPECT_EQ(probe(space), "DeviceNo=7\nBaseAd=e001\nIrqLine=5\nDeviceNo=12\nBaseAd=fe000000\nIrqLine=9\n");
}

}  // namespace
