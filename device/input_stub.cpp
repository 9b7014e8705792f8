// Stand-in for the input devices until they are built.
#include "device/input.h"
#include "platform/diag/trace.h"

BOOL DirectInput(int mode) {
    TraceNotBuilt(mode == MODE_RUN ? "DirectInput(run)" : mode == MODE_INIT ? "DirectInput" : "DirectInput(shutdown)");
    return TRUE;
}
