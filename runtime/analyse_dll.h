// The bridge to the separate sound-analysis library "Tonmeter.dll" (libtonmeter.so here):
// start and stop its analysis, show or hide its monitor, open its mixer settings. Its
// results come back as WM_USER messages to the output window. The module's own analyser
// does not need it, and nothing in the module loads it.
#pragma once

#include "runtime/types.h"

// MODE_INIT: load the library and find its five functions (TRUE only when all five are
// there; a missing library shows the "UNRECOVERABLE ERROR" box and gives FALSE).
// MODE_SHUTDOWN: stop the analysis if it runs, free the library, TRUE. Otherwise FALSE.
BOOL AnalyseDllInit(int mode);
BOOL AnalyseStart();   // results to g_outputWindow as WM_USER; TRUE when the library says 0
void AnalyseStop();
int AnalyseMixer();
int AnalyseMonitorToggle();
BOOL AnalyseMode(int mode);
