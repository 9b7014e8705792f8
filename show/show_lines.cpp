/*
 * Writes and reads the bodies of groups and lines behind the common header, and keeps the
 * crossfader and fader pages from pointing into freed memory. A line is stored as its pipes, its
 * item list, its groups and then its items in list order; the reader must take them in the same
 * sequence. g_readScopeTable and g_newPipeScope tell the pipe and effect code which table and
 * owner apply, so each reader sets them and puts the scope back afterwards. Two watches, called
 * with the index of a pipe or effect being freed, clear the pointers into it.
 */
#include "show/show_lines.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "gui/controls.h"
#include "gui/fader_pages.h"
#include "pipes/pipe_network.h"
#include "runtime/errors.h"
#include "show/show_effects.h"
#include "show/show_header.h"
#include "show/show_pipes.h"

namespace {

// Marks content that was readable but makes no sense as a file error; returning FALSE lets callers
// use it directly as their result.
BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

int32_t* LineTable(int line) { return g_pipeScopeLists[line + 1]; }
int32_t* GroupTable(int group) { return g_pipeScopeLists[GroupScopeRow(group)]; }

// Gives -1 for an item in no slot. That value is saved as it is, and PlaceEffect answers it with
// the first free slot.
int SlotOf(const int32_t* slots, int size, int32_t index) {
    for (int i = 0; i < size; ++i)
        if (slots[i] == index) return i;
    return -1;
}

// Writes the pipes owned by scope with their places in table.
BOOL WritePipesOf(uint32_t scope, int32_t* table) {
    g_readScopeTable = table;
    return ShowFileWritePipesOf(scope);
}

// Reads a pipe list owned by scope into table, placing and re-linking it.
BOOL ReadPipesInto(uint32_t scope, int32_t* table) {
    int32_t count;
    if (!g_showIn.GetI32(&count)) return FALSE;
    if (count < 0 || count > PIPE_LIVE_MAX) return Bad();
    g_readScopeTable = table;
    // Both lists belong to this pipe list alone. g_pipeIndexMap is not reset here, so its entries
    // carry over from one list to the next within a load.
    g_scopePending.count = 0;
    g_pipesRead.count = 0;
    g_newPipeScope = scope;
    BOOL ok = TRUE;
    // Only FALSE ends the list; SHOW_SKIPPED counts as read, so an unknown pipe type does not cost
    // the pipes after it.
    for (int i = 0; i < count && ok; ++i) ok = ShowFileReadPipe() != FALSE;
    // Placing and linking also run after a failure, so the pipes read up to then get their table
    // entries.
    ShowFileApplyPendingRefs(table, PIPE_TABLE_SIZE);
    ShowFileRelinkPipesRead();
    return ok;
}

// An effect read into a list: placed at its saved slot when that is free, else in the first
// free one (none once the table is full).
void PlaceEffect(int32_t* slots, int size, int32_t index, int32_t slot) {
    if (slot >= 0 && slot < size && slots[slot] == -1) {
        slots[slot] = index;
        return;
    }
    for (int i = 0; i < size; ++i)
        if (slots[i] == -1) {
            slots[i] = index;
            return;
        }
}

// Reads one effect inside a list. Its pipes that were listed in the list's pipe table come
// back at their places; those that were in none stay in none.
BOOL ReadListedEffect(int32_t* pipeTable, int* index, int32_t* slot) {
    g_readScopeTable = pipeTable;
    // Cleared before and after, so references left pending by one record are not placed for
    // another.
    g_scopePending.count = 0;
    const BOOL result = ShowFileReadEffect(FALSE, index, slot);
    g_scopePending.count = 0;
    return result;
}

BOOL ReadSavedList(int32_t* count, int32_t* current, int limit) {
    if (!g_showIn.GetI32(count) || !g_showIn.GetI32(current)) return FALSE;
    // Checked before the count is used: it bounds the loop here and the items the callers append.
    // The current position is not checked; the callers bring it into range.
    if (*count < 0 || *count > limit) return Bad();
    for (int i = 0; i < *count; ++i) {
        int32_t ignored;  // indices of the saving session: no meaning here
        if (!g_showIn.GetI32(&ignored)) return FALSE;
    }
    return TRUE;
}

// Every crossfader widget's mirror and the master mirror point at value (null: nowhere).
void MirrorCrossfaderTo(float* value) {
    g_masterFaderMirror = value;
    // The widgets belonging to the crossfader are recognised by the address of their value.
    for (int i = 0; i < g_guiCount.faders; ++i)
        if (g_guiFaders[i].value == &g_crossfade) g_guiFaders[i].mirror = value;
}

}  // namespace

void ShowMasterFaderUnbind() { MirrorCrossfaderTo(nullptr); }

namespace {

bool Inside(const float* f, const void* block, size_t bytes) {
    const auto* a = static_cast<const uint8_t*>(block);
    const auto* b = reinterpret_cast<const uint8_t*>(f);
    // The range is half open: the first byte behind the block is outside. A null block or pointer
    // matches nothing.
    return block && f && b >= a && b < a + bytes;
}

bool InRecord(const float* f, const ParamRecord* r) {
    if (Inside(f, r, sizeof(ParamRecord))) return true;
    // A record's file slots hold values in a block of their own, outside the record, so that is
    // searched as well.
    return r && r->fileSlots && Inside(f, r->fileSlots->versionHead, sizeof(FileVersionBlock));
}

bool InEffect(const float* f, const EffectInstance& e) {
    if (!f) return false;
    for (const ParamRecord* r : e.params)
        if (InRecord(f, r)) return true;
    if (!e.versions) return false;
    if (Inside(f, e.versions, sizeof(VersionBlock))) return true;
    const EffectType* t = EffectTypeGet(e.type);
    // The arrays carry no length; the effect type gives it. Without a known type the length is 0
    // and no address matches.
    const size_t values = t && t->valueCount > 0 ? static_cast<size_t>(t->valueCount) : 0;
    for (const float* a : e.versions->arrays)
        if (Inside(f, a, values * sizeof(float))) return true;
    return false;
}

// Fader page entries whose pointers go into what is freed let go of them.
template <class Into>
void FaderEntriesLetGo(Into into) {
    for (int line = 0; line < LINE_COUNT; ++line)
        for (int s = 0; s < FADER_PAGE_SLOTS; ++s) {
            FaderEntry& e = g_faderPages[line].entries[s];
            if (!e.value) continue;
            // Without its value an entry has no use and is cleared whole; when only the mirror
            // goes, the entry stays and keeps its value.
            if (into(e.value)) FaderEntryClear(line, s);
            else if (into(e.mirror)) e.mirror = nullptr;
        }
}

// Has to run while g_effects still holds the effect's record pointers, as the address ranges are
// taken from them.
void EffectFreed(int index) {
    const EffectInstance& e = g_effects[index];
    FaderEntriesLetGo([&e](const float* f) { return InEffect(f, e); });
}

bool InPipe(const float* f, const PipeInstance& p) {
    if (!f) return false;
    for (const ParamRecord* r : p.params)
        if (InRecord(f, r)) return true;
    for (const ParamRecord* r : p.outputs)
        if (InRecord(f, r)) return true;
    return false;
}

// A pipe is freed: the crossfader's mirror and fader page entries that point into it let go.
void PipeFreed(int index) {
    const PipeInstance& p = g_pipes[index];
    // One test is enough for the widgets too, since MirrorCrossfaderTo sets them and the master
    // mirror to the same address.
    if (InPipe(g_masterFaderMirror, p)) MirrorCrossfaderTo(nullptr);
    FaderEntriesLetGo([&p](const float* f) { return InPipe(f, p); });
}

// The comma expression installs both watches during static initialisation; the constant exists
// only to run it.
const bool g_freeWatchesInstalled = (g_pipeFreeWatch = PipeFreed, g_effectFreeWatch = EffectFreed, true);

}  // namespace

BOOL ShowMasterFaderBind() {
    const uint32_t scope = ScopeLine(LINE_MIX);
    for (int i = 0; i < g_pipeCount; ++i) {
        PipeInstance& p = g_pipes[g_pipeOrder[i]];
        // The first live pipe of the mix line in g_pipeOrder with the marker anywhere in its name
        // is taken; one without a first parameter is passed over, as there would be nothing to
        // point at.
        if (p.type < 0 || p.scope != scope || !std::strstr(p.name, "!FADER!") || !p.params[0]) continue;
        // The crossfader's present position wins over the value stored in the file; a NaN or
        // infinity becomes 0.
        const float now = std::isfinite(g_crossfade) ? g_crossfade : 0.0f;
        p.params[0]->base[0] = p.params[0]->current[0] = now;
        MirrorCrossfaderTo(&p.params[0]->base[0]);
        return TRUE;
    }
    // The mix line read has none: the hidden pipe is made again, so the crossfader always
    // drives one.
    MirrorCrossfaderTo(nullptr);
    if (PipeAddMasterFader() != 1) return FALSE;
    if (g_masterFaderMirror) *g_masterFaderMirror = std::isfinite(g_crossfade) ? g_crossfade : 0.0f;
    // Spreads the address now in g_masterFaderMirror to the crossfader widgets, which were set to
    // null above.
    MirrorCrossfaderTo(g_masterFaderMirror);
    return TRUE;
}

BOOL ShowFileWriteGroup(int group) {
    if (group < 0 || group >= GROUP_COUNT) return FALSE;
    const EffectGroup& g = g_groups[group];
    ShowWriter& w = g_showOut;
    // Kept because WritePipesOf replaces the table and does not put it back.
    int32_t* const outer = g_readScopeTable;
    BOOL ok = WritePipesOf(ScopeGroup(group), GroupTable(group));
    w.PutI32(g.count);
    w.PutI32(g.current);
    // The indices mean nothing to a later session and ReadSavedList skips them, but they must be
    // written to keep the layout.
    for (int k = 0; k < g.count; ++k) w.PutI32(g.items[k]);
    for (int k = 0; k < g.count && ok; ++k)
        ok = ShowFileWriteEffect(g.items[k], SlotOf(g_groupSlots[group], GROUP_ITEMS, g.items[k]));
    g_readScopeTable = outer;
    return ok;
}

BOOL ShowFileReadGroup(int group) {
    if (group < 0 || group >= GROUP_COUNT) return FALSE;
    EffectGroup& g = g_groups[group];
    // Within a line this is the line's own scope. Putting it back at the end makes the pipes read
    // after the group belong to the line again.
    const uint32_t savedScope = g_newPipeScope;
    BOOL ok = ReadPipesInto(ScopeGroup(group), GroupTable(group));
    int32_t count = 0, current = 0;
    if (ok) ok = ReadSavedList(&count, &current, GROUP_ITEMS);
    if (ok) GroupInitName(group);
    for (int k = 0; k < count && ok; ++k) {
        int index;
        int32_t slot;
        // Only TRUE goes on: an effect of unknown type ends the group with FALSE, while
        // ShowFileReadLine steps over one.
        ok = ReadListedEffect(GroupTable(group), &index, &slot) == TRUE ? TRUE : FALSE;
        if (!ok) break;
        g.items[g.count++] = index;
        PlaceEffect(g_groupSlots[group], GROUP_ITEMS, index, slot);
    }
    // A position outside the effects really read, as after a failure, falls back to 0.
    g.current = current >= 0 && current < g.count ? current : 0;
    g_readScopeTable = nullptr;
    g_newPipeScope = savedScope;
    return ok;
}

namespace {

BOOL WriteLineBody(int line) {
    const EffectLine& l = g_lines[line];
    ShowWriter& w = g_showOut;
    // Reserved word; the reader takes it and ignores its value.
    w.PutI32(0);
    if (!WritePipesOf(ScopeLine(line), LineTable(line))) return FALSE;
    w.PutI32(l.count);
    w.PutI32(l.current);
    for (int k = 0; k < l.count; ++k) w.PutI32(l.items[k]);
    for (int g = 0; g < GROUPS_PER_LINE; ++g) {
        const int group = line * GROUPS_PER_LINE + g;
        // The count stands ahead of every group, so an empty one is just a 0 and has no body. A
        // filled one repeats it in its own list.
        w.PutI32(g_groups[group].count);
        if (g_groups[group].count > 0 && !ShowFileWriteGroup(group)) return FALSE;
    }
    for (int k = 0; k < l.count; ++k) {
        const int32_t item = l.items[k];
        if (item >= 0) {
            g_readScopeTable = LineTable(line);
            // The 0 announces an effect. A negative word in this place is a group reference,
            // ~group, and the reader refuses a positive one.
            w.PutI32(0);
            if (!ShowFileWriteEffect(item, SlotOf(g_lineSlots[line], LINE_ITEMS, item))) return FALSE;
        } else {
            w.PutI32(item);
        }
    }
    return TRUE;
}

}  // namespace

BOOL ShowFileWriteLine(int line) {
    if (line < 0 || line >= LINE_COUNT) return FALSE;
    const BOOL ok = WriteLineBody(line);
    g_readScopeTable = nullptr;
    return ok;
}

BOOL ShowFileReadLine(int line) {
    if (line < 0 || line >= LINE_COUNT) return FALSE;
    if (line == LINE_MIX) ShowMasterFaderUnbind();  // its pipe is freed with the line
    // The old content goes before anything is read, so a damaged body leaves the line with only
    // what was read up to the damage.
    LineFree(line);
    EffectLine& l = g_lines[line];
    const uint32_t savedScope = g_newPipeScope;
    int32_t reserved;
    BOOL ok = g_showIn.GetI32(&reserved);
    if (ok) ok = ReadPipesInto(ScopeLine(line), LineTable(line));
    int32_t count = 0, current = 0;
    if (ok) ok = ReadSavedList(&count, &current, LINE_ITEMS);
    for (int g = 0; g < GROUPS_PER_LINE && ok; ++g) {
        const int group = line * GROUPS_PER_LINE + g;
        int32_t effects;
        ok = g_showIn.GetI32(&effects);
        // Here the count only tells whether a group body follows; ShowFileReadGroup reads the
        // count it works with itself.
        if (ok && (effects < 0 || effects > GROUP_ITEMS)) ok = Bad();
        if (ok && effects > 0) ok = ShowFileReadGroup(group);
    }
    int32_t newCurrent = 0;
    for (int k = 0; k < count && ok; ++k) {
        int32_t v;
        if (!(ok = g_showIn.GetI32(&v))) break;
        // The position is counted in the new list, as skipped effects shift it. With saved current
        // 2 and item 1 skipped, one item is in the list by then, so the new current is 1.
        if (k == current) newCurrent = l.count;
        if (v > 0) {
            ok = Bad();  // neither an effect announcement nor a group reference
        } else if (v < 0) {
            const int g = (~v) % GROUPS_PER_LINE;
            l.items[l.count++] = ~(line * GROUPS_PER_LINE + g);
        } else {
            int index;
            int32_t slot;
            const BOOL result = ReadListedEffect(LineTable(line), &index, &slot);
            if (result == TRUE) {
                l.items[l.count++] = index;
                PlaceEffect(g_lineSlots[line], LINE_ITEMS, index, slot);
            } else if (result != SHOW_SKIPPED) {
                ok = FALSE;
            }
        }
    }
    // If the current item was skipped and nothing followed it, newCurrent equals the count and 0
    // is used.
    l.current = newCurrent >= 0 && newCurrent < l.count ? newCurrent : 0;
    g_readScopeTable = nullptr;
    g_newPipeScope = savedScope;
    // Also runs after a failed read, because the crossfader was unbound at the start and needs a
    // pipe to drive again.
    if (line == LINE_MIX && !ShowMasterFaderBind()) ok = FALSE;
    return ok;
}
