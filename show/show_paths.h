// Paths that show files and the slot front-ends make: the slot path rule and the check that
// keeps a path a file gives inside the player folder.
#pragma once

#include <cstddef>

#include "runtime/types.h"

// A path as the system may open it: one that starts at the drive root ("\x") is taken from
// the player folder instead, and one with a ".." component is refused (FALSE, out empty).
// in and out may be the same buffer.
BOOL ShowPathInsidePlayer(const char* in, char* out, size_t capacity);
// The path has a ".." component (split at either separator).
bool ShowPathClimbs(const char* path);
// A name the user typed for a file: one path component without ".." or a drive part.
bool ShowNameIsOneComponent(const char* name);
// folder + "\" + the two digit characters + extension; digits outside 0..9 (or not finite)
// are clamped. A folder that ends in a backslash is not given a second one; an empty folder
// gives the bare file name (in the player folder), not a path at the drive root.
void ShowSlotPathOf(const char* folder, float tens, float units, const char* extension, char* out, size_t capacity);
// The integer part of a slot digit, 0..9.
int ShowSlotDigit(float v);
// The folder part of a path, without its last backslash and what follows ("" when none).
void ShowFolderOf(const char* path, char* out, size_t capacity);
