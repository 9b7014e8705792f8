// Stand-in until the controller network is built.
#include "pipes/pipes_frame.h"
#include "platform/diag/trace.h"

BOOL PipesFrame(int) {
    TraceNotBuilt("PipesFrame");
    return TRUE;
}
