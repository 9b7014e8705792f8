// The start-up dialog (158) and the configure dialog (101).
#pragma once

#include "runtime/types.h"

extern int g_dialogExit;  // the user left the start-up dialog with its exit button

// Runs the start-up dialog modally, owned by the output window.
void StartupDialogRun();
// Runs the configure dialog, owned by the host's window.
void ConfigDialogRun(HWND owner);
