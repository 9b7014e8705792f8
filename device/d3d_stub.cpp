// Stand-in for the Direct3D device and its state blocks until they are built.
#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "platform/diag/trace.h"

RenderStateBlock g_stateDefault;
RenderStateBlock g_stateNext;

BOOL Direct3DInit(int mode) {
    TraceNotBuilt(mode == MODE_SHUTDOWN ? "Direct3DInit(shutdown)" : "Direct3DInit");
    return TRUE;
}

BOOL StateBlockDefaults() {
    TraceNotBuilt("StateBlockDefaults");
    return TRUE;
}
