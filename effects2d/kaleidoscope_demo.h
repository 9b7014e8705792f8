// The demonstration show "beat": the road of one beat built in code.
#pragma once

#include <initializer_list>

#include "engine/param.h"
#include "runtime/types.h"

// Empties LINE 1 and fills it with a "~_SOURCE" and a "KALEIDOSZKÓP" at full strength whose
// "Rot.poz" follows a "Ritmfazis" pipe of LINE 1: the fans turn once a beat (the pipe's
// sawtooth turns over on the beat, and a whole turn looks the same as none, so the motion
// is seamless), with a slow drift of the view and of the source region on top so that the
// picture never repeats exactly. Needs the registries and the lines (WinGui) up.
BOOL DemoBuildBeat();

// A new effect of a type with its defaults appended to a line, named as the line editor
// names a new effect: the type's name without a leading '~' and its instance counter.
BOOL DemoLineAppend(int line, int type, int* outIndex);
// A one-element pipe of the type, owned by the line and running on its time factor, named
// name, appended to the evaluation order; its index in *outIndex.
BOOL DemoLinePipeNew(int line, int type, const char* name, int* outIndex);
// The same with count elements of dims components each.
BOOL DemoLineArrayPipeNew(int line, int type, const char* name, int count, int dims, int* outIndex);
// Sets the first base values of a parameter (none for a null record).
void DemoSetBase(ParamRecord* p, std::initializer_list<float> v);
// Loads a picture of the data folder into a source slot's texture.
void DemoLoadPicture(int slot, const char* name);
