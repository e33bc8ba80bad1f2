// The SSE2 kernels: the shared body at four pixels a register. Built with
// SSE2 enabled for this file alone, so that an i686 build has them too;
// they run only where the processor reports SSE2.
#include "vantrel/engine/blend_lanes.h"

namespace Vantrel {

const BlendKernels kSse2BlendKernels = laneKernels<Lanes128>("sse2");

}  // namespace Vantrel
