/*
 * Stores the fader page of one line and builds it again on load. An entry goes out as fourteen
 * words and a label, without its pointers, and comes back through g_faderTemplate and FaderAdd,
 * which picks the slot. Its user word is then worked out from its parameter reference, after that
 * reference has been moved to the line being read. The effects and pipes of the line must
 * therefore be loaded before its faders.
 */
#include "show/show_faders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "gui/later_steps.h"
#include "engine/param_ref.h"
#include "gui/fader_pages.h"
#include "gui/pages.h"
#include "runtime/errors.h"
#include "show/show_header.h"

namespace {

BOOL Bad() {
    g_sysError = FILEREAD;
    return FALSE;
}

// A stored NaN or infinity becomes 0, so the max and clamp on positions below work with ordinary
// numbers.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Reads the words in the order ShowFileWriteFaders puts them. After a failed read the later fields
// are unset, so the caller must not use them.
BOOL GetEntry(FaderEntryFile* f) {
    ShowReader& r = g_showIn;
    return r.GetI32(&f->control) && r.GetF32(&f->x1) && r.GetF32(&f->y1) && r.GetF32(&f->x2) && r.GetF32(&f->y2) &&
           r.GetI32(reinterpret_cast<int32_t*>(&f->valueWord)) && r.GetF32(&f->def) && r.GetI32(&f->steps) &&
           r.GetI32(reinterpret_cast<int32_t*>(&f->mirrorWord)) && r.GetI32(reinterpret_cast<int32_t*>(&f->callback)) &&
           r.GetF32(&f->lastDrawn) && r.GetI32(reinterpret_cast<int32_t*>(&f->user)) &&
           r.GetI32(reinterpret_cast<int32_t*>(&f->spare)) && r.GetI32(reinterpret_cast<int32_t*>(&f->ref));
}

// A reference as the line being read sees it.
uint32_t Rebase(uint32_t ref, int line) {
    // Bits 14-23 move down to 9-18 and bits 8-12 to 4-8, while the low four and top eight bits
    // stay: 0x0000C203 becomes 0x623.
    if (ShowSubVersions.faders == -3) {
        // The older packing of the object and slot fields.
        ref = ((((ref >> 1) & 0x7FE000u) | (ref & 0x1F00u)) >> 4) | (ref & 0xFu) | (ref & ~0xFFFFFFu);
    }
    if ((ref & PARAMREF_NONE) == PARAMREF_NONE) return ref;
    ParamRefFields f = ParamRefUnpack(ref);
    if (f.line != 0) f.line = static_cast<uint32_t>(line + 1);
    if (f.field == REF_FIELD_COMPONENT2) f.field = 1;
    return ParamRefPack(f);
}

// The user data of an entry's callback, made from its reference alone: a stored word would
// be an offset into a version array that nothing checks. The rotation callback of an
// effect takes the parameter's first word in the version array, that of a pipe the number
// of six-component parameters before it; the others take none.
uint32_t DerivedUser(const GuiFader& e) {
    if (!e.callback) return 0;
    const ParamRefFields f = ParamRefUnpack(e.ref);
    if (f.slot >= SLOT_MAP_SIZE) return 0;
    if (f.pipe) {
        if (e.callback != ParmPanelRotateCb3 || f.object > 255) return 0;
        const int index = g_pipeScopeLists[(e.ref >> 24) & 31][f.object];
        if (index < 0 || index >= PIPE_TABLE_SIZE || g_pipes[index].type < 0) return 0;
        const PipeType* t = PipeTypeGet(g_pipes[index].type);
        const int pos = g_pipeSlotPos[g_pipes[index].type][f.slot];
        return t && pos >= 0 && pos < PIPE_TYPE_PARAM_MAX && t->sixIndex[pos] > 0 ? static_cast<uint32_t>(t->sixIndex[pos])
                                                                                   : 0;
    }
    if (e.callback != ParmPanelRotateCb && e.callback != VersionCopyValueToAll) return 0;
    if (f.line < 1 || f.line > 3 || f.object >= 32 || f.group > 6) return 0;
    const int32_t* row = f.group == 0 ? g_lineSlots[f.line - 1] : g_groupSlots[(f.line - 1) * 6 + f.group - 1];
    const int index = row[f.object];
    if (!EffectIsLive(index)) return 0;
    const EffectType* t = EffectTypeGet(g_effects[index].type);
    const int pos = g_effectSlotPos[g_effects[index].type][f.slot];
    if (!t || pos < 0 || pos >= t->paramCount || pos >= EFFECT_TYPE_PARAM_MAX) return 0;
    return static_cast<uint32_t>(std::max(0, t->valueOffset[pos]));
}

}  // namespace

BOOL ShowFileWriteFaders(int line) {
    if (line < 0 || line >= LINE_COUNT) return FALSE;
    const FaderPage& p = g_faderPages[line];
    ShowWriter& w = g_showOut;
    const size_t lengthAt = w.Pos();
    // Holds the place of the record length, which PatchLength fills in once the end is known.
    w.PutI32(0);
    int32_t count = 0;
    // Must use the same test as the loop below, or the reader would expect a wrong number of
    // entries.
    for (const FaderEntry& e : p.entries)
        if (e.value) ++count;
    w.PutI32(count);
    for (int s = 0; s < FADER_PAGE_SLOTS; ++s) {
        const FaderEntry& e = p.entries[s];
        if (!e.value) continue;
        w.PutI32(e.control);
        w.PutF32(e.x1);
        w.PutF32(e.y1);
        w.PutF32(e.x2);
        w.PutF32(e.y2);
        w.PutI32(0);
        w.PutF32(e.def);
        w.PutI32(e.steps);
        w.PutI32(0);
        w.PutI32(static_cast<int32_t>(GuiCallbackIndexOf(e.callback)));
        w.PutF32(e.lastDrawn);
        w.PutI32(static_cast<int32_t>(e.user));
        w.PutI32(static_cast<int32_t>(e.spare));
        w.PutI32(static_cast<int32_t>(e.ref));
        w.PutString(p.labels[s]);
    }
    w.PatchLength(lengthAt);
    return TRUE;
}

BOOL ShowFileReadFaders(int line) {
    if (line < 0 || line >= LINE_COUNT) return FALSE;
    ShowReader& r = g_showIn;
    if (ShowSubVersions.faders < -4) {
        int32_t length;
        if (!r.GetI32(&length)) return FALSE;
        if (length < 0 || static_cast<size_t>(length) > r.Left()) return Bad();
    }
    int32_t count;
    if (!r.GetI32(&count)) return FALSE;
    // Checked before the reset, so a bad count leaves the line's present page as it was.
    if (count < 0 || count > FADER_PAGE_LIVE_MAX) return Bad();
    FaderPageReset(line);
    FaderPage& p = g_faderPages[line];
    // g_faderTemplate will point at a local entry, so the loop must not return from inside; both
    // globals are put back after it.
    GuiFader* const savedTemplate = g_faderTemplate;
    const int32_t savedLine = g_curLineIndex;
    g_curLineIndex = line;
    float bottom = 15;
    BOOL ok = TRUE;
    for (int i = 0; i < count && ok; ++i) {
        FaderEntryFile f;
        if (!(ok = GetEntry(&f))) break;
        GuiFader entry = {};
        entry.control = f.control;
        entry.x1 = Finite(f.x1), entry.y1 = Finite(f.y1), entry.x2 = Finite(f.x2), entry.y2 = Finite(f.y2);
        entry.def = Finite(f.def);
        entry.steps = std::clamp(f.steps, -1, FADER_STEPS_MAX);
        entry.callback = GuiCallbackFromIndex(f.callback);
        entry.lastDrawn = Finite(f.lastDrawn);
        entry.user = 0;  // made again from the reference once the entry is added
        entry.spare = f.spare;
        entry.ref = Rebase(f.ref, line);
        bottom = std::max(bottom, std::clamp(std::trunc(entry.y2), -1e6f, 1e6f));
        // The slot taken is found by comparison: free before FaderAdd, with a value after it. If
        // there is none, the entry was dropped.
        bool wasFree[FADER_PAGE_SLOTS];
        for (int s = 0; s < FADER_PAGE_SLOTS; ++s) wasFree[s] = !p.entries[s].value;
        g_faderTemplate = &entry;
        FaderAdd(0);
        int taken = -1;
        for (int s = 0; s < FADER_PAGE_SLOTS && taken < 0; ++s)
            if (wasFree[s] && p.entries[s].value) taken = s;
        if (taken >= 0) p.entries[taken].user = DerivedUser(p.entries[taken]);
        // A dropped entry's label is still read, into scratch, to bring the reader to the next
        // entry.
        char scratch[FADER_LABEL_SIZE];
        ok = r.GetString(taken >= 0 ? p.labels[taken] : scratch, FADER_LABEL_SIZE);
    }
    g_faderTemplate = savedTemplate;
    g_curLineIndex = savedLine;
    // The next fader goes 5 below the lowest one: a y2 of 140.7 gives 145, and an empty page gives
    // 25.
    p.nextY = std::max(bottom + 5, 25.0f);
    return ok;
}
