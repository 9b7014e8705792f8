// Fader pages: each line (LINE 1, LINE 2, the mix line) keeps up to 127 faders copied
// from any editor, each bound to one parameter field by its reference and labelled by the
// user, shown on the master page. Render thread only.
#pragma once

#include <cstdint>

#include "gui/controls.h"
#include "runtime/types.h"

constexpr int FADER_PAGE_SLOTS = 128;
constexpr int FADER_PAGE_LIVE_MAX = 127;
constexpr int FADER_LABEL_SIZE = 20;
constexpr float FADER_ENTRY_W = 200, FADER_ENTRY_H = 15, FADER_FIRST_Y = 25, FADER_ROW_STEP = 20,
                FADER_COLUMN_STEP = 210;
constexpr float FADER_FIRST_X = 20 * g_charW + 5;  // room for the label edit to the left

// An entry is a fader record; a null value pointer marks a free slot.
using FaderEntry = GuiFader;
struct FaderPage {
    FaderEntry entries[FADER_PAGE_SLOTS];
    int32_t count;  // live entries
    char labels[FADER_PAGE_SLOTS][FADER_LABEL_SIZE];
    float nextX, nextY;  // the layout cursor
};
extern FaderPage g_faderPages[3];
extern GuiFader* g_faderTemplate;  // the fader last opened in the value editor, null none
extern int g_faderPageFirstFader;   // the fader index of the page's first entry as built

void FaderPageReset(int line);
// Adds the template to the current line's page; place 1 lays it out at the cursor and
// labels it, 0 (a show file's entry) keeps its rectangle and label. Always TRUE.
BOOL FaderAdd(uint32_t place);
void FaderEntryClear(int line, int slot);
BOOL FaderPageBuild(int line);
BOOL FaderDelete(uint32_t user);
BOOL FaderPickUp(uint32_t user);
// A picked-up entry ("Move"): the next click drops it; the GUI pass draws its frame.
extern int g_pickedUpFader;  // its slot, -1 none
BOOL PickedUpFaderDrop();
BOOL PickedUpFaderDraw();
void FaderRemoveByRef(uint32_t ref, uint32_t mask);
void FaderRemoveByRefAllPages(uint32_t ref);
void FaderRemovePipeRefs();
// Every entry's pointers derived again from its reference after a load freed records they
// pointed into; entries that name nothing any more are dropped.
void FaderPagesRederive();
