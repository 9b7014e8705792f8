// Rows are addressed by the locked pitch, and every pixel written is checked against the
// texture's size: a texture too small for a drawing gets nothing of it.
#include "effects2d/test_drawings.h"

#include <cmath>
#include <cstring>

#include "device/display.h"
#include "device/texture_store.h"
#include "effects2d/color_lut.h"
#include "effects2d/fx_device.h"
#include "platform/crt/crt.h"

namespace {

// Writes small test patterns into textures through a CPU lock. Each drawing checks the slot, locks
// it, writes pixels at g_lockBits and unlocks again; a texture of another format is locked and
// unlocked unchanged. FxTestTexelAlign goes on to draw its texture, which is why its unlock comes
// first.
constexpr uint32_t ADDRESS_MIRROR = 2;
constexpr uint32_t RS_SUBPIXEL = 31;

// Needs t to be the texture now locked, with four bytes per pixel, since the address comes from
// the global lock state.
void Put32(const TextureSlot& t, long x, long y, uint32_t c) {
    if (x < 0 || y < 0 || x >= static_cast<long>(t.width) || y >= static_cast<long>(t.height)) return;
    std::memcpy(g_lockBits + y * g_lockPitch + 4 * x, &c, 4);
}

// The range test comes first so that g_tex is never indexed with a bad number.
bool Valid(int tex) { return tex >= 0 && tex < TEX_SLOTS && g_tex[tex].surface; }

}  // namespace

BOOL FxTestSparkles(int tex, int count) {
    if (!Valid(tex) || !SurfaceLock(tex)) return FALSE;
    const TextureSlot& t = g_tex[tex];
    if (t.format == TEXFMT_A8R8G8B8 && count > 0) {
        const long W = t.width, H = t.height;
        for (int i = 0; i < count; ++i) {
            // The 20-pixel margin and the offsets of 10 and 11 keep sparkles off the edges: at
            // width 256, x runs from 0 to 236 and the pixels from 10 to 247. Calculating in double
            // avoids integer overflow in the product.
            const long x = static_cast<long>(static_cast<double>(crt::rand()) * (W - 20) / crt::RAND_TOP);
            const long y = static_cast<long>(static_cast<double>(crt::rand()) * (H - 20) / crt::RAND_TOP);
            const int e = static_cast<int>(static_cast<double>(crt::rand()) * 255 / crt::RAND_TOP);
            // The palette is stored in planes: 256 reds, then 256 greens, then 256 blues, all
            // indexed by the same entry e.
            const uint32_t c = static_cast<uint32_t>(g_palettes[0][e]) << 16 | g_palettes[0][256 + e] << 8 |
                               g_palettes[0][512 + e];
            for (long dy = 10; dy <= 11; ++dy)
                for (long dx = 10; dx <= 11; ++dx) Put32(t, x + dx, y + dy, c);
        }
    }
    return SurfaceUnlock(tex);
}

BOOL FxTestDot(int tex, int a, int b) {
    if (!Valid(tex) || !SurfaceLock(tex)) return FALSE;
    const TextureSlot& t = g_tex[tex];
    if (t.format == TEXFMT_A8R8G8B8) {
        const double phase = 0.0;  // never advanced: the dot stays at the centre
        const double W = t.width, H = t.height;
        const long y = static_cast<long>(std::sin(phase * b / 10) * (H - 20) / 2 + H / 2);
        const long x = static_cast<long>(std::sin(phase * a / 10) * (W - 20) / 2 + W / 2);
        // On a 256 x 256 texture this is pixel (139, 139). With a side of 22 or less the offset
        // leaves the texture and Put32 drops the dot.
        Put32(t, x + 11, y + 11, 0xFF55AAu);
    }
    return SurfaceUnlock(tex);
}

BOOL FxTestTexelAlign(int tex, int dst) {
    if (!Valid(tex) || !SurfaceLock(tex)) return FALSE;
    const TextureSlot& t = g_tex[tex];
    if (t.format == TEXFMT_R5G6B5 && t.width >= 2) {
        // One 32-bit write covers two 16-bit texels. The low half comes first in memory, so the
        // corner texel is white and its right neighbour black; the width test above makes room for
        // both.
        const uint32_t whiteBlack = 0x0000FFFFu;
        std::memcpy(g_lockBits, &whiteBlack, 4);
    } else if (t.format == TEXFMT_A8R8G8B8) {
        for (long y = 0; y < 4; ++y)
            for (long x = 0; x < 4; ++x) Put32(t, x, y, 0);
        // In this format the white texel sits at (1, 1) inside a 4 x 4 black block.
        Put32(t, 1, 1, 0xFFFFFFFFu);
    }
    if (!SurfaceUnlock(tex)) return FALSE;

    if (!D3DSetTarget(dst) || !D3DBeginScene()) return FALSE;
    // The quad spans 1/128 of the texture in each direction, which is two texels of a 256-wide
    // texture stretched over the whole target.
    const float W = g_targetWidth, H = g_targetHeight, s = 1.0f / 128;
    const TlVertex v[4] = {{0, 0, 0.9f, 1 / 0.9f, 0xFFFFFF, 0, 0, 0},
                           {W, 0, 0.9f, 1 / 0.9f, 0xFFFFFF, 0, s, 0},
                           {0, H, 0.9f, 1 / 0.9f, 0xFFFFFF, 0, 0, s},
                           {W, H, 0.9f, 1 / 0.9f, 0xFFFFFF, 0, s, s}};
    if (!FxDevSetTexture(0, tex) || !FxDevSetTexture(1, -1)) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_ADDRESS] = ADDRESS_MIRROR;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    g_stateQuad.words[sbw::S0_MINFILTER] = fxc::FILTER_POINT;
    // The stretched texels are magnified, so this linear filter shapes the picture; the position
    // of its blends shows where the texel centres fall.
    g_stateQuad.words[sbw::S0_MAGFILTER] = fxc::FILTER_LINEAR;
    if (!StateBlockApply(&g_stateQuad) || !FxDevRenderState(RS_SUBPIXEL, 1)) return FALSE;
    if (!FxDevDrawStrip(v, 4)) return FALSE;
    return D3DEndScene();
}
