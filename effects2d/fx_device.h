// What the render path asks of the Direct3D device layer: the target by SurfaceId, scenes,
// clears, texture binding, strips of pre-transformed vertices and the render-state blocks.
// The device layer's own names are used where it has them; FxDev* are the few direct device
// calls (a texture on stage 1, one render state, a two-texture strip) that the passes make.
// Render thread only.
#pragma once

#include <cstdint>

#include "device/state_blocks.h"
#include "runtime/types.h"

struct SurfaceMemory;

// Pre-transformed vertex with one texture coordinate set (vertex format 0x1C4, 32 bytes).
struct TlVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
static_assert(sizeof(TlVertex) == 32);
// The same with a second coordinate set for stage 1 (vertex format 0x2C4, 40 bytes).
struct TlVertex2 {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(TlVertex2) == 40);

// Device layer.
extern int g_targetId;  // the current render target, -1 none
extern float g_targetWidth, g_targetHeight;
BOOL D3DSetTarget(int id);
BOOL D3DClear(uint32_t flags, uint32_t color);  // flags 1 target, 2 z-buffer
BOOL D3DBeginScene();
BOOL D3DEndScene();
extern RenderStateBlock g_stateQuad;
extern RenderStateBlock g_stateAux1;
extern RenderStateBlock g_stateAux2;
BOOL StateBlockApply(const RenderStateBlock* block);
BOOL TexDrawQuad(int source, int target, uint32_t diffuse, uint32_t specular);

// Direct device calls. texture: a texture slot, or -1 for none.
BOOL FxDevSetTexture(int stage, int texture);
// A texture that is no slot of the store: pixels the caller keeps (and keeps unchanged while
// the device may still draw with them), null for none.
BOOL FxDevSetTextureMemory(int stage, SurfaceMemory* memory);
BOOL FxDevRenderState(uint32_t state, uint32_t value);
BOOL FxDevDrawStrip(const TlVertex* v, int count);
BOOL FxDevDrawStrip2(const TlVertex2* v, int count);
// Source colour key of a texture slot (low..high in its own format), and whether it is on.
BOOL FxDevColorKey(int texture, uint32_t low, uint32_t high);

// True while the device layer is the stand-in that draws nothing (the render-to-texture
// test cannot be measured then).
bool FxDevIsStandIn();

// Block words (see device/state_blocks.h).
namespace sbw {
enum : int {
    DIFFUSE = 0, SPECULAR = 1, FORCE_TARGET = 2, SPECULARENABLE = 3, TEXTUREFACTOR = 4, ALPHABLEND = 5,
    SRCBLEND = 6, DESTBLEND = 7,
    S0_COLOROP = 8, S0_COLORARG1 = 9, S0_COLORARG2 = 10, S0_ALPHAOP = 11, S0_ALPHAARG1 = 12, S0_ALPHAARG2 = 13,
    S0_MAGFILTER = 14, S0_MINFILTER = 15, S0_MIPFILTER = 16, S0_ADDRESS = 17,
    S1_COLOROP = 18, S1_COLORARG1 = 19, S1_COLORARG2 = 20, S1_ALPHAOP = 21, S1_ALPHAARG1 = 22, S1_ALPHAARG2 = 23,
    S1_MAGFILTER = 24, S1_MINFILTER = 25, S1_MIPFILTER = 26, S1_ADDRESS = 27,
    ALPHATEST = 28, ALPHAREF = 29, ALPHAFUNC = 30, DITHER = 31, LASTPIXEL = 32, ZENABLE = 33, ZWRITE = 34,
};
}  // namespace sbw

// Device codes the passes use.
namespace fxc {
enum : uint32_t {
    TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_ADD = 7,
    TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_COMPLEMENT = 0x10,
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6, BLEND_DESTCOLOR = 9,
    FILTER_POINT = 1, FILTER_LINEAR = 2, ADDRESS_CLAMP = 3,
    RS_TEXTUREPERSPECTIVE = 4, RS_ZENABLE = 7, RS_COLORKEYENABLE = 41,
    CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2,
};
}  // namespace fxc

// SurfaceIds with a meaning of their own.
constexpr int SURF_BACK = -3;
constexpr int SURF_NONE = 0x8000;  // "no target" of the 3D bracket and of output-less effects
