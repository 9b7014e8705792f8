#include "show/show_faders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/lines.h"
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

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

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

}  // namespace

BOOL ShowFileWriteFaders(int line) {
    if (line < 0 || line >= LINE_COUNT) return FALSE;
    const FaderPage& p = g_faderPages[line];
    ShowWriter& w = g_showOut;
    const size_t lengthAt = w.Pos();
    w.PutI32(0);
    int32_t count = 0;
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
    if (count < 0 || count > FADER_PAGE_LIVE_MAX) return Bad();
    FaderPageReset(line);
    FaderPage& p = g_faderPages[line];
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
        entry.user = f.user;
        entry.spare = f.spare;
        entry.ref = Rebase(f.ref, line);
        bottom = std::max(bottom, std::clamp(std::trunc(entry.y2), -1e6f, 1e6f));
        bool wasFree[FADER_PAGE_SLOTS];
        for (int s = 0; s < FADER_PAGE_SLOTS; ++s) wasFree[s] = !p.entries[s].value;
        g_faderTemplate = &entry;
        FaderAdd(0);
        int taken = -1;
        for (int s = 0; s < FADER_PAGE_SLOTS && taken < 0; ++s)
            if (wasFree[s] && p.entries[s].value) taken = s;
        char scratch[FADER_LABEL_SIZE];
        ok = r.GetString(taken >= 0 ? p.labels[taken] : scratch, FADER_LABEL_SIZE);
    }
    g_faderTemplate = savedTemplate;
    g_curLineIndex = savedLine;
    p.nextY = std::max(bottom + 5, 25.0f);
    return ok;
}
