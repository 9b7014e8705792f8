// Pipe records and the global pipe list of a whole-show file. A pipe read is created anew;
// its saved index goes into the re-link map, its saved scope slot places it in
// g_readScopeTable (or the pending list), and its input links are re-linked by the record
// reader once every pipe of the record is read.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int SHOW_ACTION_SLOTS = 4;          // recording buffers of a "~ACTION" pipe
constexpr int SHOW_ACTION_FIRST_PARAM = 8;    // they live in params[8..11]
constexpr int32_t SHOW_ACTION_HEADER = 12;    // total, duration, read cursor

// The stored type code of a pipe type and back (-1: no type).
int ShowPipeTypeCode(int type);
int ShowPipeCodeType(int code);

BOOL ShowFileWritePipe(int index);
// The count of the live pipes owned by scope, then each of them in evaluation order.
BOOL ShowFileWritePipesOf(uint32_t scope);
// TRUE, FALSE (the file is damaged: nothing of the pipe stays) or SHOW_SKIPPED (an unknown
// type was stepped over and its saved index maps to no pipe).
BOOL ShowFileReadPipe();
// Re-links the source pipes of the inputs of every pipe in g_pipesRead.
void ShowFileRelinkPipesRead();

BOOL ShowFileWriteGlobalPipes();
BOOL ShowFileReadGlobalPipes();
