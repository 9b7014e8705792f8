// Lines, groups and line editing.
#include "engine/lines.h"

#include <cstdio>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/pipe_store.h"
#include "engine/engine_alloc.h"
#include "runtime/files.h"
#include "runtime/saturate.h"

EffectLine g_lines[LINE_COUNT];
// Pointer and index describe the same line, and the functions below use both, so they must be
// changed together. The same holds for the current group.
EffectLine* g_curLine = &g_lines[0];
int32_t g_curLineIndex = 0;
EffectGroup g_groups[GROUP_COUNT];
EffectGroup* g_curGroup = &g_groups[0];
int32_t g_curGroupIndex = 0;
// Maps a stable entry number to an effect. Items shift when the list is edited, but an entry stays
// put, so fader references use the entry and not the item position.
int32_t g_lineSlots[LINE_COUNT][LINE_ITEMS];
int32_t g_groupSlots[GROUP_COUNT][GROUP_ITEMS];
// -1 means that no effect is being edited; g_editScope then still holds its last value.
int32_t g_editEffect = -1;
uint32_t g_editScope = ScopeEffect(EFFECT_EDIT_TEMPLATE);
// 2 edits the current group's item, 3 the current line's item.
int32_t g_editTarget = 3;
int32_t g_redrawAll = 0;
float g_crossfade = 0.0f;
// Hooks may be null, so each call below tests its hook first and list editing works without a GUI.
LineGuiHooks g_lineGui = {};

namespace {

void SlotsClear(int32_t* row, int n) {
    for (int i = 0; i < n; i++) row[i] = -1;
}

// Takes the lowest free entry, or returns -1 and stores nothing when the row is full.
int SlotTake(int32_t* row, int n, int index) {
    for (int i = 0; i < n; i++)
        if (row[i] == -1) {
            row[i] = index;
            return i;
        }
    return -1;
}

int SlotOf(const int32_t* row, int n, int index) {
    for (int i = 0; i < n; i++)
        if (row[i] == index) return i;
    return -1;
}

void Refill() {
    if (g_lineGui.listRefill) g_lineGui.listRefill();
}

void EditPanelChanged() {
    if (g_lineGui.editPanelChanged) g_lineGui.editPanelChanged();
}

void FaderRemove(ParamRef ref, BOOL allPages) {
    if (g_lineGui.faderRemove) g_lineGui.faderRemove(ref, PARAMREF_FADER_MASK, allPages);
}

// Removes item k of a list, closing the gap; current follows the rules of the panels.
void ItemRemove(int32_t* items, int32_t* count, int32_t* current, int k) {
    // Removing the last item moves current back: in 5, 7, 9 with current 2, removing item 2 leaves
    // 5, 7 and current 1. Removing item 0 with current 0 leaves current on the item that moved up.
    if (k < 0 || k >= *count) return;
    for (int j = k; j < *count - 1; j++) items[j] = items[j + 1];
    (*count)--;
    items[*count] = 0;
    if (k >= *count) (*current)--;
    if (*current < 0 || *count == 0) *current = 0;
}

// Insert after the current item (at 0 in an empty list); current moves to it unless the
// list was empty.
void ItemInsert(int32_t* items, int32_t* count, int32_t* current, int32_t item) {
    // Example: 5, 7 with current 0 and new item 9 becomes 5, 9, 7 with current 1. There is no
    // capacity check here, so callers test for room first.
    int pos = *count == 0 ? 0 : *current + 1;
    if (pos > *count) pos = *count;
    for (int j = *count; j > pos; j--) items[j] = items[j - 1];
    items[pos] = item;
    // Tests the count before it grows, which is how an empty list is told apart.
    if (*count > 0) *current = pos;
    (*count)++;
}

// The faders of an effect that leaves a line or group: its parameters on the current page,
// the parameters of its pipes on every page.
void FadersForget(int index, int lineBits, int groupBits, int entry) {
    // Callers run this before EffectDelete, while the effect's pipes can still be found by their
    // scope.
    FaderRemove(ParamRefEffect(lineBits, groupBits, entry, 0, 0), FALSE);
    const int row = lineBits + 4 * groupBits;
    for (int i = 0; i < g_pipeCount; i++) {
        int p = g_pipeOrder[i];
        if (!PipeIsLive(p) || g_pipes[p].scope != ScopeEffect(index)) continue;
        int place = SlotOf(g_pipeScopeLists[row], PIPE_TABLE_SIZE, p);
        if (place >= 0) FaderRemove(ParamRefPipe(row, place, 0, 0), TRUE);
    }
}

// A new effect copied from the edit template; its name and its type's counter.
BOOL NewFromTemplate(int scopeRow, int* outIndex) {
    // Checks the table and the template before creating anything, so a refusal here needs no
    // undoing.
    if (g_effectLiveCount >= EFFECT_TABLE_SIZE || !EffectIsLive(EFFECT_EDIT_TEMPLATE)) return FALSE;
    const EffectInstance& tpl = g_effects[EFFECT_EDIT_TEMPLATE];
    int index;
    if (EffectNew(tpl.type, &index) != TRUE) return FALSE;
    if (EffectCopy(EFFECT_EDIT_TEMPLATE, index, scopeRow) != TRUE) {
        // A failed copy may have filled the new effect partly, so it is deleted again.
        EffectDelete(index);
        return FALSE;
    }
    EffectType& t = g_effectTypes[tpl.type];
    // The leading "~" of a built-in name is dropped from the new effect's name.
    const char* base = tpl.name[0] == '~' ? tpl.name + 1 : tpl.name;
    char name[EFFECT_NAME_SIZE];
    // Only a template still carrying its type's name is numbered: with the counter at 3, "~X"
    // gives "X3" and the counter goes to 4. A renamed template passes its name on and leaves the
    // counter alone.
    if (strcmp(tpl.name, t.name) == 0)
        snprintf(name, sizeof name, "%s%i", base, t.instanceCounter++);
    else
        StrCopy(name, base, sizeof name);
    StrCopy(g_effects[index].name, name, EFFECT_NAME_SIZE);
    *outIndex = index;
    return TRUE;
}

}  // namespace

void GroupInitName(int g) {
    if (g < 0 || g >= GROUP_COUNT) return;
    // Groups are numbered from 1 within each line, so index GROUPS_PER_LINE is named "Group2.1".
    snprintf(g_groups[g].name, sizeof g_groups[g].name, "Group%d.%d", g / GROUPS_PER_LINE + 1,
             g % GROUPS_PER_LINE + 1);
}

// Resets the lists without deleting the effects they name; to empty lines in use, LineFree or
// LineClear has to run first, or the indexes are lost.
void LinesInit() {
    for (int l = 0; l < LINE_COUNT; l++) {
        EffectLine& line = g_lines[l];
        memset(&line, 0, sizeof line);
        snprintf(line.name, sizeof line.name, "LINE %i", l + 1);
        SlotsClear(g_lineSlots[l], LINE_ITEMS);
        for (int g = l * GROUPS_PER_LINE; g < (l + 1) * GROUPS_PER_LINE; g++) {
            memset(&g_groups[g], 0, sizeof g_groups[g]);
            GroupInitName(g);
            SlotsClear(g_groupSlots[g], GROUP_ITEMS);
        }
    }
    StrCopy(g_lines[LINE_MIX].name, "MIXLINE", sizeof g_lines[LINE_MIX].name);
    g_curLine = &g_lines[0];
    g_curLineIndex = 0;
    g_curGroup = &g_groups[0];
    g_curGroupIndex = 0;
    g_editEffect = -1;
    g_editTarget = 3;
}

const char* LineItemText(int32_t item) {
    if (item >= 0) return EffectIsLive(item) ? g_effects[item].name : "None";
    if (item == ITEM_EMPTY) return "None";
    // A group reference is stored as the complement of its index, so group 0 is -1 and group 4 is
    // -5, and the sign alone tells it from an effect.
    int g = ~item;
    return g >= 0 && g < GROUP_COUNT ? g_groups[g].name : "None";
}

// Deletes the group's pipes and effects but leaves faders alone; GroupClear drops those first.
BOOL GroupFree(int g) {
    if (g < 0 || g >= GROUP_COUNT) return FALSE;
    EffectGroup& group = g_groups[g];
    PipeDeleteOwned(ScopeGroup(g));
    for (int k = group.count - 1; k >= 0; k--) {
        EffectDelete(group.items[k]);
        group.items[k] = 0;
    }
    group.count = 0;
    group.current = 0;
    SlotsClear(g_groupSlots[g], GROUP_ITEMS);
    return TRUE;
}

BOOL LineFree(int l) {
    if (l < 0 || l >= LINE_COUNT) return FALSE;
    EffectLine& line = g_lines[l];
    PipeDeleteOwned(ScopeLine(l));
    line.current = 0;
    for (int g = l * GROUPS_PER_LINE; g < (l + 1) * GROUPS_PER_LINE; g++) GroupFree(g);
    for (int k = line.count - 1; k >= 0; k--) {
        // Negative items are group references or empty and own no effect. The line's groups were
        // already freed above.
        if (line.items[k] >= 0) EffectDelete(line.items[k]);
        line.items[k] = 0;
    }
    SlotsClear(g_lineSlots[l], LINE_ITEMS);
    line.count = 0;
    return TRUE;
}

BOOL LineAddEffect() {
    EffectLine& line = *g_curLine;
    // Room is tested before the effect is made, because ItemInsert writes without a limit and a
    // refusal afterwards would leave an effect in no list.
    if (line.count >= LINE_ITEMS) return FALSE;
    int index;
    if (NewFromTemplate(g_curLineIndex + 1, &index) != TRUE) return FALSE;
    ItemInsert(line.items, &line.count, &line.current, index);
    // The entry is the lowest free one and need not equal the item's position in the line.
    SlotTake(g_lineSlots[g_curLineIndex], LINE_ITEMS, index);
    Refill();
    g_redrawAll = 1;
    return TRUE;
}

BOOL GroupAddEffect() {
    EffectGroup& group = *g_curGroup;
    if (group.count >= GROUP_ITEMS) return FALSE;
    int index;
    // The scope row carries line and group, so the copied pipes are listed under this group and
    // not under the line alone.
    if (NewFromTemplate(GroupScopeRow(g_curGroupIndex), &index) != TRUE) return FALSE;
    ItemInsert(group.items, &group.count, &group.current, index);
    SlotTake(g_groupSlots[g_curGroupIndex], GROUP_ITEMS, index);
    Refill();
    g_redrawAll = 1;
    return TRUE;
}

// Deletes the effect and frees its entry but leaves items[k] and the count untouched. The caller
// must close the gap or empty the list. Group references are ignored.
void LineRemoveEffect(int l, int k) {
    if (l < 0 || l >= LINE_COUNT || k < 0 || k >= g_lines[l].count) return;
    int index = g_lines[l].items[k];
    if (index < 0) return;
    // The entry is looked up before the effect goes, since the fader references are built from it.
    int entry = SlotOf(g_lineSlots[l], LINE_ITEMS, index);
    if (entry >= 0) {
        g_lineSlots[l][entry] = -1;
        FadersForget(index, l + 1, 0, entry);
    }
    EffectDelete(index);
}

// g counts over all lines, while the fader reference needs the group's 1-based number within its
// line, hence the remainder.
void GroupRemoveEffect(int l, int g, int k) {
    if (l < 0 || l >= LINE_COUNT || g < 0 || g >= GROUP_COUNT || k < 0 || k >= g_groups[g].count) return;
    int index = g_groups[g].items[k];
    if (index < 0) return;
    int entry = SlotOf(g_groupSlots[g], GROUP_ITEMS, index);
    if (entry >= 0) {
        g_groupSlots[g][entry] = -1;
        FadersForget(index, l + 1, g % GROUPS_PER_LINE + 1, entry);
    }
    EffectDelete(index);
}

void LineDeleteCurrent() {
    EffectLine& line = *g_curLine;
    if (line.count > 0) {
        // An out-of-range cursor falls back to the last item.
        if (line.current < 0 || line.current >= line.count) line.current = line.count - 1;
        LineRemoveEffect(g_curLineIndex, line.current);
        // Comes after LineRemoveEffect, which still has to read the index from this item.
        ItemRemove(line.items, &line.count, &line.current, line.current);
    }
    Refill();
    // The deleted effect may have been the one in the editor, so the edit target is chosen anew
    // from the current item.
    ShowSelectEditTarget(g_editTarget);
    g_redrawAll = 1;
}

void GroupDeleteCurrent() {
    EffectGroup& group = *g_curGroup;
    if (group.count > 0) {
        if (group.current < 0 || group.current >= group.count) group.current = group.count - 1;
        // The line is derived from the group's index and not from g_curLineIndex, so the result
        // does not depend on which line is selected.
        GroupRemoveEffect(g_curGroupIndex / GROUPS_PER_LINE, g_curGroupIndex, group.current);
        ItemRemove(group.items, &group.count, &group.current, group.current);
    }
    Refill();
    ShowSelectEditTarget(g_editTarget);
    g_redrawAll = 1;
}

BOOL LineInsertGroup() {
    EffectLine& line = *g_curLine;
    if (line.count >= LINE_ITEMS) return FALSE;
    // Only a group of this line may be referenced.
    int g = g_curLineIndex * GROUPS_PER_LINE + g_curGroupIndex % GROUPS_PER_LINE;
    // Inserts only a reference: the group's effects are not copied, and the same group may appear
    // more than once.
    ItemInsert(line.items, &line.count, &line.current, ~g);
    Refill();
    return TRUE;
}

void LineRemoveGroup() {
    EffectLine& line = *g_curLine;
    if (line.count == 0) return;
    if (line.current < 0 || line.current >= line.count) line.current = line.count - 1;
    if (line.items[line.current] >= 0) return;  // an effect item goes through LineDeleteCurrent
    ItemRemove(line.items, &line.count, &line.current, line.current);
    // With target 2 both calls run, and the line's item ends up in the editor because mode 3 comes
    // last.
    if (g_editTarget == 2) ShowSelectEditTarget(2);
    ShowSelectEditTarget(3);
    Refill();
}

void LineDeleteItem() {
    EffectLine& line = *g_curLine;
    // The sign of the item decides: negative means a group reference or an empty item, anything
    // else is an effect. An empty line also takes the second path, which then only refreshes.
    if (line.count > 0 && line.current >= 0 && line.current < line.count && line.items[line.current] < 0)
        LineRemoveGroup();
    else
        LineDeleteCurrent();
}

void GroupClear(int g) {
    if (g < 0 || g >= GROUP_COUNT) return;
    EffectGroup& group = g_groups[g];
    // The count may stay fixed during the loop because GroupRemoveEffect does not shift the items.
    for (int k = 0; k < group.count; k++) GroupRemoveEffect(g / GROUPS_PER_LINE, g, k);
    // Must be zero before GroupFree, whose own loop would otherwise delete the same effect indexes
    // a second time.
    group.count = 0;
    group.current = 0;
    GroupFree(g);
}

void LineClear(int l) {
    if (l < 0 || l >= LINE_COUNT) return;
    // Groups go first, with their faders, then the line's own effects; LineFree afterwards finds
    // empty lists and clears what is left, such as the line's pipes and entries.
    for (int g = l * GROUPS_PER_LINE; g < (l + 1) * GROUPS_PER_LINE; g++) GroupClear(g);
    EffectLine& line = g_lines[l];
    for (int k = 0; k < line.count; k++) LineRemoveEffect(l, k);
    // Zeroed for the same reason as in GroupClear: LineFree must not delete these effects again.
    line.count = 0;
    line.current = 0;
    LineFree(l);
    if (g_lineGui.faderPageClear) g_lineGui.faderPageClear(l);
}

void LineGroupSelectChanged(int value) {
    EffectLine& line = *g_curLine;
    if (line.count == 0 || line.current < 0 || line.current >= line.count) return;
    if (line.items[line.current] >= 0) return;  // the selector only edits group and empty items
    // Values 1 to GROUPS_PER_LINE pick a group of the current line: on line index 1, value 2
    // stores ~(GROUPS_PER_LINE + 1). Any other value empties the item.
    if (value >= 1 && value <= GROUPS_PER_LINE)
        line.items[line.current] = ~(GROUPS_PER_LINE * g_curLineIndex + value - 1);
    else
        line.items[line.current] = ITEM_EMPTY;
    Refill();
}

// The inverse of LineGroupSelectChanged. It returns 0 for an effect, an empty item, an empty line
// or a group belonging to another line.
int LineGroupSelectValue() {
    const EffectLine& line = *g_curLine;
    if (line.count == 0 || line.current < 0 || line.current >= line.count) return 0;
    int32_t item = line.items[line.current];
    if (item >= 0 || item == ITEM_EMPTY) return 0;
    int g = ~item - GROUPS_PER_LINE * g_curLineIndex;
    return g >= 0 && g < GROUPS_PER_LINE ? g + 1 : 0;
}

// Points the editor at the current item of the group (2) or the line (3); other modes do nothing.
// It does not store the mode, so g_editTarget remains the caller's business.
void ShowSelectEditTarget(int mode) {
    if (mode == 2) {
        EffectGroup& group = *g_curGroup;
        if (group.count == 0) {
            g_editEffect = -1;
        } else {
            if (group.current < 0 || group.current >= group.count) group.current = 0;
            int item = group.items[group.current];
            int g = g_curGroupIndex;
            g_editEffect = EffectIsLive(item) ? item : -1;
            // The scope is written only for a live effect and combines the effect with the line
            // and group that hold it.
            if (g_editEffect >= 0) g_editScope = ScopeEffect(item) | ScopeLine(g / GROUPS_PER_LINE) | ScopeGroup(g);
        }
        EditPanelChanged();
    } else if (mode == 3) {
        EffectLine& line = *g_curLine;
        if (line.count > 0 && (line.current < 0 || line.current >= line.count)) line.current = 0;
        // A group reference or empty item has no parameters to edit, so the editor is emptied and
        // the group selector is built in its place.
        if (line.count > 0 && line.items[line.current] < 0) {
            g_editEffect = -1;
            EditPanelChanged();
            if (g_lineGui.groupSelectBuild) g_lineGui.groupSelectBuild();
            Refill();
        } else if (line.count > 0) {
            int item = line.items[line.current];
            g_editEffect = EffectIsLive(item) ? item : -1;
            if (g_editEffect >= 0) g_editScope = ScopeEffect(item) | ScopeLine(g_curLineIndex);
            EditPanelChanged();
        } else {
            g_editEffect = -1;
            EditPanelChanged();
        }
    }
}

void LineListRefill() { Refill(); }
void GroupListRefill() { Refill(); }

void GroupEffectLabel(int index) {
    if (!EffectIsLive(index) || g_effects[index].type != EFFECT_TYPE_GROUP || !g_effects[index].params[0]) return;
    // The parameter is rounded to the nearest whole number: 2.0 gives "Group2", and 0 or less
    // gives "NONE".
    int k = SatRound(g_effects[index].params[0]->current[0]);
    if (k <= 0)
        StrCopy(g_effects[index].name, "NONE", EFFECT_NAME_SIZE);
    else
        snprintf(g_effects[index].name, EFFECT_NAME_SIZE, "Group%d", k);
}

namespace {

// Pairs each source pipe with its copy. Rewire changes a record only if its pipe is in the map, so
// a parameter fed by a pipe outside the effect keeps that pipe.
struct PipeMap {
    int from[PIPE_TABLE_SIZE];
    int to[PIPE_TABLE_SIZE];
    int count = 0;
    void Rewire(ParamRecord* p) const {
        if (!p) return;
        for (int i = 0; i < count; i++)
            if (p->sourcePipe == from[i]) {
                p->sourcePipe = to[i];
                // Stops at the first match so that the new number is not looked up again.
                break;
            }
        // A file parameter's selector is a record of its own with its own source pipe, so it is
        // rewired too.
        if (p->fileSlots && p->fileSlots->versionHead) {
            ParamRecord& s = p->fileSlots->versionHead->selector;
            for (int i = 0; i < count; i++)
                if (s.sourcePipe == from[i]) {
                    s.sourcePipe = to[i];
                    break;
                }
        }
    }
};

}  // namespace

// Copies pipes, parameters, files, state and versions into an existing effect of the same type.
// FALSE partway leaves the target partly filled; NewFromTemplate therefore deletes it.
BOOL EffectCopy(int src, int dst, int scopeRow) {
    if (!EffectIsLive(src) || !EffectIsLive(dst) || src == dst) return FALSE;
    EffectInstance& s = g_effects[src];
    EffectInstance& d = g_effects[dst];
    const EffectType* t = EffectTypeGet(s.type);
    if (!t || d.type != s.type) return FALSE;  // the records were made for the source's type
    StrCopy(d.name, s.name, EFFECT_NAME_SIZE);

    static PipeMap map;
    // The map is static and survives between calls, so it is emptied each time; a nested
    // EffectCopy would overwrite it.
    map.count = 0;
    const int lineFactor = scopeRow ? (scopeRow & 3) - 1 : -1;
    const int owned = g_pipeCount;
    int sources[PIPE_TABLE_SIZE];
    int n = 0;
    // The source's pipes are collected first, because the copies made below are pipes themselves.
    for (int i = 0; i < owned; i++)
        if (PipeIsLive(g_pipeOrder[i]) && g_pipes[g_pipeOrder[i]].scope == ScopeEffect(src))
            sources[n++] = g_pipeOrder[i];
    for (int i = 0; i < n; i++) {
        int copy;
        if (PipeCopyInstance(sources[i], ScopeEffect(dst), lineFactor, &copy) != TRUE) return FALSE;
        if (scopeRow) PipeScopeListAdd(scopeRow, copy);
        map.from[map.count] = sources[i];
        map.to[map.count++] = copy;
    }
    // A separate pass, because one copied pipe may be fed by another that is copied after it; the
    // map must be complete first.
    for (int i = 0; i < map.count; i++) {
        PipeInstance& p = g_pipes[map.to[i]];
        for (ParamRecord* r : p.params) map.Rewire(r);
    }

    for (int i = 0; i < t->paramCount; i++) {
        ParamRecord* dp = d.params[i];
        const ParamRecord* sp = s.params[i];
        if (!dp || !sp) continue;
        ParamCopyValues(dp, sp);
        if (sp->fileSlots && dp->fileSlots) {
            FileSlotBlockClearFiles(dp->fileSlots);
            FileVersionBlock* head = dp->fileSlots->versionHead;
            *dp->fileSlots = *sp->fileSlots;
            // The block was copied whole, so the loaded-file entries are zeroed to keep both
            // effects from holding the same ones. The target's own version head is put back for
            // the same reason, and only its contents are copied.
            memset(dp->fileSlots->files, 0, sizeof dp->fileSlots->files);
            dp->fileSlots->versionHead = head;
            if (head && sp->fileSlots->versionHead) *head = *sp->fileSlots->versionHead;
            // Files are loaded anew from the copied names, skipping names with the empty mark, and
            // only if a loader is installed.
            if (g_fileSlotLoad)
                for (int k = 0; k < FILE_SLOT_COUNT; k++)
                    if (!strstr(dp->fileSlots->fileNames[k], FILE_EMPTY_MARK)) g_fileSlotLoad(dp->fileSlots, k);
        }
        if (s.type == EFFECT_TYPE_TEXT && i < 3 && dp->data && sp->data)
            StrCopy(static_cast<char*>(dp->data), static_cast<const char*>(sp->data), TEXT_BUFFER_SIZES[i]);
        // Has to follow the copying above, which can bring in the source's pipe numbers.
        map.Rewire(dp);
    }
    memcpy(d.state, s.state, sizeof d.state);

    VersionBlockFree(&d.versions);
    if (s.versions) {
        auto* vb = static_cast<VersionBlock*>(EngineAlloc(sizeof(VersionBlock)));
        if (!vb) return FALSE;
        *vb = *s.versions;
        // The struct copy brought the source's array pointers along. They are nulled before any
        // allocation, or VersionBlockFree on the failure path would release the source's arrays.
        for (float*& a : vb->arrays) a = nullptr;
        for (int v = 0; v < VERSION_MAX; v++) {
            if (!s.versions->arrays[v]) continue;
            // At least one word, so that a type without values does not request zero bytes.
            size_t words = t->valueCount > 0 ? static_cast<size_t>(t->valueCount) : 1;
            vb->arrays[v] = static_cast<float*>(EngineAlloc(sizeof(float) * words));
            if (!vb->arrays[v]) {
                VersionBlockFree(&vb);
                return FALSE;
            }
            memcpy(vb->arrays[v], s.versions->arrays[v], sizeof(float) * words);
        }
        for (int i = 0; i < map.count; i++)
            if (vb->head.selector.sourcePipe == map.from[i]) {
                vb->head.selector.sourcePipe = map.to[i];
                break;
            }
        // Attached only when complete, so a failed allocation never leaves a half-built version
        // block on the effect.
        d.versions = vb;
    }
    return TRUE;
}
