// Stand-in until the render path is built.
#include "engine/effect_manager.h"
#include "platform/diag/trace.h"

BOOL EffectManager(int mode) {
    TraceNotBuilt(mode == MODE_RUN ? "EffectManager(run)" : mode == MODE_INIT ? "EffectManager" : "EffectManager(shutdown)");
    return TRUE;
}
