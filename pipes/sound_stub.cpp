// Stand-in until the sound analyser is built.
#include "pipes/sound.h"
#include "platform/diag/trace.h"

BOOL SoundCreate() {
    TraceNotBuilt("SoundCreate");
    return TRUE;
}
BOOL SoundInit() {
    TraceNotBuilt("SoundInit");
    return TRUE;
}
void SoundFrame() { TraceNotBuilt("SoundFrame"); }
