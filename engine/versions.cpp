// Effect versions and the blend of loaded morph keys (see versions.h).
#include "engine/versions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect_types.h"
#include "engine/engine_alloc.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/show_hooks.h"
#include "render3d/container.h"
#include "runtime/files.h"
#include "runtime/saturate.h"

namespace {

// What a parameter keeps in a value array.
struct LayoutWords {
    int base;   // base components stored (from base[0])
    int scale;  // 1 when the scale follows
};

// The tests are ordered: a file list stores two words whatever its count, and an array stores only
// its scale. Callers pass the type's template rather than the instance's record, so Transfer,
// VersionValueOffset and VersionBlendApply all step through a value array with the same offsets.
LayoutWords Layout(const ParamRecord& p) {
    if (p.fileSlots) return {1, 1};
    if (p.count > 1) return {0, 1};
    return {std::clamp(p.dims, 0, PARAM_DIMS_MAX), (p.flags & PARAM_FIXED) ? 0 : 1};
}

// Both pointers are set or both are null, so callers test just one.
struct Edited {
    EffectInstance* e = nullptr;
    const EffectType* t = nullptr;
};

// Rejects an index outside the table, an entry with a negative type and a type EffectTypeGet
// doesn't know.
Edited EffectAt(int effect) {
    if (effect < 0 || effect >= EFFECT_TABLE_SIZE || g_effects[effect].type < 0) return {};
    const EffectType* t = EffectTypeGet(g_effects[effect].type);
    if (!t) return {};
    return {&g_effects[effect], t};
}

int StateWords(const EffectType& t) { return std::clamp(t.stateWords, 0, EFFECT_STATE_WORDS); }

// Copies between an effect's parameters and a value array: toArray 1 snapshots, 0 applies.
BOOL Transfer(int effect, int v, bool toArray) {
    // The index is checked against the clamped count, so a new version must be counted before it
    // can be filled; VersionAdd depends on that order.
    Edited ed = EffectAt(effect);
    if (!ed.e || !ed.e->versions || v < 0 || v >= VersionCount(ed.e->versions->head)) return FALSE;
    float* a = ed.e->versions->arrays[v];
    if (!a) return FALSE;
    const int n = ed.t->valueCount;
    int w = 0;
    // Words from valueCount on are neither read nor written, because the arrays are allocated with
    // valueCount floats.
    auto move = [&](float& value) {
        if (w < n) {
            if (toArray) a[w] = value;
            else value = a[w];
        }
        // The position advances even when nothing was copied, as it does for a parameter the
        // instance lacks. Otherwise every later value would land in the wrong word.
        w++;
    };
    for (int i = 0; i < ed.t->paramCount && i < EFFECT_PARAM_MAX; i++) {
        const ParamRecord* tp = ed.t->params[i];
        ParamRecord* p = ed.e->params[i];
        if (!tp) continue;
        const LayoutWords l = Layout(*tp);
        for (int c = 0; c < l.base; c++) {
            if (p) move(p->base[c]);
            else w++;
        }
        if (l.scale) {
            if (p) move(p->scale);
            else w++;
        }
    }
    for (int s = 0; s < StateWords(*ed.t); s++) move(ed.e->state[s].f);
    return TRUE;
}

// A null array or a full table drops the source together with its weight; the remaining weights
// are not rescaled.
void AddSource(int* n, const float* array, float weight) {
    if (*n >= kMorphMaxSources || !array) return;
    g_morphSources[*n] = array;
    g_morphWeights[*n] = weight;
    (*n)++;
}

// Unlike plain %, the result is non-negative for a negative a: Mod(-1, 4) is 3. A zero m gives 0
// instead of a division by zero.
int Mod(int a, int m) { return m > 0 ? ((a % m) + m) % m : 0; }

// The four Catmull-Rom weights for the sources at i, i + 1, i + 2 and i - 1.
void CubicWeights(float f, float w[4]) {
    // The weights sum to 1. f = 0 gives 1, 0, 0, 0, the source itself; f = 0.5 gives 0.5625,
    // 0.5625, -0.0625, -0.0625, so the outer sources can count negatively.
    w[0] = (1.5f * f - 2.5f) * f * f + 1;
    w[1] = ((-1.5f * f + 2) * f + 0.5f) * f;
    w[2] = (0.5f * f - 0.5f) * f * f;
    w[3] = ((-0.5f * f + 1) * f - 0.5f) * f;
}

// Version 0 sits at the centre with weight 1 - r, and the other m = n - 1 versions are spaced
// evenly round a ring sharing the weight r. The angle a is in half turns, so 2 is a full circle.
void RingWeights(const float* const* A, int n, float r, float a, bool cubic, int* k) {
    AddSource(k, A[0], 1 - r);
    const int m = n - 1;
    if (m < 1) return;
    // Wraps a into 0..2 and scales it to 0..m. With n = 5, a = -0.25 becomes 1.75 and s = 3.5,
    // which blends A[4] and A[1] equally.
    const float s = (std::remainder(a - 1.0f, 2.0f) + 1.0f) * static_cast<float>(m) / 2.0f;
    const int whole = SatTrunc(s);
    // s can equal m exactly when a wraps to 2, so the index is wrapped back to the ring's first
    // version.
    const int j = Mod(whole, m);
    const float f = s - static_cast<float>(whole);
    if (!cubic) {
        AddSource(k, A[j + 1], (1 - f) * r);
        AddSource(k, A[Mod(j + 1, m) + 1], f * r);
        return;
    }
    float w[4];
    CubicWeights(f, w);
    // Same order as CubicWeights: this source, the next, the one after, the previous. The + 1
    // steps over the centre version.
    const int at[4] = {j + 1, Mod(j + 1, m) + 1, Mod(j + 2, m) + 1, Mod(j - 1, m) + 1};
    for (int q = 0; q < 4; q++) AddSource(k, A[at[q]], w[q] * r);
}

// Modes 6 and 7: the selector's pipe elements are the weights.
void PipeWeights(FileVersionBlock* h, const float* const* A, int n, bool normalise, int* k) {
    // Evaluates the selector once per version, with g_paramElement naming the pipe element.
    // Normalised, version v reads element v and the results are divided by their sum: 1, 1, 2
    // become 0.25, 0.25, 0.5. Otherwise versions from 1 on read elements from 0 on and version 0
    // takes the rest: 0.2 and 0.3 leave it 0.5.
    ParamRecord& sel = h->selector;
    const int pipe = sel.sourcePipe;
    if (pipe < 0 || pipe >= PIPE_TABLE_SIZE || g_pipes[pipe].type < 0) {
        AddSource(k, A[0], 1);
        return;
    }
    // At least 1, as it is the divisor of the remainders below; a pipe with fewer elements than
    // versions repeats them.
    const int elements = std::max(g_pipes[pipe].count, 1);
    const int32_t savedElement = g_paramElement;
    float w[VERSION_MAX] = {};
    float sum = 0;
    for (int v = normalise ? 0 : 1; v < n; v++) {
        g_paramElement = normalise ? v % elements : (v - 1) % elements;
        ParamUpdate(&sel);
        // One NaN or infinity would spread through the sum into the other weights, so it counts as
        // 0.
        w[v] = std::isfinite(sel.current[0]) ? sel.current[0] : 0.0f;
        sum += w[v];
    }
    g_paramElement = savedElement;  // the context stays as the caller set it
    if (!normalise) {
        w[0] = 1 - sum;
    } else if (!(sum > 0)) {
        // A zero or negative sum can't be divided by, so the first version is shown alone.
        AddSource(k, A[0], 1);
        return;
    } else {
        for (int v = 0; v < n; v++) w[v] /= sum;
    }
    for (int v = 0; v < n; v++) AddSource(k, A[v], w[v]);
}

// A selector fader's range for the version count: the versions' numbers.
void SelectorRangeFromCount(FileVersionBlock* h) { h->selector.range = std::max(VersionCount(*h) - 1, 0); }

// The panel callback is optional; the redraw is requested either way.
void Rebuild() {
    g_redrawAll = 1;
    if (g_lineGui.editPanelChanged) g_lineGui.editPanelChanged();
}

}  // namespace

int VersionCount(const FileVersionBlock& head) { return std::clamp<int>(head.count, 0, VERSION_MAX); }

int VersionSelected(const FileVersionBlock& head) {
    const int n = VersionCount(head);
    if (n <= 0) return -1;
    // Truncates, so a fader at 2.9 still selects version 2.
    return std::clamp(SatTrunc(head.selector.base[3]), 0, n - 1);
}

// For example, a three-component parameter with a scale (4 words) followed by a file list (2
// words) puts parameter 2 at word 6.
int VersionValueOffset(int effect, int n) {
    Edited ed = EffectAt(effect);
    if (!ed.t || n < 0 || n > ed.t->paramCount) return -1;
    int w = 0;
    for (int i = 0; i < n && i < EFFECT_PARAM_MAX; i++)
        if (const ParamRecord* p = ed.t->params[i]) w += Layout(*p).base + Layout(*p).scale;
    return w;
}

BOOL VersionSnapshot(int effect, int v) { return Transfer(effect, v, true); }
BOOL VersionApply(int effect, int v) { return Transfer(effect, v, false); }

// Reads selector.current, so the caller must have updated the selector first; only modes 6 and 7
// update it here. Mode 0 is handled by the callers, since here it would fall into the default and
// show version 0.
void VersionWeights(FileVersionBlock* h, const float* const* A) {
    int k = 0;
    const int n = VersionCount(*h);
    g_morphSourceCount = 0;
    if (n <= 0 || !A) return;
    const float* p = h->selector.current;
    const bool cubic = h->interpolate != 0;
    switch (SatTrunc(h->mode)) {
        case 1: {
            // A bipolar selector below zero runs the cycle backwards (floor, not truncation).
            const float t = static_cast<float>(n) * p[0];
            // With n = 4, a selector of 0.6 gives t = 2.4: A[2] weighs 0.6 and A[3] 0.4. At -0.1,
            // t = -0.4 floors to -1, so A[3] weighs 0.4 and A[0] 0.6.
            const int whole = SatTrunc(std::floor(t));
            const int i = Mod(whole, n);
            const float f = t - static_cast<float>(whole);
            if (!cubic) {
                AddSource(&k, A[i], 1 - f);
                AddSource(&k, A[Mod(i + 1, n)], f);
            } else {
                float w[4];
                CubicWeights(f, w);
                const int at[4] = {i, Mod(i + 1, n), Mod(i + 2, n), Mod(i - 1, n)};
                for (int q = 0; q < 4; q++) AddSource(&k, A[at[q]], w[q]);
            }
            break;
        }
        case 2: {
            // The ring's share is the squared distance from the centre: (0, 0.5) gives r = 0.25
            // and a about 0.5.
            const float r = p[0] * p[0] + p[1] * p[1];
            const float a = r != 0 ? std::atan2(p[1], p[0]) / 3.1415f : 0.0f;
            RingWeights(A, n, r, a, cubic, &k);
            break;
        }
        case 3: RingWeights(A, n, p[0], p[1], cubic, &k); break;
        case 6: PipeWeights(h, A, n, false, &k); break;
        case 7: PipeWeights(h, A, n, true, &k); break;
        default: AddSource(&k, A[0], 1); break;  // 4, 5 and anything else: the first version
    }
    g_morphSourceCount = k;
}

// Covers the parameters only, so a blend leaves the state words as they are, whereas VersionApply
// copies them.
void VersionBlendApply(int effect) {
    Edited ed = EffectAt(effect);
    if (!ed.e || !ed.e->versions) return;
    g_morphRunOffset = 0;
    // Takes the values of parameters the instance lacks, so their runs are still passed to
    // MorphBlendRun in order.
    float skip[PARAM_DIMS_MAX + 1];
    for (int i = 0; i < ed.t->paramCount && i < EFFECT_PARAM_MAX; i++) {
        const ParamRecord* tp = ed.t->params[i];
        if (!tp) continue;
        ParamRecord* p = ed.e->params[i];
        const LayoutWords l = Layout(*tp);
        // An array parameter's values are its own; only its scale is blended.
        if (l.base) MorphBlendRun(p ? p->base : skip, l.base);
        if (l.scale) MorphBlendRun(p ? &p->scale : skip, 1);
    }
}

// The selector is updated first because VersionWeights reads its result. Mode 0 instead copies the
// selected version whole on each call, overwriting the effect's current parameter values.
BOOL VersionUpdate(int effect) {
    Edited ed = EffectAt(effect);
    if (!ed.e || !ed.e->versions) return TRUE;
    VersionBlock& vb = *ed.e->versions;
    ParamUpdate(&vb.head.selector);
    if (SatTrunc(vb.head.mode) == 0) {
        const int v = VersionSelected(vb.head);
        return v >= 0 ? VersionApply(effect, v) : TRUE;
    }
    VersionWeights(&vb.head, vb.arrays);
    VersionBlendApply(effect);
    return TRUE;
}

void VersionHeadInitEffect(FileVersionBlock* h) {
    std::memset(h, 0, sizeof *h);
    ParamRecord& s = h->selector;
    // Index 0 is a valid pipe, so the zeroed record needs -1 to mean none.
    s.sourcePipe = -1;
    s.range = 1;
    s.flags = 1;
    s.dims = 1;
    s.count = 1;
    s.base[3] = 1.0f;
}

// The first call creates two versions, both snapshots of the current values; later calls append
// one and select it.
BOOL VersionAdd(uint32_t) {
    Edited ed = EffectAt(g_editEffect);
    if (!ed.e) return FALSE;
    const size_t bytes = sizeof(float) * static_cast<size_t>(std::max(ed.t->valueCount, 1));
    if (VersionBlock* vb = ed.e->versions) {
        const int n = VersionCount(vb->head);
        if (n >= VERSION_MAX) return FALSE;
        auto* a = static_cast<float*>(EngineAlloc(bytes));
        if (!a) return FALSE;
        std::memset(a, 0, bytes);
        vb->arrays[n] = a;
        // Counted before the snapshot, which refuses an index at or past the count.
        vb->head.count = n + 1;
        VersionSnapshot(g_editEffect, n);
        vb->head.selector.base[3] = static_cast<float>(n);
        if (SatTrunc(vb->head.mode) == 0) SelectorRangeFromCount(&vb->head);
    } else {
        auto* block = static_cast<VersionBlock*>(EngineAlloc(sizeof(VersionBlock)));
        if (!block) return FALSE;
        // Array pointers not yet allocated are null if the loop below fails and frees the block.
        std::memset(block, 0, sizeof *block);
        VersionHeadInitEffect(&block->head);
        for (int v = 0; v < 2; v++) {
            block->arrays[v] = static_cast<float*>(EngineAlloc(bytes));
            if (!block->arrays[v]) {
                VersionBlockFree(&block);
                return FALSE;
            }
            std::memset(block->arrays[v], 0, bytes);
        }
        block->head.count = 2;
        // Attached only once both arrays exist, so a failed allocation leaves the effect without
        // versions. The snapshots need it attached.
        ed.e->versions = block;
        VersionSnapshot(g_editEffect, 0);
        VersionSnapshot(g_editEffect, 1);
    }
    Rebuild();
    return TRUE;
}

// Deletes only in mode 0, where the selector names one version; other modes return TRUE unchanged.
BOOL VersionDelete(uint32_t) {
    Edited ed = EffectAt(g_editEffect);
    if (!ed.e || !ed.e->versions || SatTrunc(ed.e->versions->head.mode) != 0) return TRUE;
    VersionBlock& vb = *ed.e->versions;
    const int n = VersionCount(vb.head);
    const int sel = VersionSelected(vb.head);
    if (n <= 2 || sel < 0) {
        // One version would remain: the versions go, and the fader entries on them.
        VersionBlockFree(&ed.e->versions);
        // Line and group are both numbered from 1 in the scope; group 0 means the effect sits in
        // the line's own slots.
        const uint32_t line = (g_editScope >> 24) & 0xF, group = (g_editScope >> 16) & 0xFF;
        if (line >= 1 && line <= LINE_COUNT && g_lineGui.faderRemove) {
            const int g = group >= 1 && group <= GROUP_COUNT ? static_cast<int>(group) - 1 : -1;
            const int32_t* slots = g >= 0 ? g_groupSlots[g] : g_lineSlots[line - 1];
            for (int k = 0; k < LINE_ITEMS; k++) {
                if (slots[k] != g_editEffect) continue;
                // The reference wants the group's number within its line: with six groups per
                // line, g = 7 becomes 2.
                const uint32_t groupBits = g >= 0 ? static_cast<uint32_t>(g % GROUPS_PER_LINE + 1) << 26 : 0;
                const ParamRef ref = PARAMREF_VERSION | line << 24 | groupBits | static_cast<uint32_t>(k) << 9;
                // The mask covers line and group (bits 24 to 28) and item (bits 9 to 18), leaving
                // bits 0 to 8 out.
                g_lineGui.faderRemove(ref, PARAMREF_VERSION | 0x1F000000u | 0x7FE00u, FALSE);
            }
        }
        Rebuild();
        return TRUE;
    }
    // Kept aside because the shift overwrites this entry.
    float* freed = vb.arrays[sel];
    for (int v = sel; v < n - 1; v++) vb.arrays[v] = vb.arrays[v + 1];
    for (int v = sel; v < n - 1; v++) std::memcpy(vb.positions[v], vb.positions[v + 1], sizeof vb.positions[v]);
    // After the shift the last two entries hold the same pointer; clearing one keeps the array
    // from being freed twice.
    vb.arrays[n - 1] = nullptr;
    MemFree(&freed);
    vb.head.count = n - 1;
    // Deleting the last of four (sel = 3) moves the selection to 2. Otherwise the number stays and
    // now names the version that followed.
    if (sel >= n - 1) vb.head.selector.base[3] = static_cast<float>(n - 2);
    SelectorRangeFromCount(&vb.head);
    const int now = VersionSelected(vb.head);
    if (now >= 0) VersionApply(g_editEffect, now);
    Rebuild();
    return TRUE;
}

// Modes 1 to 5 get a range of -1 and as many components as they use; modes 6 and 7 keep whatever
// the selector had.
void VersionHeadModeChanged(FileVersionBlock* h) {
    ParamRecord& s = h->selector;
    switch (SatTrunc(h->mode)) {
        case 0: SelectorRangeFromCount(h); break;
        case 1: s.range = -1, s.dims = 1; break;
        case 2:
        case 3:
        case 4: s.range = -1, s.dims = 2; break;
        case 5: s.range = -1, s.dims = 3; break;
        default: break;
    }
}

namespace {
FileVersionBlock* LoadedHead(uint32_t param) {
    Edited ed = EffectAt(g_editEffect);
    if (!ed.e || param >= static_cast<uint32_t>(EFFECT_PARAM_MAX)) return nullptr;
    ParamRecord* p = ed.e->params[param];
    return p && p->fileSlots ? p->fileSlots->versionHead : nullptr;
}
}  // namespace

// Returning to mode 0 applies the selected version at once; the other modes take effect at the
// next VersionUpdate.
BOOL VersionModeCb(uint32_t) {
    Edited ed = EffectAt(g_editEffect);
    if (!ed.e || !ed.e->versions) return TRUE;
    VersionHeadModeChanged(&ed.e->versions->head);
    if (SatTrunc(ed.e->versions->head.mode) == 0) {
        const int v = VersionSelected(ed.e->versions->head);
        if (v >= 0) VersionApply(g_editEffect, v);
    }
    Rebuild();
    return TRUE;
}

BOOL VersionModeLoadedCb(uint32_t param) {
    if (FileVersionBlock* h = LoadedHead(param)) VersionHeadModeChanged(h);
    Rebuild();
    return TRUE;
}

BOOL VersionSelectorCb(uint32_t) {
    Edited ed = EffectAt(g_editEffect);
    if (!ed.e || !ed.e->versions) return TRUE;
    FileVersionBlock& h = ed.e->versions->head;
    const int n = VersionCount(h);
    // Turns the version number into the cycle position that VersionWeights multiplies by n:
    // version 2 of 4 gives 0.5, where t = 2 shows A[2] alone.
    if (SatTrunc(h.mode) == 1 && n > 0) h.selector.base[0] = h.selector.base[3] / static_cast<float>(n);
    Rebuild();
    return TRUE;
}

BOOL VersionSelectorLoadedCb(uint32_t param) {
    FileVersionBlock* h = LoadedHead(param);
    if (h && SatTrunc(h->mode) == 1 && VersionCount(*h) > 0)
        h->selector.base[0] = h->selector.base[3] / static_cast<float>(VersionCount(*h));
    Rebuild();
    return TRUE;
}

// Expects the head's selector to be up to date. With fewer than two usable keys the file's image
// is left untouched.
void VersionKeyBlend(ParamRecord* p, int slot) {
    if (!p || !p->fileSlots || slot < 0 || slot >= FILE_SLOT_COUNT) return;
    Obj3dRecord& file = p->fileSlots->files[slot];
    FileVersionBlock* h = p->fileSlots->versionHead;
    if (!file.root || !h || !file.key0) return;
    // The head may count more versions than the file has keys, so the smaller number limits the
    // pointers built below.
    const int n = std::min<int>(VersionCount(*h), static_cast<int>(file.keyCount));
    if (n < 2) return;
    const float* keys[VERSION_MAX] = {};
    keys[0] = file.key0;
    // Key 0 is stored apart; the others lie back to back from key1, so key 3 starts 2 * valueCount
    // floats in.
    for (int v = 1; v < n; v++) keys[v] = file.key1 + static_cast<size_t>(v - 1) * file.valueCount;
    // Lowered for the duration of the call so that VersionSelected and VersionWeights, which clamp
    // to the count, can't reach a null key.
    const int32_t saved = h->count;
    h->count = n;
    if (SatTrunc(h->mode) == 0) {
        // Mode 0 shows one key as it is.
        const int v = VersionSelected(*h);
        for (int q = 0; q < kMorphMaxSources; q++) g_morphWeights[q] = 0;
        g_morphSources[0] = keys[v];
        g_morphWeights[0] = 1;
        g_morphSourceCount = 1;
    } else {
        VersionWeights(h, keys);
    }
    h->count = saved;
    MorphBlend(&file, nullptr);
}
