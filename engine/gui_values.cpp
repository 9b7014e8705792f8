// Values that the panels set and the frame reads; they keep these start-up values until a
// panel control moves them.
#include "engine/gui_hooks.h"

float g_fadeOut = 0;
float g_curtainAmount = 0;
int g_screenshotRequest = 0;
float g_timescale[2] = {0, 0};
int g_previewSource = 0;
