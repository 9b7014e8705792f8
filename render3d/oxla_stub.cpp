// Stand-in until the 3D engine is built.
#include "platform/diag/trace.h"
#include "render3d/oxla.h"

BOOL OxlaInit() {
    TraceNotBuilt("OxlaInit");
    return TRUE;
}
