// Group and line records. A line record holds the line's pipes, its six groups and its
// items; group references are re-based to the line being read, so a line saved from LINE 1
// and loaded into LINE 2 names LINE 2's groups.
#pragma once

#include "runtime/types.h"

// Group G (6 x line + 0..5) with its pipes and effects.
BOOL ShowFileWriteGroup(int group);
// Reads into group G, which the caller has emptied. An effect of an unknown type fails the
// group. On failure what was read so far stays in the group, every effect of it listed.
BOOL ShowFileReadGroup(int group);

// Line L (0 LINE 1, 1 LINE 2, 2 MIXLINE).
BOOL ShowFileWriteLine(int line);
// Replaces line L (the mix line with its "!FADER!" pipe bound, see below). An effect of an unknown type is dropped; a damaged record fails, and what
// was read so far stays in the line, every effect of it listed.
BOOL ShowFileReadLine(int line);

// The hidden "!FADER!" pipe of the mix line: the crossfader widgets' mirrors and the master
// mirror are cleared before the mix line is freed and bound again after it is read (to the
// pipe read, or to one made anew when the file has none, with the crossfader's value).
void ShowMasterFaderUnbind();
BOOL ShowMasterFaderBind();
