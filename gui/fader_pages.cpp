// Fader pages (see fader_pages.h). Every value pointer of an entry is derived from its own
// reference, never taken from the record it was copied from: show files fill templates
// from disk.
#include "gui/fader_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/display.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"

// Keeps copies of editor faders for three lines and turns one line's copies back into working
// controls on request. FaderAdd copies the template into a free slot, Derive replaces the copied
// pointers from the reference, and FaderPageBuild creates the controls in slot order. That order
// is the only tie from a control back to its entry, so entries changed after a build need another
// build before TemplateSlot can be relied on. A null value marks a free slot, and count has to
// follow each change of that pointer. During a move the value waits in s_picked between
// FaderPickUp and PickedUpFaderDrop.
FaderPage g_faderPages[3] = {};
GuiFader* g_faderTemplate = nullptr;
int g_faderPageFirstFader = -1;
int g_pickedUpFader = -1;

namespace {

constexpr uint32_t REF_OWNER_BITS = 0x3F000000u;  // line, group and pipe bits
constexpr uint32_t REF_LINE_BITS = 3u << 24, REF_GROUP_BITS = 7u << 26;
constexpr uint32_t FIELD_WRAP = 11;
const char* const kFieldChars = "123456V";

// The entry being moved. Its slot keeps the rectangle, reference, mirror and callback, so the
// value pointer is the one thing that has to be held here until the drop.
struct PickUp {
    int line = -1, slot = -1;
    float* value = nullptr;
} s_picked;

int CurrentLine() { return std::clamp<int>(g_curLineIndex, 0, LINE_COUNT - 1); }

// What a reference names: its owner's name, the parameter's name and record.
struct RefTarget {
    const char* owner = nullptr;
    const char* param = nullptr;
    ParamRecord* record = nullptr;
};

// Goes from reference to owner to parameter record and checks each index before using it. The
// contents of out may be used only after a true return.
bool FindTarget(uint32_t ref, RefTarget* out) {
    const ParamRefFields f = ParamRefUnpack(ref);
    if (f.pipe) {
        if (f.object > 255) return false;
        // For a pipe the five bits that otherwise hold line and group are read together as one
        // number, which picks the scope list.
        const int index = g_pipeScopeLists[(ref >> 24) & 31][f.object];
        if (!PipeIsLive(index)) return false;
        PipeInstance& p = g_pipes[index];
        const PipeType* t = PipeTypeGet(p.type);
        if (!t) return false;
        // The slot in a reference is not the parameter's position. The table of the type
        // translates it, and a negative position is refused.
        const int pos = g_pipeSlotPos[p.type][f.slot];
        if (pos < 0 || pos >= std::min(t->paramCount, PIPE_PARAM_MAX)) return false;
        *out = RefTarget{p.name, t->paramNames[pos], p.params[pos]};
        return out->record != nullptr;
    }
    if (f.line == 0 || f.object > 31 || f.group > 6) return false;
    const int32_t* row = f.group == 0 ? g_lineSlots[f.line - 1] : g_groupSlots[(f.line - 1) * 6 + f.group - 1];
    const int index = row[f.object];
    if (!EffectIsLive(index)) return false;
    EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    if (!t) return false;
    const int pos = g_effectSlotPos[e.type][f.slot];
    if (pos < 0 || pos >= t->paramCount || !e.params[pos]) return false;
    *out = RefTarget{e.name, t->paramNames[pos], e.params[pos]};
    return true;
}

void Label(char* out, const RefTarget& t, uint32_t ref) {
    const ParamRefFields f = ParamRefUnpack(ref);
    char owner[10];
    // Nine characters of the owner's name are the limit that lets the longest label fit: 9 + 9 for
    // "VerzioPoz" + 1 for the digit + the final zero is exactly FADER_LABEL_SIZE, 20.
    std::snprintf(owner, sizeof owner, "%.9s", t.owner ? t.owner : "");
    if (f.version || f.fileVersion) {
        switch (f.field) {
            // The literal is split because a hex escape takes in all the hex digits that follow,
            // and "d" is one of them.
            case 9: std::snprintf(out, FADER_LABEL_SIZE, "%sVerzioM\xA2" "d", owner); break;
            case 8: std::snprintf(out, FADER_LABEL_SIZE, "%sVerzioSel", owner); break;
            case 7: std::snprintf(out, FADER_LABEL_SIZE, "%sVerzioVol", owner); break;
            default: {
                const char c = f.field == 0 ? '1' : (f.field < 7 ? kFieldChars[f.field] : '?');
                std::snprintf(out, FADER_LABEL_SIZE, "%sVerzioPoz%c", owner, c);
                break;
            }
        }
        return;
    }
    // Brings the special fields back to a component number: field 10 gives 1 and so the character
    // 2, field 12 gives 2 and so 3, field 15 gives 5 and so 6.
    const uint32_t component = f.field >= FIELD_WRAP ? f.field - 10 : (f.field == 10 ? 1 : f.field);
    const char c = component < 7 ? kFieldChars[component] : '?';
    std::snprintf(out, FADER_LABEL_SIZE, "%s%.8s%c", owner, t.param ? t.param : "", c);
}

// The display's height in pixels decides when a column is full.
void Advance(FaderPage& p) {
    const float height = g_renderHeight > 0 ? static_cast<float>(g_renderHeight) : GUI_HEIGHT;
    if (p.nextY + FADER_ENTRY_H <= height) {
        p.nextY += FADER_ROW_STEP;
    } else {
        p.nextY = FADER_FIRST_Y;
        p.nextX += FADER_COLUMN_STEP;
    }
}

// Does nothing on a slot that is already free, so count cannot be lowered twice for one entry.
// Rectangle and reference stay behind in the slot.
void Free(FaderPage& p, FaderEntry& e) {
    if (!e.value) return;
    e.value = nullptr;
    e.mirror = nullptr;
    e.callback = nullptr;
    p.count = std::max(0, p.count - 1);
}

// The slot of the k-th live entry, -1 none.
int LiveSlot(const FaderPage& p, int k) {
    // The short circuit lowers k on live slots only. With slots 0, 2 and 3 live, k = 1 returns
    // slot 2.
    for (int s = 0; s < FADER_PAGE_SLOTS; s++)
        if (p.entries[s].value && k-- == 0) return s;
    return -1;
}

// The template's place on the current page, -1 when it is none of the page's faders.
int TemplateSlot() {
    if (!g_faderTemplate || g_faderPageFirstFader < 0) return -1;
    // The template points into the control table, so its distance from the table's start is its
    // fader index. Less the page's first fader, that is the entry's rank among the live slots.
    const int index = static_cast<int>(g_faderTemplate - g_guiFaders);
    if (index < g_faderPageFirstFader || index >= g_guiCount.faders) return -1;
    if (g_faderTemplate->value == &g_crossfade) return -1;  // the master's crossfader stays
    return LiveSlot(g_faderPages[CurrentLine()], index - g_faderPageFirstFader);
}

// Re-derives the entry's pointers from its reference; false when it names nothing.
bool Derive(FaderEntry& e, uint32_t place, char* label) {
    // On failure the entry is left with a null value but count is not touched: the caller knows
    // whether the entry had been counted yet.
    const ParamRefFields f = ParamRefUnpack(e.ref);
    // Mirror and callback are remembered before the pointers are cleared. The copied addresses are
    // not reused, only the fact that there was a mirror and which callback it was.
    const bool hadMirror = e.mirror != nullptr;
    GuiCallback callback = e.callback;
    e.value = nullptr;
    e.mirror = nullptr;
    e.callback = nullptr;
    if (!f.pipe && f.line == 0) {
        // Group bits only: a global value that only the live editor can point at.
        return false;
    }
    RefTarget t;
    if (!FindTarget(e.ref, &t)) return false;
    uint32_t ref = e.ref;
    if (!f.version && !f.fileVersion) {
        // Field 1 of a two-component parameter is stored as field 10 from here on, which makes
        // FaderPageBuild add the pad button. The label does not change, since both fields give the
        // character 2.
        if (f.field == 1 && t.record->dims == 2) ref = (ref & ~15u) | 10;  // the page offers the pad
        if (f.field >= FIELD_WRAP) {
            // A wrapping field edits component field - 10; the rotation callbacks keep the
            // vector (only a callback of the table survives a copy).
            e.value = ParamRefResolve((ref & ~15u) | (f.field - 10), 0);
            // The mirror is resolved with the full wrapping field, the value with the component
            // field: for field 13 the value comes from field 3 and the mirror from field 13.
            if (hadMirror) e.mirror = ParamRefResolve(ref, 0);
            if (GuiCallbackIndexOf(callback) != 0) e.callback = callback;
        } else {
            e.value = ParamRefResolve(ref, 0);
        }
    } else {
        e.value = ParamRefResolve(ref, 0);
    }
    if (!e.value) return false;
    e.ref = ref;
    if (place) Label(label, t, ref);
    return true;
}

}  // namespace

void FaderPageReset(int line) {
    if (line < 0 || line > 2) return;
    FaderPage& p = g_faderPages[line];
    p.count = 0;
    for (FaderEntry& e : p.entries) e = FaderEntry{};
    p.nextX = FADER_FIRST_X;
    p.nextY = FADER_FIRST_Y;
}

BOOL GuiFaderPagesReset() {
    for (int n = 0; n < 3; n++) FaderPageReset(n);
    // A move under way is dropped too, or the next drop would put an old pointer into a page that
    // has just been emptied.
    s_picked = PickUp{};
    g_pickedUpFader = -1;
    return TRUE;
}

void FaderEntryClear(int line, int slot) {
    if (line < 0 || line > 2 || slot < 0 || slot >= FADER_PAGE_SLOTS) return;
    Free(g_faderPages[line], g_faderPages[line].entries[slot]);
}

BOOL FaderAdd(uint32_t place) {
    const GuiFader* tmpl = g_faderTemplate;
    if (!tmpl) return TRUE;
    const uint32_t ref = tmpl->ref;
    FaderPage& p = g_faderPages[CurrentLine()];
    // Refuses references with both top bits set, those with no owner bits and a page that already
    // has 127 live entries. The refusal is silent, as the function returns TRUE in any case.
    if ((ref & 0xC0000000u) == 0xC0000000u || !(ref & REF_OWNER_BITS) || p.count >= FADER_PAGE_LIVE_MAX) return TRUE;
    int slot = 0;
    while (slot < p.count && p.entries[slot].value) slot++;
    if (slot >= FADER_PAGE_SLOTS) return TRUE;
    FaderEntry& e = p.entries[slot];
    // This copies the template's pointers as well. They must not stay: the branches below derive
    // them again, keep the editor's value on purpose or clear it.
    e = *tmpl;
    if (place) {
        e.x1 = p.nextX, e.x2 = p.nextX + FADER_ENTRY_W;
        e.y1 = p.nextY, e.y2 = p.nextY + FADER_ENTRY_H;
    }
    // With place 0 such a value goes to Derive, which refuses it, because a pointer that came with
    // a show file's record means nothing in this run.
    const bool global = !(ref & PARAMREF_PIPE) && !(ref & REF_LINE_BITS) && (ref & REF_GROUP_BITS);
    if (global && place && tmpl->value) {
        // A value of the live editor without a line: the editor's own pointer, labelled "Static".
        e.mirror = nullptr;
        e.callback = nullptr;
        std::snprintf(p.labels[slot], FADER_LABEL_SIZE, "Static");
        p.count++;
    } else if (Derive(e, place, p.labels[slot])) {
        p.count++;
    } else {
        e.value = nullptr;  // names nothing: the slot stays free
    }
    Advance(p);
    return TRUE;
}

BOOL FaderPageBuild(int line) {
    if (line < 0 || line > 2) return TRUE;
    GuiPanelCutBack();  // the page sits above the panel base
    FaderPage& p = g_faderPages[line];
    // Noted before the first fader is added. TemplateSlot counts from here, so exactly one fader
    // may be added for each live entry, in slot order.
    g_faderPageFirstFader = g_guiCount.faders;
    for (int s = 0; s < FADER_PAGE_SLOTS; s++) {
        FaderEntry& e = p.entries[s];
        if (!e.value) continue;
        const int fader = g_guiCount.faders;
        if (!GuiAddFader(e.x1, e.y1, e.x2, e.y2, e.value, e.def, e.steps, e.mirror, e.callback, e.user, e.ref))
            return FALSE;
        const uint32_t field = e.ref & 15;
        if (!GuiAddButton(e.x2 + 5, e.y1, e.x2 + 20, e.y2, "X", field < FIELD_WRAP ? GuiFaderResetCb : GuiFaderZero3Cb,
                          static_cast<uint32_t>(fader), e.ref))
            return FALSE;
        if (field == 10 || field == 15) {
            // The button count is read before the button is added, so it is that button's own
            // index. Button 30 for fader 12 gives 30 << 16 | 12 = 1966092.
            const uint32_t user = static_cast<uint32_t>(g_guiCount.buttons) << 16 | static_cast<uint32_t>(fader);
            const bool pad = field == 10;
            if (!GuiAddButton(e.x2 + 25, e.y1, e.x2 + 40, e.y2, pad ? "2" : "6",
                              pad ? GuiPadOpenFader : GuiTrackballOpenFader, user,
                              pad ? e.ref & ~15u : (e.ref & ~15u) | 13))
                return FALSE;
        }
        // A label kept with place 0 was not written by Label, so its last byte is forced to zero
        // before the edit takes the text.
        p.labels[s][FADER_LABEL_SIZE - 1] = 0;
        // The label edit starts 20 characters and 5 units left of the fader. FADER_FIRST_X leaves
        // just that much room, so the first column's labels start at x = 0.
        if (!GuiAddEdit(e.x1 - 20 * g_charW - 5, e.y1, p.labels[s], FADER_LABEL_SIZE, 20, 1, nullptr, 0, 0))
            return FALSE;
    }
    g_redrawAll = 1;
    return TRUE;
}

BOOL FaderDelete(uint32_t) {
    const int slot = TemplateSlot();
    if (slot < 0) return TRUE;
    const int line = CurrentLine();
    Free(g_faderPages[line], g_faderPages[line].entries[slot]);
    // The build below writes the fader records anew, so the template would point at some other
    // control.
    g_faderTemplate = nullptr;
    ParmPanelRelease();
    return FaderPageBuild(line);
}

BOOL FaderPickUp(uint32_t) {
    const int slot = TemplateSlot();
    if (slot < 0) return TRUE;
    const int line = CurrentLine();
    FaderEntry& e = g_faderPages[line].entries[slot];
    s_picked = PickUp{line, slot, e.value};
    // Only the value is cleared, not the whole entry as in FaderEntryClear, so that the drop can
    // restore the rest. Until then FaderAdd sees the slot as free.
    e.value = nullptr;
    g_faderPages[line].count--;
    g_pickedUpFader = slot;
    g_faderTemplate = nullptr;
    return FaderPageBuild(line);
}

BOOL PickedUpFaderDrop() {
    // The state is copied and cleared first, so the move is over whichever way the function
    // returns.
    const PickUp picked = s_picked;
    s_picked = PickUp{};
    g_pickedUpFader = -1;
    if (picked.line < 0 || picked.slot < 0 || !picked.value) return TRUE;
    FaderPage& p = g_faderPages[picked.line];
    FaderEntry& e = p.entries[picked.slot];
    if (e.value) return TRUE;  // the slot was taken meanwhile
    if (g_panelMode == 11) {
        const float w = e.x2 - e.x1, h = e.y2 - e.y1;
        // The offset puts the left edge of the label, not of the fader, at the pointer. Width and
        // height are kept from the old rectangle.
        e.x1 = g_mouseX + 20 * g_charW + 5;
        e.y1 = g_mouseY;
        e.x2 = e.x1 + w;
        e.y2 = e.y1 + h;
    }
    // Dropped elsewhere, the entry goes back where it was rather than being lost.
    e.value = picked.value;
    p.count++;
    return g_panelMode == 11 && picked.line == CurrentLine() ? FaderPageBuild(picked.line) : TRUE;
}

BOOL PickedUpFaderDraw() {
    if (s_picked.line < 0 || s_picked.slot < 0) return TRUE;
    const FaderEntry& e = g_faderPages[s_picked.line].entries[s_picked.slot];
    const float x = g_mouseX, y = g_mouseY, w = e.x2 - e.x1, h = e.y2 - e.y1;
    return GuiDrawRect(x, y, x + w, y + h, 0xFF0000, 1.0f);
}

// The mask chooses how much of the reference has to match: with ~15u all fields of one parameter
// go at once. Works on the current line's page and leaves the building to the caller.
void FaderRemoveByRef(uint32_t ref, uint32_t mask) {
    FaderPage& p = g_faderPages[CurrentLine()];
    for (FaderEntry& e : p.entries)
        if (e.value && (e.ref & mask) == (ref & mask)) Free(p, e);
}

void FaderRemoveByRefAllPages(uint32_t ref) {
    for (FaderPage& p : g_faderPages)
        for (FaderEntry& e : p.entries)
            if (e.value && (e.ref & PARAMREF_FADER_MASK) == (ref & PARAMREF_FADER_MASK)) Free(p, e);
}

void FaderRemovePipeRefs() {
    FaderPage& p = g_faderPages[CurrentLine()];
    // No line or group bits means scope list 0. Pipes with any of those bits set keep their
    // faders.
    for (FaderEntry& e : p.entries)
        if (e.value && (e.ref & PARAMREF_PIPE) && !(e.ref & (REF_LINE_BITS | REF_GROUP_BITS))) Free(p, e);
}

void FaderPagesRederive() {
    for (int line = 0; line < 3; line++) {
        FaderPage& p = g_faderPages[line];
        for (FaderEntry& e : p.entries) {
            if (!e.value) continue;
            // The live editor's own values ("Static") belong to no line.
            if (!(e.ref & PARAMREF_PIPE) && !(e.ref & REF_LINE_BITS) && (e.ref & REF_GROUP_BITS)) continue;
            char label[FADER_LABEL_SIZE];
            // Place 0 leaves the label alone, so the user's text survives and the local buffer is
            // not written.
            if (!Derive(e, 0, label)) {
                e = FaderEntry{};
                // Free would not lower count here, because Derive has already cleared the value.
                p.count = std::max(0, p.count - 1);
            }
        }
    }
}
