// The colour-table appliers and the palette files.
#include "effects2d/color_lut.h"

#include <algorithm>
#include <cstring>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "platform/d3d/pool.h"
#include "runtime/files.h"

// Holds the colour tables the effects share and maps one texture through them into another, row by
// row on the CPU. A caller fills g_colorLut or g_mixTables and calls an applier, which gives
// CpuPass a function for one row. FxLutApply folds its tables into g_pendingLut and may leave them
// there when a linear colour effect comes next, so that FxColorMixApply can do both jobs in one
// pixel pass. Both change the shared tables, so callers must refill them before each call.
// FxLutReset has to run before the first apply, because a zero-filled pending table sends each
// level to entry 0.
uint8_t g_colorLut[3][256];
uint8_t g_pendingLut[3][256];
int16_t g_mixTables[3][3][256];
uint8_t g_palettes[10][PALETTE_BYTES];

namespace {

constexpr int CPU_BAND_MIN_ROWS = 16;  // fewer rows a band cost more to hand out than to map

// The shared CPU pass: checks, aspect, locks, and a run of n bytes of both surfaces.
template <typename Fn>
BOOL CpuPass(int src, int dst, bool aspectFirst, Fn&& fn) {
    if (!TexIsLive(src) || !TexIsLive(dst)) return FALSE;
    const TextureSlot& s = g_tex[src];
    TextureSlot& d = g_tex[dst];
    // With aspectFirst the destination takes the aspect even if the size check then fails;
    // otherwise a mismatch leaves it alone.
    if (aspectFirst) d.aspect = s.aspect;
    if (s.width != d.width || s.height != d.height || s.format != d.format) return FALSE;
    if (!aspectFirst) d.aspect = s.aspect;
    if (!SurfaceLock(src)) return FALSE;
    // The next SurfaceLock overwrites g_lockBits and g_lockPitch, so both are saved between the
    // two locks.
    uint8_t* in = g_lockBits;
    const int inPitch = g_lockPitch;
    if (!SurfaceLock(dst)) {
        SurfaceUnlock(src);
        return FALSE;
    }
    uint8_t* out = g_lockBits;
    const int outPitch = g_lockPitch;
    // Rows are walked one by one, so that surfaces with different pitches stay in step; bands
    // of rows go to the device's worker pool (the row functions only read shared tables).
    const int rowBytes = static_cast<int>(d.width) * (d.format == TEXFMT_A8R8G8B8 ? 4 : 2);
    if (d.format == TEXFMT_R5G6B5 || d.format == TEXFMT_A8R8G8B8) {
        struct Band {
            Fn* fn;
            const uint8_t* in;
            uint8_t* out;
            int inPitch, outPitch, rowBytes, format, rows, bandRows;
        } band = {&fn, in, out, inPitch, outPitch, rowBytes, d.format, static_cast<int>(d.height), 0};
        const int bands = std::max(1, std::min(band.rows / CPU_BAND_MIN_ROWS, 4 * d3dsoft::PoolThreads()));
        // Rounding up covers the last rows but can leave a band empty: 520 rows in 32 bands make
        // 17 each, so job 30 ends at 520 and job 31 starts at 527 and does nothing.
        band.bandRows = (band.rows + bands - 1) / bands;
        // The band lives on this stack and the surfaces are unlocked right after, so this relies
        // on PoolRun returning only when its jobs are finished.
        d3dsoft::PoolRun(bands, [](void* context, int job) {
            const Band& b = *static_cast<const Band*>(context);
            const int end = std::min(b.rows, (job + 1) * b.bandRows);
            for (int y = job * b.bandRows; y < end; y++)
                (*b.fn)(b.in + static_cast<size_t>(y) * b.inPitch, b.out + static_cast<size_t>(y) * b.outPitch,
                        b.rowBytes, b.format);
        }, &band);
    }
    // Two separate statements, so that a failed first unlock does not skip the second.
    const BOOL a = SurfaceUnlock(dst);
    const BOOL b = SurfaceUnlock(src);
    return a && b;
}

inline void Split565(uint16_t p, int* r, int* g, int* b) {
    *r = (p >> 8) & 0xF8, *g = (p >> 3) & 0xFC, *b = (p << 3) & 0xF8;
}
inline uint16_t Pack565(int r, int g, int b) { return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }

void Identity(uint8_t lut[3][256]) {
    for (int p = 0; p < 3; p++)
        for (int i = 0; i < 256; i++) lut[p][i] = static_cast<uint8_t>(i);
}

// Output channel k is the sum of three quarter-unit entries, clamped only after adding so that
// negative and oversized parts can cancel: 900 - 100 + 0 gives 800, which is level 200.
int Mix(int k, int r, int g, int b) {
    const int s = g_mixTables[0][k][r] + g_mixTables[1][k][g] + g_mixTables[2][k][b];
    return std::clamp(s >> 2, 0, 255);
}

}  // namespace

void FxLutReset() { Identity(g_pendingLut); }

BOOL FxLutApply(int src, int dst) {
    // Checked here as well as in CpuPass, because the tables are merged before the pass and the
    // deferred route never reaches it.
    if (!TexIsLive(src) || !TexIsLive(dst)) return FALSE;
    const TextureSlot& s = g_tex[src];
    const TextureSlot& d = g_tex[dst];
    if (s.width != d.width || s.height != d.height || s.format != d.format) return FALSE;
    g_tex[dst].aspect = s.aspect;
    // Pending tables act first: if pending sends 10 to 20 and g_colorLut sends 20 to 60, pending
    // now sends 10 to 60.
    for (int p = 0; p < 3; p++)
        for (int i = 0; i < 256; i++) g_pendingLut[p][i] = g_colorLut[p][g_pendingLut[p][i]];
    // On this route the pixels of dst are not written; the merged table waits in g_pendingLut and
    // g_lutDeferred records that.
    if (g_nextInstance && g_nextInstance->type == FX_TYPE_LINEARCOLOR) {
        g_lutDeferred = 1;
        return TRUE;
    }
    memcpy(g_colorLut, g_pendingLut, sizeof g_colorLut);
    const BOOL ok = CpuPass(src, dst, true, [](const uint8_t* in, uint8_t* out, int n, int format) {
        if (format == TEXFMT_R5G6B5) {
            for (int i = 0; i + 1 < n; i += 2) {
                uint16_t p;
                memcpy(&p, in + i, 2);
                int r, g, b;
                Split565(p, &r, &g, &b);
                const uint16_t q = Pack565(g_colorLut[0][r], g_colorLut[1][g], g_colorLut[2][b]);
                memcpy(out + i, &q, 2);
            }
        } else {
            for (int i = 0; i + 3 < n; i += 4) {
                out[i] = g_colorLut[2][in[i]];
                out[i + 1] = g_colorLut[1][in[i + 1]];
                out[i + 2] = g_colorLut[0][in[i + 2]];
                out[i + 3] = in[i + 3];
            }
        }
    });
    FxLutReset();
    return ok;
}

BOOL FxColorMixApply(int src, int dst) {
    if (!TexIsLive(src) || !TexIsLive(dst)) return FALSE;
    const TextureSlot& s = g_tex[src];
    const TextureSlot& d = g_tex[dst];
    if (s.width != d.width || s.height != d.height || s.format != d.format) return FALSE;
    static int16_t copy[3][3][256];
    // Re-indexing in place would read entries already replaced, so the lookup goes through a copy.
    // Afterwards each mix entry includes the pending table of its input channel.
    memcpy(copy, g_mixTables, sizeof copy);
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 256; i++) g_mixTables[c][k][i] = copy[c][k][g_pendingLut[c][i]];
    const BOOL ok = CpuPass(src, dst, false, [](const uint8_t* in, uint8_t* out, int n, int format) {
        if (format == TEXFMT_R5G6B5) {
            for (int i = 0; i + 1 < n; i += 2) {
                uint16_t p;
                memcpy(&p, in + i, 2);
                int r, g, b;
                Split565(p, &r, &g, &b);
                const uint16_t q = Pack565(Mix(0, r, g, b), Mix(1, r, g, b), Mix(2, r, g, b));
                memcpy(out + i, &q, 2);
            }
        } else {
            for (int i = 0; i + 3 < n; i += 4) {
                const int b = in[i], g = in[i + 1], r = in[i + 2];
                // No alpha is put into the word, so the output alpha is 0 here, while the other
                // appliers copy it.
                const uint32_t w = uint32_t(Mix(0, r, g, b)) << 16 | uint32_t(Mix(1, r, g, b)) << 8 | Mix(2, r, g, b);
                memcpy(out + i, &w, 4);
            }
        }
    });
    FxLutReset();
    return ok;
}

BOOL FxGrayCopy(int src, int dst) {
    return CpuPass(src, dst, true, [](const uint8_t* in, uint8_t* out, int n, int format) {
        if (format == TEXFMT_R5G6B5) {
            for (int i = 0; i + 1 < n; i += 2) {
                uint16_t p;
                memcpy(&p, in + i, 2);
                // Each term is a channel widened to 8 bits, with neighbouring bits left in the low
                // places of red and green. The shifts approximate a division by 24: white sums to
                // 758 and gives 23 + 5 = 28 of 31.
                const int s = (p >> 8) + ((p << 3) & 0xFF) + ((p >> 3) & 0xFF);
                const int y = std::min((s >> 5) + (s >> 7), 31);
                const uint16_t q = static_cast<uint16_t>(y << 11 | y << 6 | y);
                memcpy(out + i, &q, 2);
            }
        } else {
            for (int i = 0; i + 3 < n; i += 4) {
                const int s = in[i] + in[i + 1] + in[i + 2];
                // Shifts approximate a third of the sum: white, 765, gives 191 + 47 = 238, then
                // 238 + 14 = 252.
                int y = (s >> 2) + (s >> 4);
                y = std::min(y + (y >> 4), 255);
                out[i] = out[i + 1] = out[i + 2] = static_cast<uint8_t>(y);
                out[i + 3] = in[i + 3];
            }
        }
    });
}

BOOL FxPaletteMapLuma(int src, int dst, const uint8_t* palette, int offset) {
    if (!palette) return FALSE;
    return CpuPass(src, dst, true, [palette, offset](const uint8_t* in, uint8_t* out, int n, int format) {
        if (format == TEXFMT_R5G6B5) {
            for (int i = 0; i + 1 < n; i += 2) {
                uint16_t p;
                memcpy(&p, in + i, 2);
                const int s = (p >> 8) + ((p << 3) & 0xFF) + ((p >> 3) & 0xFF);
                // The mask wraps the index for negative offsets too. At offset 0, black lands on
                // entry 9 and white on 189 + 47 + 9 = 245.
                const int k = ((s >> 2) + (s >> 4) + 9 + offset) & 0xFF;
                const uint16_t q = Pack565(palette[k], palette[256 + k], palette[512 + k]);
                memcpy(out + i, &q, 2);
            }
        } else {
            for (int i = 0; i + 3 < n; i += 4) {
                const int s = in[i] + in[i + 1] + in[i + 2];
                int y = (s >> 2) + (s >> 4);
                y = y + (y >> 4);
                const int k = (y + offset) & 0xFF;
                out[i] = palette[512 + k];
                out[i + 1] = palette[256 + k];
                out[i + 2] = palette[k];
                out[i + 3] = in[i + 3];
            }
        }
    });
}

BOOL PaletteLoad(uint8_t* buffer, const char* path) {
    if (!buffer || !path) return FALSE;
    FileHandle h;
    if (!FileOpenRead(path, &h, FALSE)) return FALSE;
    // Read into a scratch copy, so that a short file leaves the palette as it was.
    uint8_t data[PALETTE_BYTES];
    const BOOL ok = FileRead(h, data, PALETTE_BYTES);
    FileClose(h);
    if (!ok) return FALSE;
    memcpy(buffer, data, PALETTE_BYTES);
    return TRUE;
}

BOOL PaletteSave(const uint8_t* buffer, const char* path) {
    if (!buffer || !path) return FALSE;
    FileHandle h;
    if (!FileCreate(path, &h)) return FALSE;
    const BOOL ok = FileWrite(h, buffer, PALETTE_BYTES);
    // The close comes first in the expression so that the handle is released even after a failed
    // write.
    return FileClose(h) && ok;
}
