// Stand-ins for the show steps until they are built.
#include "engine/gui_hooks.h"
#include "engine/show_hooks.h"
#include "platform/diag/trace.h"

bool Nav3dArmed() { return false; }
BOOL Nav3dKeys() { return TRUE; }
