// Stand-in until the effect engine's data model is built.
#include "engine/wingui.h"
#include "platform/diag/trace.h"

BOOL WinGui(int mode) {
    TraceNotBuilt(mode == MODE_SHUTDOWN ? "WinGui(shutdown)" : "WinGui");
    return TRUE;
}
