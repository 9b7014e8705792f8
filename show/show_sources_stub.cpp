// Stand-ins for the source playlist record of a line until the texture sources bring it:
// nothing is written or read.
#include "platform/diag/trace.h"
#include "show/show_front_ends.h"

BOOL ShowFileWriteSources(int) {
    TraceNotBuilt("ShowFileWriteSources");
    return TRUE;
}

BOOL ShowFileReadSources(int) {
    TraceNotBuilt("ShowFileReadSources");
    return TRUE;
}
