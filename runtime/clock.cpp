// The frame clock. The step comes from the integer difference of two tick counts, so it
// stays exact after days of running; g_frameTime is kept as a float for its readers.
#include "platform/win32/win32.h"
#include "runtime/settings.h"

float g_frameTime = 0.0f;
float g_frameDtRaw = -1.0f;
float g_frameDt = 0.0f;
int32_t g_frozen = 0;

namespace {
DWORD g_lastTicks = 0;
}

void FrameClockReset() {
    g_frameDtRaw = -1.0f;
    g_frameDt = 0.0f;
}

void FrameClock() {
    DWORD ticks = GetTickCount();
    g_frameTime = static_cast<float>(static_cast<double>(ticks) * 0.001);
    if (g_frameDtRaw == -1.0f) {
        g_frameDtRaw = 0.0f;
    } else {
        // A counter that went backwards gives a huge unsigned difference, hence step 0; the
        // counter's own wrap at 2^32 gives the true small step.
        double raw = static_cast<double>(static_cast<DWORD>(ticks - g_lastTicks)) * 0.001;
        if (raw > 3600.0 || raw < 0.0) raw = 0.0;
        g_frameDtRaw = static_cast<float>(raw);
    }
    g_lastTicks = ticks;
    g_frameDt = g_frameDtRaw <= 0.2f ? g_frameDtRaw : 0.2f;
    if (g_frozen) g_frameDt = 0.0f;
}
