// The three lines ("LINE 1", "LINE 2", "MIXLINE"), their six groups each, the slot tables
// through which references name placed effects, and the line-editing operations of the
// panels. An item is an effect index (0 or more), a reference ~g to one of the line's own
// groups (g = 6 x line + 0..5), or ITEM_EMPTY.
#pragma once

#include <cstdint>

#include "engine/param_ref.h"
#include "runtime/types.h"

constexpr int LINE_COUNT = 3;
constexpr int LINE_MIX = 2;
constexpr int LINE_ITEMS = 32;
constexpr int GROUPS_PER_LINE = 6;
constexpr int GROUP_COUNT = LINE_COUNT * GROUPS_PER_LINE;
constexpr int GROUP_ITEMS = 32;
constexpr int32_t ITEM_EMPTY = -128;

struct EffectLine {
    char name[8];
    int32_t count;
    int32_t items[LINE_ITEMS];
    int32_t current;
};

struct EffectGroup {
    char name[12];  // "Group1.1" .. "Group3.6"
    int32_t count;
    int32_t items[GROUP_ITEMS];
    int32_t current;
};

extern EffectLine g_lines[LINE_COUNT];
extern EffectLine* g_curLine;
extern int32_t g_curLineIndex;
extern EffectGroup g_groups[GROUP_COUNT];
extern EffectGroup* g_curGroup;
extern int32_t g_curGroupIndex;
extern int32_t g_lineSlots[LINE_COUNT][LINE_ITEMS];     // effect index per entry, -1 free
extern int32_t g_groupSlots[GROUP_COUNT][GROUP_ITEMS];  // group g of line l at row 6 l + g

extern int32_t g_editEffect;   // the effect the parameter panel shows, -1 none
extern uint32_t g_editScope;   // its scope word (with line and group parts)
extern int32_t g_editTarget;   // 2: the groups panel chooses it, 3: the lines panel
extern int32_t g_redrawAll;
extern float g_crossfade;      // -1 LINE 1 .. 1 LINE 2; what a reference without line bits names

// What the line editor asks of the panels; each may be null (nothing to show).
struct LineGuiHooks {
    void (*listRefill)();  // the list control of the current line or group
    void (*faderRemove)(ParamRef ref, uint32_t mask, BOOL allPages);
    void (*faderPageClear)(int line);  // empties the line's fader page, cursor to the top row
    void (*editPanelChanged)();        // rebuild the parameter panel for g_editEffect (-1 closes it)
    void (*groupSelectBuild)();        // the "GRP.select" label and slider
};
extern LineGuiHooks g_lineGui;

// The lines and groups of an empty show (WinGui's start-up).
void LinesInit();
void GroupInitName(int g);
// The item of a line shown as text: the effect's name, the group's name, or "None".
const char* LineItemText(int32_t item);

BOOL GroupFree(int g);
BOOL LineFree(int l);
BOOL LineAddEffect();
BOOL GroupAddEffect();
void LineRemoveEffect(int l, int k);
void LineDeleteCurrent();
void GroupRemoveEffect(int l, int g, int k);
void GroupDeleteCurrent();
BOOL LineInsertGroup();
void LineRemoveGroup();
void LineDeleteItem();
void GroupClear(int g);
void LineClear(int l);
void LineGroupSelectChanged(int value);
int LineGroupSelectValue();  // 1..6 for a reference to a group of the current line, 0 otherwise
void ShowSelectEditTarget(int mode);
void LineListRefill();
void GroupListRefill();
BOOL EffectCopy(int src, int dst, int scopeRow);
// "Group" effects: the label "NONE" or "Group<k>" for GroupNum k.
void GroupEffectLabel(int index);
// The scope-list row of group g's pipes.
inline int GroupScopeRow(int g) { return (g / GROUPS_PER_LINE + 1) + 4 * (g % GROUPS_PER_LINE + 1); }
