// Stand-ins for the panel steps that later work builds (see later_steps.h).
#include "engine/lines.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/diag/trace.h"

void ActionTriggerByKey(const char*) { TraceNotBuilt("ActionTriggerByKey"); }
