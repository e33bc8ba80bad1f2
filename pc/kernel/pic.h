// The two 8259 interrupt controllers, remapped to vectors 32-47.
#pragma once

#include <stdint.h>

namespace kernel {

void initializePic();  // every line masked but the timer and the cascade
void maskIrq(int irq);
void unmaskIrq(int irq);
void endOfInterrupt(int irq);
// false for the spurious interrupts lines 7 and 15 can give.
bool irqIsReal(int irq);

}  // namespace kernel
