// The software Direct3D 7 device: the interface the device layer draws through.
//
// Owns: render and texture-stage state, the render target / viewport binding, the
// rasterizer for pre-transformed vertices (points, lines, triangles), texture sampling,
// the two-stage colour combiner, alpha test, z test, fog and blending. Pixels live in
// SurfaceMemory records that platform/ddraw allocates; the device never allocates or
// frees them, but holds a reference on the surface of its render target, of each bound
// texture and of the z-buffer of pending triangles, so a surface its owner releases while
// the device still uses it stays alive until the device lets go of it. Calls come from
// one thread (the host's render thread); large draws are split into horizontal bands that
// a persistent worker pool renders, and every call returns only when its pixels are
// written.
//
// Conventions (fixed once, tested in tests/d3d):
// - Pixel centres lie on integer coordinates: pixel (i, j) is covered by a triangle when
//   the point (i, j) is inside it. Edges follow the top-left rule: a pixel centre exactly
//   on an edge belongs to the triangle when the edge is a top edge (horizontal, interior
//   below) or a left edge (interior to its right); so two triangles that share an edge
//   never both draw a pixel of it and never both miss one. Vertices snap to 1/256 pixel.
// - Texel centres lie at (i + 0.5) / size: u = (i + 0.5) / width samples texel i exactly,
//   with point and with bilinear filtering. A full-target quad with u, v offset by
//   0.5 / size copies a same-size texture texel-exactly.
// - Point filter picks texel floor(u x width). Bilinear blends the four texels around
//   u x width - 0.5 with 8-bit weights: horizontally first, then vertically, each lerp
//   rounded to nearest. Each triangle picks its filter once: MINFILTER when it shrinks
//   the texture (more than one texel per pixel step along x or y, measured from the
//   texture-coordinate gradients), else MAGFILTER. POINT (1) is point sampling; every other
//   value (LINEAR, the cubic and anisotropic ones, invalid values) is bilinear. Points and
//   lines use MAGFILTER. Mip filters and LOD bias are accepted and ignored (no mip chains).
// - Alpha: a surface carries alpha only when SurfaceMemory::alphaPixels is set. Surfaces
//   without alpha pixels read alpha as 1.0 (255) as textures and as destinations, whatever
//   their format's top bits hold; writing into them stores an opaque top (0xFF in the top
//   byte of 32-bit pixels, the top bit of A1R5G5B5, 0xF of A4R4G4B4).
// - 5- and 6-bit channels expand by bit replication (31 -> 255) and are written back by
//   truncation; there is no dithering (DITHERENABLE is accepted and ignored).
// - Colour maths is 8-bit per channel. Products round exactly: x * y / 255 rounded to
//   nearest (255 x 255 -> 255, 255 x c -> c). MODULATE2X/4X, ADD, ADDSIGNED(2X), blending
//   saturate at 255 and clamp at 0.
// - Interpolation: diffuse and specular colours and z are linear in screen space (Gouraud);
//   texture coordinates are perspective-correct from rhw when TEXTUREPERSPECTIVE is on and
//   the rhw values of a primitive differ, otherwise linear in screen space. rhw <= 0 (or
//   below 1e-12) is clamped to 1e-12 so no division by zero or sign flip happens.
// - Z: the vertex z is used as is, clamped to [0, 1]; Z16 stores trunc(z x 65536) clamped
//   to 65535, Z32 stores z x 2^32 clamped to 2^32 - 1 (Clear uses the same quantisation).
//   ZENABLE 1 and 2 (w-buffer) both z-test; without a z surface on the target z is off.
// - Pixel order: stage 0 -> stage 1 -> + specular (SPECULARENABLE, saturating, rgb only) ->
//   fog -> alpha test -> colour key -> z test / z write -> blend -> write.
// - Every draw is clipped to the viewport (which is itself clipped to the target); the
//   DONOTCLIP flag is ignored. Primitives with a non-finite x, y, z or rhw are dropped;
//   zero-area triangles are dropped; huge coordinates are clipped against a guard band
//   of +-2^18 pixels before rasterization, so no loop runs longer than the viewport.
//   Non-finite texture coordinates read texel 0.
//
// Choices Direct3D 7 leaves open:
// - Stage 0 ALPHAOP DISABLE (with COLOROP enabled): the alpha is the diffuse alpha.
//   A later stage's ALPHAOP DISABLE passes the current alpha on.
// - COLOROP DISABLE on a stage ends the cascade (the later stages are not run); on stage
//   0 the output is the diffuse colour and alpha. COLOROP / ALPHAOP 0 or > 24 act as
//   DISABLE. Stages 2..7 accept state but are always treated as disabled.
// - A stage with no texture bound reads TEXTURE as opaque white (1, 1, 1, 1).
// - PREMODULATE acts as SELECTARG1; BUMPENVMAP and BUMPENVMAPLUMINANCE pass CURRENT on
//   (there is no bump matrix). DOTPRODUCT3 writes the saturated dot product into all
//   four channels, also when used as an alpha op. The colour-only ops 18..21 used as alpha
//   ops work on the alpha channel with arg1's alpha (18: a1 + a1 x a2; 19: a1 x a2 + a1;
//   20: (1 - a1) x a2 + a1; 21: (1 - a1) x a2 + a1).
// - Arguments: the low 4 bits pick DIFFUSE 0, CURRENT 1, TEXTURE 2, TFACTOR 3, SPECULAR 4;
//   any other value reads CURRENT. COMPLEMENT (0x10) then ALPHAREPLICATE (0x20) apply in
//   that order (replicate the complemented alpha). CURRENT on stage 0 is the diffuse.
// - Texture coordinate index: the low 16 bits pick the set; a set the vertex format does
//   not carry reads set 0, and a vertex without sets reads (0, 0).
// - Address modes WRAP 1, MIRROR 2, CLAMP 3, BORDER 4; any other value acts as WRAP.
//   BORDER reads BORDERCOLOR (stage state 15, default 0) for texels outside the texture,
//   with alpha forced to 1 when the texture has no alpha pixels.
// - A texture that is also the render target is read as it was before the draw (the
//   device snapshots it first), so a draw never sees its own output.
// - Colour key (COLORKEYENABLE and a texture with a source key): a pixel is discarded
//   when the texel that point sampling would pick, compared in the texture's own format
//   (without the X / non-alpha top bits), lies within [colorKeyLow, colorKeyHigh]. Under
//   bilinear filtering the same nearest-texel test decides; the filtered colour is used
//   when the pixel survives. The test applies to every enabled stage with a keyed texture.
// - Blend factors outside 1..13: a source factor acts as ONE, a destination factor as
//   ZERO. BOTHSRCALPHA / BOTHINVSRCALPHA as source factor override the destination factor.
//   Compare functions outside 1..8 act as ALWAYS. CULLMODE other than CW 2 / CCW 3 culls
//   nothing (CCW culls triangles whose vertices run counter-clockwise on screen).
// - Fog (FOGENABLE): table modes EXP 1, EXP2 2, LINEAR 3 use the pixel's z as the depth;
//   table mode NONE uses the specular alpha as the vertex fog factor. FOGCOLOR blends in
//   by (1 - f). FOGSTART/END/DENSITY are floats passed as their bits.
// - LASTPIXEL (default TRUE) draws the last pixel of a line; FALSE leaves it out.
//   Lines step along their major axis, one pixel per pixel centre, the minor coordinate
//   rounded to nearest; points cover the pixel whose square contains them.
// - BeginScene inside an open scene and EndScene outside one succeed; drawing outside a
//   scene is allowed.
// - Draws inside a scene with unchanged state are collected and drawn together (in order,
//   in bands over the pool) at the next call that changes state, at Clear, SetRenderTarget,
//   GetRenderTarget, SetViewport, BeginScene or EndScene. Draws outside a scene, and draws
//   that read their own target, are complete when the call returns. So the CPU may touch
//   the pixels of a surface once the scene that drew it has ended; releasing the device
//   inside an unfinished scene drops what is still pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d/d3d_results.h"
#include "platform/ddraw/surface_memory.h"
#include "platform/win32/win32.h"

// DDERR_INVALIDPARAMS: a bad pointer, stage, state number or rectangle.
constexpr HRESULT D3DERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057);

// Render states (D3DRENDERSTATETYPE).
enum : DWORD {
    D3DRENDERSTATE_ANTIALIAS = 2,
    D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
    D3DRENDERSTATE_ZENABLE = 7,
    D3DRENDERSTATE_FILLMODE = 8,
    D3DRENDERSTATE_SHADEMODE = 9,
    D3DRENDERSTATE_LINEPATTERN = 10,
    D3DRENDERSTATE_ZWRITEENABLE = 14,
    D3DRENDERSTATE_ALPHATESTENABLE = 15,
    D3DRENDERSTATE_LASTPIXEL = 16,
    D3DRENDERSTATE_SRCBLEND = 19,
    D3DRENDERSTATE_DESTBLEND = 20,
    D3DRENDERSTATE_CULLMODE = 22,
    D3DRENDERSTATE_ZFUNC = 23,
    D3DRENDERSTATE_ALPHAREF = 24,
    D3DRENDERSTATE_ALPHAFUNC = 25,
    D3DRENDERSTATE_DITHERENABLE = 26,
    D3DRENDERSTATE_ALPHABLENDENABLE = 27,
    D3DRENDERSTATE_FOGENABLE = 28,
    D3DRENDERSTATE_SPECULARENABLE = 29,
    D3DRENDERSTATE_ZVISIBLE = 30,
    D3DRENDERSTATE_STIPPLEDALPHA = 33,
    D3DRENDERSTATE_FOGCOLOR = 34,
    D3DRENDERSTATE_FOGTABLEMODE = 35,
    D3DRENDERSTATE_FOGSTART = 36,
    D3DRENDERSTATE_FOGEND = 37,
    D3DRENDERSTATE_FOGDENSITY = 38,
    D3DRENDERSTATE_EDGEANTIALIAS = 40,
    D3DRENDERSTATE_COLORKEYENABLE = 41,
    D3DRENDERSTATE_ZBIAS = 47,
    D3DRENDERSTATE_RANGEFOGENABLE = 48,
    D3DRENDERSTATE_STENCILENABLE = 52,
    D3DRENDERSTATE_TEXTUREFACTOR = 60,
    D3DRENDERSTATE_WRAP0 = 128,
    D3DRENDERSTATE_CLIPPING = 136,
    D3DRENDERSTATE_LIGHTING = 137,
    D3DRENDERSTATE_COLORVERTEX = 141,
};
constexpr DWORD D3D_RENDER_STATE_COUNT = 256;  // state numbers 0..255 are accepted

// Texture-stage states (D3DTEXTURESTAGESTATETYPE).
enum : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_ADDRESS = 12,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_BORDERCOLOR = 15,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MIPMAPLODBIAS = 19,
    D3DTSS_MAXMIPLEVEL = 20,
    D3DTSS_MAXANISOTROPY = 21,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
};
constexpr DWORD D3D_STAGE_COUNT = 8;         // stages 0..7 accept state; 0 and 1 draw
constexpr DWORD D3D_STAGE_STATE_COUNT = 32;  // stage state numbers 0..31 are accepted

// Texture operations (D3DTEXTUREOP).
enum : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
};

// Texture arguments (D3DTA_*).
enum : DWORD {
    D3DTA_SELECTMASK = 0x0F,
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SPECULAR = 4,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};

// Blend factors (D3DBLEND).
enum : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
};

// Compare functions (D3DCMPFUNC).
enum : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};

// Texture addressing (D3DTEXTUREADDRESS), filters (D3DTEXTUREMAGFILTER and friends).
enum : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
enum : DWORD {
    D3DTFG_POINT = 1, D3DTFG_LINEAR = 2, D3DTFG_FLATCUBIC = 3, D3DTFG_GAUSSIANCUBIC = 4, D3DTFG_ANISOTROPIC = 5,
    D3DTFN_POINT = 1, D3DTFN_LINEAR = 2, D3DTFN_ANISOTROPIC = 3,
    D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3,
};

// Cull modes, fog modes, z-buffer types.
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };

// Primitive types (D3DPRIMITIVETYPE).
enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits. Only pre-transformed positions (XYZRHW) are drawn.
enum : DWORD {
    D3DFVF_POSITION_MASK = 0x00E,
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_RESERVED1 = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_TEX0 = 0x000,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
};
constexpr DWORD D3DFVF_TLVERTEX_NOTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;  // 0xC4, 24 bytes
constexpr DWORD D3DFVF_TLVERTEX = D3DFVF_TLVERTEX_NOTEX | D3DFVF_TEX1;                       // 0x1C4, 32 bytes
constexpr DWORD D3DFVF_TLVERTEX2 = D3DFVF_TLVERTEX_NOTEX | D3DFVF_TEX2;                      // 0x2C4, 40 bytes

// DrawPrimitive flags (hints; the device always clips to the viewport).
enum : DWORD { D3DDP_WAIT = 1, D3DDP_DONOTCLIP = 4, D3DDP_DONOTUPDATEEXTENTS = 8, D3DDP_DONOTLIGHT = 16 };
// This device's own: the triangle list is a list of quads (see rect.h), drawn as rectangles where it can.
constexpr DWORD D3DDP_QUADLIST = 0x10000;
// With D3DDP_QUADLIST: the caller keeps the vertices alive and unchanged until the quads are
// drawn (at the scene's end at the latest), and the device reads them there instead of copying
// (and only then: six vertices that are not a quad's pair are drawn as their two triangles).
constexpr DWORD D3DDP_QUADSKEPT = 0x20000;

// Clear flags.
enum : DWORD { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

struct D3DVIEWPORT7 {
    DWORD dwX, dwY, dwWidth, dwHeight;
    float dvMinZ, dvMaxZ;
};

struct D3DRECT {
    LONG x1, y1, x2, y2;
};

// What GetCaps reports (a subset of the device description; nothing in the system reads it).
struct D3DDEVICEDESC7 {
    DWORD dwDevCaps;
    DWORD dwMinTextureWidth, dwMinTextureHeight, dwMaxTextureWidth, dwMaxTextureHeight;
    DWORD dwMaxTextureAspectRatio;
    DWORD wMaxTextureBlendStages, wMaxSimultaneousTextures;
    DWORD dwDeviceRenderBitDepth, dwDeviceZBufferBitDepth;
    DWORD dwTextureOpCaps, dwSrcBlendCaps, dwDestBlendCaps, dwAlphaCmpCaps, dwZCmpCaps;
    DWORD dwTextureFilterCaps, dwTextureAddressCaps;
    GUID deviceGUID;
};
enum : DWORD {
    D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
    D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
    D3DDEVCAPS_HWRASTERIZATION = 0x80000,
};

// EnumTextureFormats calls back once per format the device samples; return
// D3DENUMRET_CANCEL to stop early.
enum : HRESULT { D3DENUMRET_CANCEL = 0, D3DENUMRET_OK = 1 };
using D3DEnumPixelFormatsCallback = HRESULT (*)(PixelFormat format, void* context);

// Device identifiers for IDirect3D7::CreateDevice: every device is the software one.
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;
extern const GUID IID_IDirect3DRGBDevice;

class IDirect3DDevice7 {
public:
    virtual ~IDirect3DDevice7() = default;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;  // deletes the device when the count reaches 0

    virtual HRESULT GetCaps(D3DDEVICEDESC7* desc) = 0;
    virtual HRESULT EnumTextureFormats(D3DEnumPixelFormatsCallback callback, void* context) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;

    // The z surface attached to the target (target->zbuffer) goes with it. The viewport
    // is kept (clipped to the new target when drawing).
    virtual HRESULT SetRenderTarget(SurfaceMemory* target, DWORD flags) = 0;
    virtual HRESULT GetRenderTarget(SurfaceMemory** target) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT7* viewport) = 0;
    // count 0 or rects null: the whole viewport. color is 0xAARRGGBB.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD color, float z, DWORD stencil) = 0;

    virtual HRESULT SetRenderState(DWORD state, DWORD value) = 0;
    virtual HRESULT GetRenderState(DWORD state, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, DWORD type, DWORD* value) = 0;
    // null unbinds. The device keeps the pointer; the caller keeps the surface alive while bound.
    virtual HRESULT SetTexture(DWORD stage, SurfaceMemory* texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, SurfaceMemory** texture) = 0;

    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                  DWORD flags) = 0;
    // 16-bit indices; an index at or beyond vertexCount drops its primitive.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* vertices, DWORD vertexCount,
                                         const WORD* indices, DWORD indexCount, DWORD flags) = 0;
};

class IDirect3D7 {
public:
    virtual ~IDirect3D7() = default;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // The device draws into target (a colour surface); IID_IDirect3DHALDevice and the other
    // identifiers above all give the software device.
    virtual HRESULT CreateDevice(const GUID& deviceId, SurfaceMemory* target, IDirect3DDevice7** device) = 0;
    virtual HRESULT EnumZBufferFormats(D3DEnumPixelFormatsCallback callback, void* context) = 0;
};

// A new Direct3D object (reference count 1). The DirectDraw object's QueryInterface for
// the Direct3D 7 interface hands one out.
HRESULT Direct3DCreate7(IDirect3D7** out);

// Rasterizer switches, process-wide (tests and benchmarks). threads: 0 = one worker per
// hardware thread, 1 = everything on the calling thread. fastPaths: false = always the
// generic pixel loop. Both switches change speed only, never pixels.
struct D3DRasterOptions {
    int threads = 0;
    bool fastPaths = true;
};
void D3DSetRasterOptions(const D3DRasterOptions& options);
D3DRasterOptions D3DGetRasterOptions();
// Wall time the software devices have spent drawing and clearing pixels since the process
// started, in nanoseconds (benchmarks: the device's share of a frame).
uint64_t D3DBusyNanoseconds();
