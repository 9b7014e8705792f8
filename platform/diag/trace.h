// The --trace listing: start-up steps and frame steps in the order they run, each marked
// when it is still a stand-in that has not been built. Off unless the host turns it on.
#pragma once

void TraceEnable(bool on);
bool TraceEnabled();
// One line on standard error: "trace: <text>".
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A step that is not built yet: "trace: <name> [not yet built]"; printed whether or not
// the name was traced before, so the listing shows every call.
void TraceNotBuilt(const char* name);
