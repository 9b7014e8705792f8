// The joystick's controller values for "HW input". The input devices are not in this build
// yet: the values read as zero and the gains are kept here.
#include "pipes/pipe_inputs.h"
#include "platform/diag/trace.h"

namespace {
float g_gains[4];
bool g_announced = false;
}  // namespace

float PipeJoyAxis(int) {
    if (!g_announced) {
        g_announced = true;
        TraceNotBuilt("joystick axes for HW input");
    }
    return 0.0f;
}

void PipeJoySetGains(float g0, float g1, float g2, float g3) {
    g_gains[0] = g0;
    g_gains[1] = g1;
    g_gains[2] = g2;
    g_gains[3] = g3;
}
