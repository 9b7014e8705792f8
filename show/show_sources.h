// The texture-source record of a line file: the line's source slots (selector and seven
// parameters each, and the live-video flag) and its playlist's paths. Reading it rebuilds
// the line's playlist; a damaged record changes nothing.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int32_t SHOW_SOURCES_SUBVERSION = -2;
constexpr int SHOW_SOURCES_OLD_ENTRIES = 10;

// Line L (0 LINE 1, 1 LINE 2, 2 MIXLINE). With copy-names set the paths are stored bare and
// every item that is not a texture-bank picture is copied into the data folder beside the
// file ("--empty--." when the copy fails).
BOOL ShowFileWriteSources(int line);
// Reads the current record into line L: the slots take the stored parameters (pipe links
// re-linked, selector ranges set to the item count - 1), the playlist is replaced by the
// stored paths and every slot of the line shows its item again. FALSE, with the slots and
// the playlist as they were, for a damaged record: a slot count other than the line's, more
// than 64 items, a bad parameter or a path that is not there.
BOOL ShowFileReadSources(int line);
// The ten-entry list of older line files (line sub-versions -4 and -3): entries first ..
// end - 1 of the source slots become the playlist, one item per slot, the slots reset to
// their defaults. Same failure rule.
BOOL ShowFileReadSourcesOld(int first, int end);
// After a line's fader page: the current record or the older list, by the line sub-version
// of the header read (ShowSubVersions.line).
BOOL ShowFileReadLineSources(int line);
