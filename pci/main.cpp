// pci_probe: reports where the two devices it knows sit on PCI bus 0.
#include "pci/pci_access.h"
#include "pci/pci_probe.h"
#include "platform/startup.h"

// Made on the heap and kept until the process ends. Visible outside this
// file so that the pointer, and with it the object, stays reachable.
PciAccess* pciProbeAccess = nullptr;

int tarn_main(List<char*>*) {
    pciProbeAccess = new PciAccess();
    return runPciProbe(pciProbeAccess);
}
