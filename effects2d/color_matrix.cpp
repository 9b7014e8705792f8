// "LinearColor" and "PALETTA".
#include "effects2d/color_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/color_lut.h"
#include "effects2d/fx_params.h"
#include "effects2d/fx_pass.h"
#include "engine/texture_sources.h"
#include "runtime/math.h"
#include "runtime/saturate.h"

namespace {

// Turns effect parameters into 256-level tables on each run, so that the pixel passes only look up
// and add. FxLinearColor multiplies its controls into one affine transform and bakes it into
// g_mixTables, or takes the grey copy instead. FxPalette advances its rotation, copies texture
// rows if they are its source and has FxPaletteTables build nine curves; its mode then picks an
// applier that uses either the three same-channel curves in g_colorLut or all nine in g_mixTables.
// The static buffers and global tables are shared by the instances, so runs must not overlap.
constexpr float PI_ROUGH = 3.1415f;  // the effects' own constant; stored shows look as they did

// a then b: (v Ma + ta) Mb + tb.
ColorXform Then(const ColorXform& a, const ColorXform& b) {
    ColorXform r = {};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++) r.m[i][k] += a.m[i][j] * b.m[j][k];
    for (int k = 0; k < 3; k++) {
        r.t[k] = b.t[k];
        for (int j = 0; j < 3; j++) r.t[k] += a.t[j] * b.m[j][k];
    }
    return r;
}

// The two matrices are exact inverses, offsets included, and must be changed together. Red (1, 0,
// 0) becomes (1/3, 1, 3/4), and the second matrix brings it back.
const ColorXform RGB_TO_YUV = {{{1.f / 3, 0.5f, 0.25f}, {1.f / 3, -0.5f, 0.25f}, {1.f / 3, 0, -0.5f}}, {0, 0.5f, 0.5f}};
const ColorXform YUV_TO_RGB = {{{1, 1, 1}, {1, -1, 0}, {2.f / 3, 2.f / 3, -4.f / 3}}, {-5.f / 6, 1.f / 6, 2.f / 3}};
const ColorXform INVERT_CMY = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 1, 1}};

// High gains can push an entry far beyond 1020, which is level 255 in quarter units; clamping
// keeps the cast from wrapping it to the opposite sign.
int16_t Quarter(float v) { return static_cast<int16_t>(SatTruncClamp(v, INT16_MIN, INT16_MAX)); }

}  // namespace

ColorXform FxLinearColorXform(const EffectInstance* e) {
    const bool per = FxParam(e, LINCOL_PER_CHANNEL) > 0.5f;
    const ParamRecord* pose = e ? e->params[LINCOL_POSE] : nullptr;
    const float* cur = FxParamVec(e, LINCOL_POSE);
    Pose p = {{cur[0], cur[1], cur[2]}, {cur[3], cur[4], cur[5]}};
    const float zero[3] = {};
    const float offset[3] = {pose ? pose->base[0] : 0, pose ? pose->base[1] : 0, pose ? pose->base[2] : 0};
    const RotVec second = {e ? e->state[0].f : 0, e ? e->state[1].f : 0, e ? e->state[2].f : 0};
    Xform X;
    XformBuild(&X, zero, p, pose ? pose->scale : 1.0f, offset, second, 0.0f);

    float gain[3], shift[3];
    for (int i = 0; i < 3; i++) {
        // A contrast of 0.25 is neutral. Without the per-channel switch, component 0 serves the
        // three channels.
        gain[i] = 4.0f * FxParam(e, LINCOL_CONTRAST, per ? i : 0);
        shift[i] = X.t[per ? i : 0];
    }
    const float s = 2.0f * FxParam(e, LINCOL_SATURATION);
    float S[3][3];
    // Before the gain each column sums to 1, so greys keep their level at any saturation. The
    // neutral setting 0.5 gives s = 1 and the identity; s = 0 gives thirds throughout, the plain
    // mean.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) S[r][c] = (s * (r == c) + (1 - s) / 3) * gain[r];

    // A rotation about the grey axis: rows sum to 1, so greys stay put. A hue of 2/3 is about 120
    // degrees, where q and w are both near 0.5 and red turns into green.
    const float a = FxParam(e, LINCOL_HUE) * PI_ROUGH;
    const float q = (1 - std::cos(a)) / 3, w = std::sin(a) * std::sqrt(1.0f / 3.0f);
    const float Hm[3][3] = {{std::cos(a) + q, q + w, q - w}, {q - w, std::cos(a) + q, q + w},
                            {q + w, q - w, std::cos(a) + q}};
    ColorXform P = {};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            for (int j = 0; j < 3; j++) P.m[r][c] += S[r][j] * Hm[j][c];
    // Added after the hue matrix, so the shift itself is not rotated.
    for (int k = 0; k < 3; k++) P.t[k] = shift[k];

    // The pose turns the colour cube about mid-grey.
    ColorXform Xc;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) Xc.m[r][c] = X.rot.m[3 * r + c];
    // Chosen so that (0.5, 0.5, 0.5) maps to itself; without it the cube would turn about black.
    for (int k = 0; k < 3; k++) Xc.t[k] = 0.5f - 0.5f * (Xc.m[0][k] + Xc.m[1][k] + Xc.m[2][k]);
    const ColorXform Q = Then(Xc, P);
    // Space 1 converts the result, while 2 and 3 convert the input before the controls act on it.
    switch (SatRound(FxParam(e, LINCOL_SPACE))) {
        case 1: return Then(Q, RGB_TO_YUV);
        case 2: return Then(YUV_TO_RGB, Q);
        case 3: return Then(INVERT_CMY, Q);
        default: return Q;
    }
}

void FxMixTablesFromXform(const ColorXform& x) {
    // Three entries are summed per output, so each carries a third of the offset, 85 of 255. With
    // an identity matrix and t = 0.1, level 100 adds 434 + 34 + 34 = 502, which the applier shifts
    // down to 125.
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 256; i++) g_mixTables[c][k][i] = Quarter(4.0f * (i * x.m[c][k] + 85.0f * x.t[k]));
}

int FxLinearColor(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    if (FxParam(instance, LINCOL_GREY) >= 0.5f) return FxGrayCopy(instance->inputs[0], instance->output);
    // Rebuilt on each run, because the applier folds the pending tables into g_mixTables.
    FxMixTablesFromXform(FxLinearColorXform(instance));
    return FxColorMixApply(instance->inputs[0], instance->output);
}

namespace {

using Planes = float[3][256];

// Plane ch holds the ramp, the others are black: what an empty file slot stands for.
void Ramp(Planes p, int ch) {
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++) p[c][j] = c == ch ? static_cast<float>(j) : 0.0f;
}
void FromBytes(Planes p, const uint8_t* bytes) {
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++) p[c][j] = bytes[256 * c + j];
}
void Blend(Planes out, const Planes a, const Planes b, float f) {
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++) out[c][j] = a[c][j] * (1 - f) + b[c][j] * f;
}
// A choice p x count: the entry index i (wrapped) and the share f of entry i + 1.
void Choose(float p, int count, int* i, float* f) {
    // For example, 12.25 with 10 entries gives index 2 and share 0.25. Callers wrap i + 1
    // themselves.
    p = FxFinite(p);
    const float k = std::trunc(p);
    *f = p - k;
    int64_t n = static_cast<int64_t>(SatTrunc(k)) % count;
    *i = static_cast<int>(n < 0 ? n + count : n);
}

// The palette bytes of file slot k: its loaded buffer when it holds a whole palette.
const uint8_t* SlotPalette(const EffectInstance* e, int k) {
    // The result is borrowed from the slot, and k must already be within the slot count.
    const ParamRecord* p = e ? e->params[PAL_FILES] : nullptr;
    if (!p || !p->fileSlots) return nullptr;
    const Obj3dRecord& f = p->fileSlots->files[k];
    // A slot read from a file shorter than a palette is not one: the ramp stands in.
    if (!f.buffer || f.fileSize < PALETTE_BYTES) return nullptr;
    return static_cast<const uint8_t*>(f.buffer);
}

// The colours of the "Tombos Color" pipe array, blended along the 256 levels.
bool PipeColours(EffectInstance* e, Planes p) {
    const PipeInstance* P = FxParamPipe(e, PAL_COLOURS);
    ParamRecord* rec = e->params[PAL_COLOURS];
    if (!P || !rec) return false;
    const int n = std::max(1, P->count);
    const int32_t saved = g_paramElement;
    float A[3], B[3];
    int have = -1;
    for (int j = 0; j < 256; j++) {
        // With 4 elements, level 96 falls at 1.5, halfway between elements 1 and 2. Levels past
        // the last element blend back towards element 0.
        float x = static_cast<float>(j) * n / 256.0f;
        x = std::remainder(x - n / 2.0f, static_cast<float>(n)) + n / 2.0f;
        int k = SatTruncClamp(x, 0, n - 1);
        const float f = x - k;
        // k never falls as j rises, so each pair is evaluated once: 4 elements cost 8 updates, not
        // 512. A and B are copies because both updates fill the same rec->current.
        if (k != have) {
            g_paramElement = k;
            ParamUpdate(rec);
            memcpy(A, rec->current, sizeof A);
            g_paramElement = (k + 1) % n;
            ParamUpdate(rec);
            memcpy(B, rec->current, sizeof B);
            have = k;
        }
        for (int c = 0; c < 3; c++) p[c][j] = 255.0f * (A[c] * (1 - f) + B[c] * f);
    }
    // Leaves the record evaluated for element 0, not for the last one blended, before the caller's
    // element index is put back.
    g_paramElement = 0;
    ParamUpdate(rec);
    g_paramElement = saved;
    return true;
}

}  // namespace

void FxPaletteTables(const EffectInstance* e, const uint8_t* const texRows[3], int texFormat, int texWidth,
                     PaletteTables* result) {
    const bool per = FxParam(e, PAL_PER_CHANNEL) > 0.5f;
    const int source = SatRound(FxParam(e, PAL_SOURCE));
    const float shiftInv = 1024.0f * FxParam(e, PAL_INVERSE, 0);
    const float freqInv = std::exp2(8.0f * FxFinite(FxParam(e, PAL_INVERSE, 1)));
    static Planes piped;
    const bool fromPipe = PipeColours(const_cast<EffectInstance*>(e), piped);
    for (int ch = 0; ch < 3; ch++) {
        const int k = per ? ch : 0;
        const float ero = FxParam(e, PAL_STRENGTH, k), pal = FxParam(e, PAL_CHOICE, k);
        const float dens = FxParam(e, PAL_DENSITY, k), rot = FxParam(e, PAL_ROT_POS, k);
        Planes P, a, b;
        int i;
        float f;
        // A pipe array takes precedence over the chosen source.
        if (fromPipe) {
            memcpy(P, piped, sizeof P);
        } else if (source == PAL_SOURCE_TEXTURE) {
            const uint8_t* texRow = texRows ? texRows[ch] : nullptr;
            if (!texRow) {
                Ramp(P, ch);
            } else {
                for (int j = 0; j < 256; j++) {
                    // Rows narrower than 256 repeat their last pixel for the remaining levels.
                    const int x = std::min(j, texWidth - 1);
                    if (texFormat == TEXFMT_R5G6B5) {
                        uint16_t px;
                        memcpy(&px, texRow + 2 * x, 2);
                        P[0][j] = static_cast<float>((px >> 11) << 3);
                        P[1][j] = static_cast<float>(((px >> 5) & 63) << 2);
                        P[2][j] = static_cast<float>((px & 31) << 3);
                    } else {
                        const uint8_t* q = texRow + 4 * x;
                        P[0][j] = q[2], P[1][j] = q[1], P[2][j] = q[0];
                    }
                }
            }
        } else if (source == PAL_SOURCE_FILES) {
            // A step of 0.1 in the choice moves one slot on. A slot with no palette becomes the
            // ramp of this channel, so it blends towards leaving the channel as it is.
            Choose(10.0f * pal, FILE_SLOT_COUNT, &i, &f);
            const uint8_t* s0 = SlotPalette(e, i);
            const uint8_t* s1 = SlotPalette(e, (i + 1) % FILE_SLOT_COUNT);
            if (s0) FromBytes(a, s0); else Ramp(a, ch);
            if (s1) FromBytes(b, s1); else Ramp(b, ch);
            Blend(P, a, b, f);
        } else {
            Choose(10.0f * pal, 10, &i, &f);
            FromBytes(a, g_palettes[i]);
            FromBytes(b, g_palettes[(i + 1) % 10]);
            Blend(P, a, b, f);
        }
        const int64_t shift = SatTrunc(256.0f * FxFinite(rot));
        for (int c = 0; c < 3; c++)
            for (int j = 0; j < 256; j++) {
                // A density of 0.125 runs through the palette once. With a rotation of 0.75, level
                // 100 reads 100 + 192 = 292, wrapped to 36; negative remainders are lifted by 256
                // in the lookup.
                int64_t at = (static_cast<int64_t>(SatTrunc(j * 8.0f * FxFinite(dens))) + shift) % 256;
                float v = P[c][at < 0 ? at + 256 : at];
                // Inverts alternate runs of 512. At inverse (0, 0) the sum stays under 512 and
                // nothing flips; a second component of 0.5 gives a factor of 16 and stripes 32
                // levels wide.
                if (SatTrunc(j * freqInv + shiftInv) & 512) v = 255.0f - v;
                // At strength 0 this leaves the identity for the own channel and nothing across
                // channels. Values can leave 0..255, so users of the table must clamp.
                result->out[ch][c][j] = ero * v + (c == ch ? (1 - ero) * j : 0.0f);
            }
    }
}

int FxPalette(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    // Must precede the table build, which reads the rotation position.
    ParamAdvancePhase(instance, PAL_ROT_POS, PAL_ROT_SPEED);
    const int palMode = SatRound(FxParam(instance, PAL_MODE));
    const int source = SatRound(FxParam(instance, PAL_SOURCE));

    // Texture input: a row of a plain texture per channel, addressed by the lock's pitch.
    static uint8_t rows[3][256 * 4];
    const uint8_t* texRows[3] = {};
    int texFormat = 0, texWidth = 0;
    if (source == PAL_SOURCE_TEXTURE) {
        const int tex = SourceResolve(SatRound(FxParam(instance, PAL_TEXTURE)), -1);
        if (TexIsLive(tex)) {
            const TextureSlot& t = g_tex[tex];
            if (t.flags) return TRUE;  // render targets, mip chains and dynamic textures are not read
            const bool known = t.format == TEXFMT_R5G6B5 || t.format == TEXFMT_A8R8G8B8;
            // If the lock fails or the format is not one of these two, texRows stays null and the
            // ramps are used.
            if (known && t.width > 0 && t.height > 0 && SurfaceLock(tex)) {
                texFormat = t.format;
                texWidth = static_cast<int>(std::min<uint32_t>(t.width, 256));
                const int bpp = t.format == TEXFMT_R5G6B5 ? 2 : 4;
                const bool per = FxParam(instance, PAL_PER_CHANNEL) > 0.5f;
                for (int ch = 0; ch < 3; ch++) {
                    // Wraps the choice into 0..1: 1.25 becomes -0.25, then 0.25, which is row 25
                    // of 100.
                    const float w = std::remainder(FxFinite(FxParam(instance, PAL_CHOICE, per ? ch : 0)) - 0.5f, 1.0f);
                    uint32_t y = static_cast<uint32_t>(SatTruncClamp((w + 0.5f) * t.height, 0, INT32_MAX));
                    // A choice of exactly 1 wraps to 1, not 0, and would land one row past the
                    // end.
                    if (y >= t.height) y = 0;
                    // Copying lets the texture be unlocked before the applier takes its own locks
                    // and overwrites g_lockBits.
                    memcpy(rows[ch], g_lockBits + static_cast<size_t>(y) * g_lockPitch,
                           static_cast<size_t>(texWidth) * bpp);
                    texRows[ch] = rows[ch];
                }
                SurfaceUnlock(tex);
            }
        }
    }
    static PaletteTables tables;
    FxPaletteTables(instance, texRows, texFormat, texWidth, &tables);
    // Only the same-channel curves fit here. In luminance mode these three planes are then read as
    // one 768-byte palette.
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++) g_colorLut[c][j] = static_cast<uint8_t>(SatTruncClamp(
                                           FxFinite(tables.out[c][c][j]) + 0.5f, 0, 255));
    switch (palMode) {
        case PAL_MODE_LUMA: return FxPaletteMapLuma(instance->inputs[0], instance->output, &g_colorLut[0][0], 0);
        case PAL_MODE_CHANNELS: return FxLutApply(instance->inputs[0], instance->output);
        case PAL_MODE_TRI:
            // Entries are rounded to whole levels, then scaled to quarter units: 200.4 becomes
            // 800. They are not limited to 255 here, since the applier clamps after adding the
            // three inputs.
            for (int ch = 0; ch < 3; ch++)
                for (int c = 0; c < 3; c++)
                    for (int j = 0; j < 256; j++)
                        g_mixTables[ch][c][j] = Quarter(4.0f * SatRound(FxFinite(tables.out[ch][c][j])));
            return FxColorMixApply(instance->inputs[0], instance->output);
        default: return TRUE;
    }
}
