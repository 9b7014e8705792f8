/*
 * Writes trace lines to standard error behind one switch that starts off; while it is off, both
 * printing functions return without formatting or writing anything.
 */
#include "platform/diag/trace.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool g_trace = false;
}

void TraceEnable(bool on) { g_trace = on; }
bool TraceEnabled() { return g_trace; }

void Trace(const char* format, ...) {
    if (!g_trace) return;
    va_list ap;
    va_start(ap, format);
    fputs("trace: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
}

void TraceNotBuilt(const char* name) {
    if (g_trace) fprintf(stderr, "trace:   %s [not yet built]\n", name);
}
