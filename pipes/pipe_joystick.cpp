// The joystick's controller values for "HW input": joystick 0's normaliser outputs.
#include "device/input.h"
#include "pipes/pipe_inputs.h"

float PipeJoyAxis(int i) { return i >= 0 && i < 4 ? g_joyAxes[i] : 0.0f; }

void PipeJoySetGains(float g0, float g1, float g2, float g3) {
    g_joyGain[0] = g0;
    g_joyGain[1] = g1;
    g_joyGain[2] = g2;
    g_joyGain[3] = g3;
}
