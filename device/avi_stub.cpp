// Stand-in for the clip reader until it is built.
#include "device/avi.h"
#include "platform/diag/trace.h"

BOOL AVI(int mode) {
    TraceNotBuilt(mode == MODE_SHUTDOWN ? "AVI(shutdown)" : "AVI");
    return TRUE;
}
