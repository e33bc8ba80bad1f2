// The probe's main routine: looks for the RTL8029 network card and for a
// second, made-up device, and prints where each one sits.
#pragma once

#include "pci/pci_device_info.h"

// Prints a search result: slot, base address and interrupt line, or that
// there is no such device.
void printPciDeviceInfo(const PciDeviceInfo& info);

class PciAccess;

// The two searches through pci and their output; returns 0.
int runPciProbe(PciAccess* pci);
