// Stand-in until the 2D start-up is built.
#include "effects2d/vemu.h"
#include "platform/diag/trace.h"

BOOL VemuInit() {
    TraceNotBuilt("VemuInit");
    return TRUE;
}
