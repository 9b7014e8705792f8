// The file-slot record of a file-list parameter: folder, eight names, its settings and its
// version head; with copy-names on, referenced fonts and loaded objects travel as copies in
// the "Datas" folder beside the show file and are stored by bare name.
#pragma once

#include "engine/param.h"
#include "runtime/types.h"
#include "show/show_datas.h"

// Writes the block of g_curParam's parameter; its version head follows the settings.
BOOL ShowFileWriteSlotBlock(const FileSlotBlock* block);
// Reads into an existing block (with its version head), then loads its slot files. Settings
// are clamped to their tables: the extension set to 0..3 and the tag rows to the eight the
// loader has.
BOOL ShowFileReadSlotBlock(FileSlotBlock* block);
// Prefixes the bare names with the data folder of the file being read, which becomes the
// block's folder. A stored name that is not one path component becomes an empty slot.
void ShowFileFixSlotNames(FileSlotBlock* block);
// Loads the file named in slot k (its loaded record freed first) with the block's tag rows;
// a slot that is empty or whose file does not load stays empty (FALSE).
BOOL ShowFileLoadSlotFile(FileSlotBlock* block, int k);
// Every slot of a block just read, as the show loads it.
void ShowFileLoadSlotFiles(FileSlotBlock* block);
