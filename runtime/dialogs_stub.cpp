// Stand-in for the two dialogs until they are built: the stored settings are taken as the
// choice, as if Start were pressed.
#include "platform/diag/trace.h"
#include "runtime/dialogs.h"

int g_dialogExit = 0;

void StartupDialogRun() { TraceNotBuilt("StartupDialog"); }
void ConfigDialogRun(HWND) { TraceNotBuilt("ConfigDialog"); }
