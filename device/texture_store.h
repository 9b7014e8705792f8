// The texture store: 64 slots holding every texture and render target. A slot's index is
// its SurfaceId. Slots are taken from a last-in, first-out free stack, else from the
// high-water count g_texCount; ids below g_texCount that are not on the stack are live.
// Single-threaded; a lock must be released before the device uses the surface.
#pragma once

#include <cstdint>

#include "platform/ddraw/ddraw.h"
#include "runtime/types.h"

// Texture formats (the codes callers pass).
enum TexFormat : int {
    TEXFMT_X1R5G5B5 = 1,
    TEXFMT_R5G6B5 = 2,
    TEXFMT_A1R5G5B5 = 4,
    TEXFMT_A4R4G4B4 = 8,
    TEXFMT_A8R8G8B8 = 16,
};
// Slot flags.
enum : uint32_t { TEXF_MIPMAP = 2, TEXF_DYNAMIC_A = 4, TEXF_DYNAMIC_B = 8, TEXF_RENDERTARGET = 16 };

constexpr int TEX_SLOTS = 64;
constexpr int TEX_LINKS = 768;
constexpr int TEX_LINK_END = -6;
constexpr int TEX_MIP_MAX = 12;

// The device's viewport and clear rectangle of a render target, laid out as the device's.
struct TexViewport {
    DWORD x, y, width, height;
    float minZ, maxZ;
};
struct TexRect {
    LONG x1, y1, x2, y2;
};

struct TextureSlot {
    uint8_t* pixelCopy;      // a 5-5-5 (or 5-6-5) copy of the pixels for the old upload path; owned
    int copyPitch;           // width x 2
    int format;              // TexFormat
    uint32_t width, height;  // pixels
    uint32_t flags;          // TEXF_*
    int mipLevels;
    int firstLink;           // mip chains: the first image link
    float aspect;            // height / width of the picture last loaded; 1.0 when created
    IDirectDrawSurface7* surface;
    DDSURFACEDESC2 desc;
    TexViewport viewport;    // render targets
    TexRect clearRect;       // render targets
    IDirectDrawSurface7* zbuffer;  // render targets with a z-buffer
    DDSURFACEDESC2 zdesc;
};

struct TexImageLink {
    int next;  // TEX_LINK_END ends the chain
    IDirectDrawSurface7* surface;
};

extern TextureSlot g_tex[TEX_SLOTS];
extern int g_texCount;        // one more than the highest id handed out since TexFreeAll
extern int g_texLastCreated;  // the id the last successful TexCreate made; -1 at load
extern int g_makeOffscreen;   // TexCreate makes an off-screen plain surface
extern int g_texDynamicA, g_texDynamicB;  // the last slots created with flags exactly 4 / 8
extern uint16_t COLOR_KEY;    // the 5-5-5 colour the 5-5-5 uploads make transparent
extern int g_texMipLevels;    // the level count of new mip chains (valid 1..12)
extern uint8_t* g_texLockBits;  // bits and pitch of the last TexLockSurface
extern int g_texLockPitch;

// The device layer installs the creation test (SetTexture on stage 0, then unbinding);
// without it the test is skipped. The result goes to g_d3dResult.
extern HRESULT (*g_texBindTest)(IDirectDrawSurface7* surface);
// The device layer installs this to let go of a slot that is about to be freed (its
// render target and texture bindings); it runs while the slot's surfaces still exist.
extern void (*g_texFreeHook)(int id);

BOOL TexAllocSlot(int* id);
BOOL TexAllocImageSlot(int* link);
BOOL TexCreate(int width, int height, int format, uint32_t flags, BOOL withZ);
BOOL TexCreateSurface(int id, int width, int height, int format, uint32_t flags);
BOOL TexFree(int id);
BOOL TexFreeAll();
void TexResetCount();  // start-up: no slot handed out yet (empties the free stack too)
BOOL TexLockSurface(IDirectDrawSurface7* surface);
BOOL TexUnlockSurface(IDirectDrawSurface7* surface);
BOOL TexLock(int id);
BOOL TexUnlock(int id);
BOOL TexUpload(int id, int sourceFormat);  // the slot's 5-5-5 / 5-6-5 copy into its surface
BOOL TexApplyColorKey(int id);
// The old load path: an image file of exactly the slot's size becomes the slot's 5-5-5
// copy and is uploaded. Module error 1 for a bad id, 2 for an extension that names no
// decoder ("tga", "bmp", "jpeg", "jpg", "jfif"), 3 for a file that does not load at the
// slot's size; on failure the slot keeps its copy and its pixels. A mip-chain slot loads
// nothing (TRUE).
BOOL TexLoadFile(const char* path, int id);
// TexCreate (without a z-buffer), then TexLoadFile into the new slot; when the load fails
// the new slot is freed again and g_texLastCreated keeps its previous value.
BOOL TexCreateFromFile(const char* path, int width, int height, int format, uint32_t flags);
// An image link of a mip chain (null outside the pool).
TexImageLink* TexLinkAt(int link);
// Whether id names a created slot (below g_texCount, not freed).
bool TexIsLive(int id);
// The DirectDraw pixel format of a TexFormat code (false for codes outside the table).
bool TexPixelFormat(int format, DDPIXELFORMAT* out);

// One row of the old upload path: `pixels` source pixels of `sourceFormat` into `dst`
// of the slot format; false when the pair converts nothing.
bool TexConvertRow(const uint8_t* src, uint8_t* dst, int pixels, int sourceFormat, int slotFormat, uint16_t colorKey);
