/*
 * Runs two fixed device searches through the given PciAccess and prints each result as soon as it
 * is known. A device that is not found changes only the output, not the return value.
 */
#include "pci/pci_probe.h"

#include <stdio.h>

#include "pci/pci_access.h"

namespace {

const uint16_t kRealtekVendor = 0x10EC;
const uint16_t kRtl8029Device = 0x8029;
const uint16_t kSecondVendor = 0x10AA;
const uint16_t kSecondDevice = 0x80AA;

}  // namespace

void printPciDeviceInfo(const PciDeviceInfo& info) {
    // After a failed search the slot number is 0, which would otherwise read as a real position.
    if (info.notFound != 0) {
        printf("Device Not Exist!! \n");
        return;
    }
    printf("DeviceNo=%d\n", static_cast<int>(info.deviceNumber));
    printf("BaseAd=%x\n", static_cast<unsigned int>(info.baseAddress));
    printf("IrqLine=%x\n", static_cast<unsigned int>(info.irqLine));
}

int runPciProbe(PciAccess* pci) {
    printPciDeviceInfo(pci->findDevice(kRealtekVendor, kRtl8029Device));
    printPciDeviceInfo(pci->findDevice(kSecondVendor, kSecondDevice));
    return 0;
}
