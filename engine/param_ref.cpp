// Packed parameter references and their resolution.
#include "engine/param_ref.h"

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "runtime/saturate.h"

// Packs the address of an adjustable float into one 32-bit word and turns such a word back into a
// pointer. ParamRefResolve unpacks it, marks it valid and hands it to the effect or the pipe
// resolver, which walks from slot table to instance to parameter to field. A broken step goes
// through Fail, which clears the valid flag. A null result with the flag still set means that the
// reference is sound but its version head or file block is absent. The pointers lead into live
// records, so they should be resolved again after an edit.
int32_t g_refValid = 0;
// For a pipe reference this holds only the low two bits of the scope row, since the row shares
// those bits with the line.
int32_t g_refLine = 0;

ParamRef ParamRefPack(const ParamRefFields& f) {
    return (f.field & 15u) | (f.slot & 31u) << 4 | (f.object & 0x3FFu) << 9 | (f.line & 3u) << 24 |
           (f.group & 7u) << 26 | (f.pipe ? PARAMREF_PIPE : 0) | (f.version ? PARAMREF_VERSION : 0) |
           (f.fileVersion ? PARAMREF_FILE_VERSION : 0);
}

ParamRefFields ParamRefUnpack(ParamRef r) {
    return {r & 15u, (r >> 4) & 31u, (r >> 9) & 0x3FFu, (r >> 24) & 3u, (r >> 26) & 7u,
            (r & PARAMREF_PIPE) != 0, (r & PARAMREF_VERSION) != 0, (r & PARAMREF_FILE_VERSION) != 0};
}

ParamRef ParamRefEffect(int line, int group, int entry, int slot, int field) {
    ParamRefFields f{};
    f.field = field;
    f.slot = slot;
    f.object = entry;
    f.line = line;
    f.group = group;
    return ParamRefPack(f);
}

ParamRef ParamRefPipe(int row, int entry, int slot, int field) {
    return (static_cast<uint32_t>(field) & 15u) | (static_cast<uint32_t>(slot) & 31u) << 4 |
           (static_cast<uint32_t>(entry) & 0x3FFu) << 9 | (static_cast<uint32_t>(row) & 31u) << 24 | PARAMREF_PIPE;
}

namespace {

float* Fail() {
    g_refValid = 0;
    return nullptr;
}

// A field of a version head; only the fields that name one of its floats.
float* HeadField(FileVersionBlock* head, uint32_t field) {
    if (!head) return nullptr;  // a missing head: nothing, though the reference itself is sound
    switch (field) {
        case REF_FIELD_MODE: return &head->mode;
        case REF_FIELD_SELECTED: return &head->selector.base[3];
        case REF_FIELD_VOLUME:
        case REF_FIELD_SCALE: return &head->selector.scale;
        default: return field < 6 ? &head->selector.base[field] : Fail();
    }
}

// Base component or scale of a record: fields 0..5, 10 (component 2) and 6 (the scale).
float* RecordField(ParamRecord* p, uint32_t field) {
    if (field == REF_FIELD_COMPONENT2) return &p->base[1];
    if (field < 6) return &p->base[field];
    if (field == REF_FIELD_SCALE) return &p->scale;
    return Fail();
}

// The word of the selected version's array that holds a field of parameter pos; only words
// of the parameter's own values (base components it stores, then its scale).
float* VersionedField(const EffectInstance& e, const EffectType& t, int pos, uint32_t field) {
    const VersionBlock* vb = e.versions;
    int count = vb->head.count > VERSION_MAX ? VERSION_MAX : vb->head.count;
    int v = SatTrunc(vb->head.selector.base[3]);
    if (v < 0 || v >= count || !vb->arrays[v]) return Fail();
    // The layout comes from the type's record, not the instance's: a file list stores one base
    // word and a scale, an array only a scale, and other parameters their dims and, unless fixed,
    // a scale.
    const ParamRecord* p = t.params[pos];
    int baseWords, hasScale;
    if (p->fileSlots) {
        baseWords = 1, hasScale = 1;
    } else if (p->count > 1) {
        baseWords = 0, hasScale = 1;
    } else {
        baseWords = p->dims;
        hasScale = (p->flags & PARAM_FIXED) ? 0 : 1;
    }
    int word;
    if (field == REF_FIELD_SCALE) {
        if (!hasScale) return Fail();
        word = baseWords;
    } else {
        int c = field == REF_FIELD_COMPONENT2 ? 1 : static_cast<int>(field);
        if (field > 5 && field != REF_FIELD_COMPONENT2) return Fail();
        if (c >= baseWords) return Fail();
        word = c;
    }
    // For a three-component parameter at offset 10, the components are words 10 to 12 and the
    // scale is word 13.
    int index = t.valueOffset[pos] + word;
    if (index < 0 || index >= t.valueCount) return Fail();
    return &vb->arrays[v][index];
}

float* ResolveEffect(const ParamRefFields& f, int wantSecond) {
    if (f.line == 0) return &g_crossfade;
    // The packed fields can hold more than the tables do: 1023 objects against 32 entries, and
    // group 7 against six groups.
    if (f.object > 31 || f.group > 6) return Fail();
    const int32_t* row = f.group == 0 ? g_lineSlots[f.line - 1] : g_groupSlots[(f.line - 1) * 6 + f.group - 1];
    int index = row[f.object];
    if (!EffectIsLive(index)) return Fail();
    EffectInstance& e = g_effects[index];
    const EffectType* t = EffectTypeGet(e.type);
    if (!t) return Fail();
    int pos = g_effectSlotPos[e.type][f.slot];
    if (pos < 0 || pos >= t->paramCount || !e.params[pos]) return Fail();
    ParamRecord* p = e.params[pos];
    // The version head belongs to the whole effect, yet the slot must still name an existing
    // parameter to get this far.
    if (f.version) return e.versions ? HeadField(&e.versions->head, f.field) : nullptr;
    if (f.fileVersion) return p->fileSlots ? HeadField(p->fileSlots->versionHead, f.field) : nullptr;
    // Takes precedence over the field number, and points into the record even when the effect has
    // versions.
    if (wantSecond) return &p->base[3];
    if (f.field >= REF_FIELD_EXTRA) {
        int six = t->sixIndex[pos];
        // Each index owns three state words, so index 2 covers words 6 to 8; the test makes sure
        // that all three exist.
        if (six < 0 || 3 * six + 3 > EFFECT_STATE_WORDS) return Fail();
        return &e.state[3 * six].f;
    }
    // With versions present, the value to edit is the one in the selected version's array, not the
    // one in the record.
    if (e.versions) return VersionedField(e, *t, pos, f.field);
    return RecordField(p, f.field);
}

float* ResolvePipe(ParamRef r, const ParamRefFields& f) {
    if (f.object > 255) return Fail();
    int row = (r >> 24) & 31;
    int index = g_pipeScopeLists[row][f.object];
    if (!PipeIsLive(index)) return Fail();
    PipeInstance& P = g_pipes[index];
    const PipeType* t = PipeTypeGet(P.type);
    if (!t) return Fail();
    int pos = g_pipeSlotPos[P.type][f.slot];
    // Positions behind the parameters are the outputs.
    ParamRecord* p = nullptr;
    // The cap protects the params array, while outputs are still counted from the type's full
    // parameter count.
    int paramCount = t->paramCount > PIPE_PARAM_MAX ? PIPE_PARAM_MAX : t->paramCount;
    if (pos >= 0 && pos < paramCount)
        p = P.params[pos];
    else if (pos >= t->paramCount && pos < t->paramCount + t->outputCount)
        p = P.outputs[pos - t->paramCount];
    if (!p) return Fail();
    if (f.fileVersion) return p->fileSlots ? HeadField(p->fileSlots->versionHead, f.field) : nullptr;
    if (f.field >= REF_FIELD_EXTRA) {
        int six = pos < t->paramCount ? t->sixIndex[pos] : -1;
        // Index 0 gives components 0 to 2 of the first output and index 1 gives 3 to 5, which uses
        // up its six values.
        if (six < 0 || six > 1 || !P.outputs[0]) return Fail();
        return &P.outputs[0]->current[3 * six];
    }
    return RecordField(p, f.field);
}

}  // namespace

float* ParamRefResolve(ParamRef r, int wantSecond) {
    ParamRefFields f = ParamRefUnpack(r);
    g_refLine = static_cast<int32_t>(f.line);
    // Set before dispatching, because the resolvers only ever clear it.
    g_refValid = 1;
    if (f.pipe) return ResolvePipe(r, f);
    return ResolveEffect(f, wantSecond);
}

void ParamRefRescope(ParamRef* r, const PipeInstance* pipe) {
    if (!r || !pipe) return;
    uint32_t s = pipe->scope;
    uint32_t lineBits = (s >> 24) & 0xF;
    // A scope with line bits changes the line alone and keeps the reference's group.
    if (lineBits) {
        *r = (*r & ~(3u << 24)) | (lineBits & 3u) << 24;
        return;
    }
    uint32_t G = (s >> 16) & 0xFF;
    if (G < 1 || G > 18) return;  // the show's or an effect's pipe: the reference stays as it is
    uint32_t line = (G - 1) / 6 + 1, group = (G - 1) % 6 + 1;
    *r = (*r & ~(3u << 24 | 7u << 26)) | line << 24 | group << 26;
}
