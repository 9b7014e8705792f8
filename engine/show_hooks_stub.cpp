// Stand-ins for the show steps until they are built.
#include "engine/gui_hooks.h"
#include "engine/show_hooks.h"
#include "platform/diag/trace.h"

BOOL ShowReset() {
    TraceNotBuilt("ShowReset");
    g_editorMode = 3;  // the lines editor, as an empty show opens
    return TRUE;
}
bool Nav3dArmed() { return false; }
BOOL Nav3dKeys() { return TRUE; }
