// The software DirectDraw 7 stand-in (see ddraw.h for the contract).
#include "platform/ddraw/ddraw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <strings.h>

#include "platform/backend/backend.h"
#include "platform/ddraw/pixel_convert.h"
#include "platform/gdi/gdi.h"

// Implements a DirectDraw 7 interface in software: surfaces are plain heap memory, and the
// platform back end shows them in windows. Callers reach DirectDrawCreateEx directly or through
// DDrawGetProcAddress, choose a cooperative level and mode, then call CreateSurface, which builds
// a surface with its back buffer or mip levels. Blt and Flip check rectangles, locks and the lost
// state before moving pixels through CopyScaled or handing a frame to PresentRect. Objects are
// reference counted, and g_surfaces lists the live surfaces so that global operations can reach
// them. The DDrawSet functions install hooks and make flips or surfaces report busy or lost
// states.
const GUID IID_IDirectDraw7 = {0x5A454E01, 0x7D7D, 0x0007, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
const GUID IID_IDirectDrawSurface7 = {0x5A454E02, 0x7D7D, 0x0007, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
const GUID IID_IDirectDrawGammaControl = {0x5A454E03, 0x7D7D, 0x0007, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
const GUID IID_IDirect3D7 = {0x5A454E04, 0x7D7D, 0x0007, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
const GUID IID_IDirect3DHALDevice = {0x5A454E05, 0x7D7D, 0x0007, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
// QueryInterface answers this older id with the same IDirectDraw7 object, so both ids share one
// reference count.
const GUID IID_IDirectDraw4 = {0x5A454E06, 0x7D7D, 0x0004, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};
const GUID IID_IDirect3D3 = {0x5A454E07, 0x7D7D, 0x0003, {0x5A, 0x45, 0x4E, 0x54, 0x52, 0x4F, 0x56, 0x41}};

// A bytewise compare is enough because a GUID has no padding: 4 + 2 + 2 + 8 bytes make 16.
bool GuidEqual(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace {

// Bounds display modes, off-screen surfaces, BltFast positions and window canvases, which keeps
// row sizes and coordinates well inside an int: 8192 pixels of 4 bytes are 32768 bytes a row.
constexpr int kMaxSide = 8192;  // largest surface side we make
constexpr const char* kDriverDescription = "Zentrova software renderer";
constexpr const char* kDriverName = "zentrova-soft";

DDrawInterfaceHook g_interfaceHook = nullptr;
DDrawAccessHook g_accessHook = nullptr;

// Called at the top of Lock, Blt, BltFast, Flip and GetDC, before their checks, so the hook runs
// even when the call then fails.
void BeforeAccess() {
    if (g_accessHook) g_accessHook();
}

// Holds plain pointers without references. The surface constructor adds an entry and the
// destructor removes it, so code walking the list must not release surfaces on the way.
std::vector<IDirectDrawSurface7*> g_surfaces;  // every live surface
int g_liveObjects = 0;                          // DirectDraw objects
int g_flipBusy = 0;                             // GetFlipStatus calls still to answer "drawing"
int g_flipStatusCalls = 0;
int g_flipStillDrawing = 0;                      // Flip calls still to answer "drawing"

// The module's exports, and which of them (or the module, "DDRAW") tests have hidden.
struct Export {
    const char* name;
    DDrawProc proc;
    bool hidden;
};
// The module entry must stay first, since DDrawGetModuleHandle tests g_exports[0]. Its null proc
// keeps DDrawGetProcAddress from returning it as a function.
Export g_exports[] = {
    {"DDRAW", nullptr, false},
    {"DirectDrawCreate", reinterpret_cast<DDrawProc>(&DirectDrawCreate), false},
    {"DirectDrawCreateEx", reinterpret_cast<DDrawProc>(&DirectDrawCreateEx), false},
    {"DirectDrawEnumerateA", reinterpret_cast<DDrawProc>(&DirectDrawEnumerateA), false},
    {"DirectDrawEnumerateExA", reinterpret_cast<DDrawProc>(&DirectDrawEnumerateExA), false},
};
// Any non-null value names the module.
int g_moduleTag = 0;

// A null pointer counts as zero too, so both spellings of the default driver pass in
// DirectDrawCreateEx.
bool IsZeroGuid(const GUID* g) {
    static const GUID zero{};
    return !g || GuidEqual(*g, zero);
}

// CreateSurface falls back on this depth while no display mode is set.
int DesktopBpp() {
    DesktopInfo d{};
    PlatformBackendInUse().desktop(&d);
    return d.bitsPerPixel;
}

// Depths other than 8 and 16 become 32-bit pixels, so a desktop reporting 24 also gets X8R8G8B8.
PixelFormat FormatForDepth(int bpp) {
    return bpp == 8 ? PixelFormat::P8 : bpp == 16 ? PixelFormat::R5G6B5 : PixelFormat::X8R8G8B8;
}

// Clips nothing: a rectangle must lie inside the surface and be non-empty.
bool RectInside(const RECT& r, const SurfaceMemory& m) {
    // Right and bottom are exclusive: on a surface 640 wide, left 639 with right 640 passes, while
    // right 641 or left equal to right fails. The copy and fill loops do no checks of their own
    // and rely on this test.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= m.width &&
           r.bottom <= m.height;
}

RECT WholeRect(const SurfaceMemory& m) { return RECT{0, 0, m.width, m.height}; }

// The value is a raw pixel in the surface's own format, not 0xAARRGGBB. The rectangle must have
// passed RectInside, because the first row is written before any loop test.
void FillRect(SurfaceMemory& m, const RECT& r, uint32_t value) {
    int bpp = PixelFormatBytes(m.format);
    size_t w = static_cast<size_t>(r.right - r.left);
    uint8_t* first = m.bits + static_cast<ptrdiff_t>(r.top) * m.pitch + static_cast<ptrdiff_t>(r.left) * bpp;
    // One row by value, the others copied from it (pitches keep 2- and 4-byte alignment).
    if (bpp == 2) std::fill_n(reinterpret_cast<uint16_t*>(first), w, static_cast<uint16_t>(value));
    else std::fill_n(reinterpret_cast<uint32_t*>(first), w, value);
    for (int y = r.top + 1; y < r.bottom; ++y)
        memcpy(m.bits + static_cast<ptrdiff_t>(y) * m.pitch + static_cast<ptrdiff_t>(r.left) * bpp, first, w * bpp);
}

// Row converters between a surface format and 0xAARRGGBB, one loop per format.
template <PixelFormat F>
void GatherRow(const uint8_t* src, const int* xs, int n, uint32_t* out) {
    // The pixel size is a compile-time constant here, so the per-pixel load and conversion can be
    // specialised for the format. The entries of xs count from the start of the row, so the source
    // rectangle's left edge is already in them.
    constexpr int b = PixelFormatBytes(F);
    for (int i = 0; i < n; ++i) out[i] = PixelToArgb(F, PixelLoadRaw(src + static_cast<ptrdiff_t>(xs[i]) * b, b));
}

// Unlike GatherRow, this writes consecutive pixels, so dst must already point at the rectangle's
// first column.
template <PixelFormat F>
void StoreRow(const uint32_t* in, int n, uint8_t* dst) {
    constexpr int b = PixelFormatBytes(F);
    for (int i = 0; i < n; ++i) PixelStoreRaw(dst + static_cast<ptrdiff_t>(i) * b, b, PixelFromArgb(F, in[i]));
}

using GatherFn = void (*)(const uint8_t*, const int*, int, uint32_t*);
using StoreFn = void (*)(const uint32_t*, int, uint8_t*);

// The format is resolved once per blit and the row loop runs through the returned pointer, which
// keeps the switch out of the inner loops.
GatherFn GatherFor(PixelFormat f) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return GatherRow<PixelFormat::X1R5G5B5>;
        case PixelFormat::R5G6B5: return GatherRow<PixelFormat::R5G6B5>;
        case PixelFormat::A1R5G5B5: return GatherRow<PixelFormat::A1R5G5B5>;
        case PixelFormat::A4R4G4B4: return GatherRow<PixelFormat::A4R4G4B4>;
        case PixelFormat::A8R8G8B8: return GatherRow<PixelFormat::A8R8G8B8>;
        default: return GatherRow<PixelFormat::X8R8G8B8>;
    }
}

StoreFn StoreFor(PixelFormat f) {
    switch (f) {
        case PixelFormat::X1R5G5B5: return StoreRow<PixelFormat::X1R5G5B5>;
        case PixelFormat::R5G6B5: return StoreRow<PixelFormat::R5G6B5>;
        case PixelFormat::A1R5G5B5: return StoreRow<PixelFormat::A1R5G5B5>;
        case PixelFormat::A4R4G4B4: return StoreRow<PixelFormat::A4R4G4B4>;
        case PixelFormat::A8R8G8B8: return StoreRow<PixelFormat::A8R8G8B8>;
        default: return StoreRow<PixelFormat::X8R8G8B8>;
    }
}

// Tells whether raw pixel values can move between two formats without repacking the colour bits.
// Formats differing only in whether the top bits mean alpha share a group. R5G6B5 and A4R4G4B4 are
// both 16 bits wide but land in different groups, so they go through 0xAARRGGBB.
bool SameLayout(PixelFormat a, PixelFormat b) {
    auto group = [](PixelFormat f) {
        switch (f) {
            case PixelFormat::X1R5G5B5:
            case PixelFormat::A1R5G5B5: return 1;
            case PixelFormat::X8R8G8B8:
            case PixelFormat::A8R8G8B8: return 2;
            default: return 10 + static_cast<int>(f);
        }
    };
    return a == b || group(a) == group(b);
}

// Nearest-texel scaled copy src rect -> dst rect (both inside), converting formats. With a
// key, source pixels whose raw value lies in [keyLow, keyHigh] are skipped.
void CopyScaled(SurfaceMemory& dst, const RECT& d, const SurfaceMemory& src, const RECT& s, bool useKey, uint32_t keyLow,
                uint32_t keyHigh) {
    int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    int db = PixelFormatBytes(dst.format), sb = PixelFormatBytes(src.format);
    bool same = SameLayout(dst.format, src.format) && db == sb;
    // Going from A8R8G8B8 to X8R8G8B8 the layout matches, but the top byte must become 0xFF
    // instead of carrying the source alpha. This flag therefore rules out the plain row copy
    // below.
    bool toX8 = dst.format == PixelFormat::X8R8G8B8 && src.format == PixelFormat::A8R8G8B8;
    std::vector<int> xs(static_cast<size_t>(dw));
    std::vector<uint32_t> argb(static_cast<size_t>(dw));
    GatherFn gather = GatherFor(src.format);
    StoreFn store = StoreFor(dst.format);
    // Each destination pixel samples the source at its own centre, (x + 0.5) * sw / dw, kept in
    // integers by doubling both sides. Stretching 2 columns to 4 gives 0, 0, 1, 1; shrinking 4 to
    // 2 gives 1 and 3. The largest x still yields less than sw, so no index leaves the source
    // rectangle.
    for (int x = 0; x < dw; ++x)
        xs[static_cast<size_t>(x)] = s.left + static_cast<int>((static_cast<int64_t>(2 * x + 1) * sw) / (2 * dw));
    for (int y = 0; y < dh; ++y) {
        // Rows use the same centre rule as columns, so the fast paths below still work when only
        // the height is scaled.
        int sy = s.top + static_cast<int>((static_cast<int64_t>(2 * y + 1) * sh) / (2 * dh));
        const uint8_t* srow = src.bits + static_cast<ptrdiff_t>(sy) * src.pitch;
        uint8_t* drow = dst.bits + static_cast<ptrdiff_t>(d.top + y) * dst.pitch + static_cast<ptrdiff_t>(d.left) * db;
        // The row copy needs equal widths, as memcpy cannot skip or repeat columns. It also needs
        // no key and no alpha byte to overwrite.
        if (same && !useKey && !toX8 && sw == dw) {
            memcpy(drow, srow + static_cast<ptrdiff_t>(s.left) * sb, static_cast<size_t>(dw) * db);
            continue;
        }
        // Differing layouts without a key convert the row in two passes through the 0xAARRGGBB
        // buffer. A keyed copy cannot come here, because StoreRow writes every pixel and would
        // overwrite those that must stay.
        if (!useKey && !same) {
            gather(srow, xs.data(), dw, argb.data());
            store(argb.data(), dw, drow);
            continue;
        }
        for (int x = 0; x < dw; ++x) {
            uint32_t v = PixelLoadRaw(srow + static_cast<ptrdiff_t>(xs[static_cast<size_t>(x)]) * sb, sb);
            // The key is compared with the raw source value before conversion, and both ends
            // count: low and high both 0xF81F skip just that one value. Skipping leaves the
            // destination pixel as it was.
            if (useKey && v >= keyLow && v <= keyHigh) continue;
            uint32_t out = same ? (toX8 ? v | 0xFF000000u : v) : PixelFromArgb(dst.format, PixelToArgb(src.format, v));
            PixelStoreRaw(drow + static_cast<ptrdiff_t>(x) * db, db, out);
        }
    }
}

// Hands a rectangle of a surface to the back end for a window.
void PresentRect(HWND wnd, const SurfaceMemory& m, const RECT& r) {
    // Having no window is not an error: a Flip on an object without a cooperative window still
    // updates the surface and simply shows nothing.
    if (!wnd || !m.bits) return;
    int bpp = PixelFormatBytes(m.format);
    PresentFrame f{};
    // The frame starts at the rectangle's first pixel but keeps the surface's pitch, so a
    // sub-rectangle can be shown without copying it first.
    f.pixels = m.bits + static_cast<ptrdiff_t>(r.top) * m.pitch + static_cast<ptrdiff_t>(r.left) * bpp;
    f.width = r.right - r.left;
    f.height = r.bottom - r.top;
    f.pitch = m.pitch;
    // Declared outside the switch because the frame may point into it, and it must live until the
    // present call at the end.
    std::vector<uint32_t> converted;
    switch (m.format) {
        case PixelFormat::X8R8G8B8:
        case PixelFormat::A8R8G8B8: f.format = PresentFormat::X8R8G8B8; break;
        case PixelFormat::R5G6B5: f.format = PresentFormat::R5G6B5; break;
        // The alpha bit of A1R5G5B5 goes along unchanged in the bit that X1R5G5B5 leaves unused,
        // so both share one frame format. The 32-bit pair above works the same way.
        case PixelFormat::X1R5G5B5:
        case PixelFormat::A1R5G5B5: f.format = PresentFormat::X1R5G5B5; break;
        case PixelFormat::P8: {
            // Through the palette; grey levels without one.
            converted.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    // The read still uses the surface's pitch; the frame's pixels and pitch are
                    // switched to the packed copy only after the loops. Without a palette, index
                    // 128 becomes 0xFF808080.
                    const uint8_t i = static_cast<const uint8_t*>(f.pixels)[static_cast<ptrdiff_t>(y) * m.pitch + x];
                    converted[static_cast<size_t>(y) * f.width + x] =
                        0xFF000000u | (m.palette ? m.palette[i] : i * 0x010101u);
                }
            f.pixels = converted.data();
            f.pitch = f.width * 4;
            f.format = PresentFormat::X8R8G8B8;
            break;
        }
        default: {
            // Formats with no matching frame format, such as A4R4G4B4, are expanded to 32 bits in
            // a tightly packed buffer.
            converted.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    converted[static_cast<size_t>(y) * f.width + x] = PixelToArgb(
                        m.format, PixelLoadRaw(static_cast<const uint8_t*>(f.pixels) + static_cast<ptrdiff_t>(y) * m.pitch +
                                                   static_cast<ptrdiff_t>(x) * bpp,
                                               bpp));
            f.pixels = converted.data();
            f.pitch = f.width * 4;
            f.format = PresentFormat::X8R8G8B8;
        }
    }
    PlatformBackendInUse().present(wnd, f);
}

// A blit that fills only part of a window's client area (a band, say): the window keeps a
// picture of its client area, the part is scaled into it, and the whole picture is shown.
struct WindowCanvas {
    // Identifies the canvas: PresentPart keeps one entry per window handle and finds it again by
    // this value.
    HWND wnd;
    std::vector<uint32_t> pixels;
    // Describes the pixels vector as a surface so that CopyScaled and PresentRect can use it. It
    // does not own the memory.
    SurfaceMemory mem;
};
// The kept pictures have to outlast single blits, because a blit covering one band must show the
// other bands as earlier blits left them.
std::vector<WindowCanvas> g_canvases;

// Whether dst (screen coordinates) is the window's whole client area; else its client
// rectangle in window coordinates goes to out.
bool WholeClient(HWND wnd, const RECT& dst, RECT* out) {
    // The client rectangle starts at 0,0, so moving dst by the client origin's screen position
    // makes the two comparable. With the origin at 100,50, a dst of 100,50 to 740,530 becomes 0,0
    // to 640,480. A dst reaching past the client area on all sides also counts as whole.
    RECT c{};
    GetClientRect(wnd, &c);
    POINT p{0, 0};
    ClientToScreen(wnd, &p);
    *out = RECT{dst.left - p.x, dst.top - p.y, dst.right - p.x, dst.bottom - p.y};
    return out->left <= c.left && out->top <= c.top && out->right >= c.right && out->bottom >= c.bottom;
}

void PresentPart(HWND wnd, const SurfaceMemory& src, const RECT& s, const RECT& part) {
    RECT c{};
    GetClientRect(wnd, &c);
    // A window without any client area, such as a minimised one, would give a size of 0; the lower
    // bound of 1 keeps the canvas valid.
    const int w = std::clamp<int>(c.right - c.left, 1, kMaxSide), h = std::clamp<int>(c.bottom - c.top, 1, kMaxSide);
    auto it = std::find_if(g_canvases.begin(), g_canvases.end(), [&](const WindowCanvas& k) { return k.wnd == wnd; });
    if (it == g_canvases.end()) it = g_canvases.insert(g_canvases.end(), WindowCanvas{wnd, {}, {}});
    // A changed client size starts the canvas again in opaque black, dropping the old picture,
    // since its rows were laid out for the old width.
    if (it->mem.width != w || it->mem.height != h) {
        it->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
        it->mem = SurfaceMemory{};
        it->mem.width = w, it->mem.height = h, it->mem.pitch = w * 4, it->mem.format = PixelFormat::X8R8G8B8;
    }
    // Set after any resize, because assign may move the pixels and the reset above cleared the
    // descriptor.
    it->mem.bits = reinterpret_cast<uint8_t*>(it->pixels.data());
    // CopyScaled does not clip and needs a destination inside the canvas, so it runs only when
    // clamping left the part unchanged and non-empty.
    RECT d{std::max<LONG>(part.left, 0), std::max<LONG>(part.top, 0), std::min<LONG>(part.right, w),
           std::min<LONG>(part.bottom, h)};
    if (d.right > d.left && d.bottom > d.top && d.left == part.left && d.top == part.top && d.right == part.right &&
        d.bottom == part.bottom)
        CopyScaled(it->mem, d, src, s, false, 0, 0);
    PresentRect(wnd, it->mem, WholeRect(it->mem));
}

}  // namespace

// --- pixel formats -----------------------------------------------------------------------

DDSURFACEDESC2 DDrawSurfaceDescOf(int w, int h, PixelFormat format, DWORD caps) {
    // Fills a descriptor with the fields CreateSurface asks for on an off-screen surface. A
    // primary surface needs another one, as CreateSurface refuses a size or pixel format there.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.ddpfPixelFormat = DDrawPixelFormatOf(format);
    d.ddsCaps.dwCaps = caps;
    return d;
}

// The inverse of DDrawFormatFromPixelFormat for the formats listed. A format without a case comes
// back with only its size set and no flags, which the inverse reads as Unknown.
DDPIXELFORMAT DDrawPixelFormatOf(PixelFormat f) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    switch (f) {
        case PixelFormat::X1R5G5B5:
        case PixelFormat::A1R5G5B5:
            pf.dwFlags = DDPF_RGB;
            pf.dwRGBBitCount = 16;
            pf.dwRBitMask = 0x7C00, pf.dwGBitMask = 0x3E0, pf.dwBBitMask = 0x1F;
            // The colour masks are the same with and without alpha; only the flag and the alpha
            // mask tell A1R5G5B5 from X1R5G5B5.
            if (f == PixelFormat::A1R5G5B5) pf.dwFlags |= DDPF_ALPHAPIXELS, pf.dwRGBAlphaBitMask = 0x8000;
            break;
        case PixelFormat::R5G6B5:
            pf.dwFlags = DDPF_RGB;
            pf.dwRGBBitCount = 16;
            pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F;
            break;
        case PixelFormat::A4R4G4B4:
            pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
            pf.dwRGBBitCount = 16;
            pf.dwRBitMask = 0xF00, pf.dwGBitMask = 0xF0, pf.dwBBitMask = 0xF, pf.dwRGBAlphaBitMask = 0xF000;
            break;
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
            pf.dwFlags = DDPF_RGB;
            pf.dwRGBBitCount = 32;
            pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF;
            if (f == PixelFormat::A8R8G8B8) pf.dwFlags |= DDPF_ALPHAPIXELS, pf.dwRGBAlphaBitMask = 0xFF000000u;
            break;
        case PixelFormat::P8:
            pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
            pf.dwRGBBitCount = 8;
            break;
        case PixelFormat::Z16:
        case PixelFormat::Z32:
            pf.dwFlags = DDPF_ZBUFFER;
            pf.dwZBufferBitDepth = f == PixelFormat::Z16 ? 16 : 32;
            pf.dwZBitMask = f == PixelFormat::Z16 ? 0xFFFF : 0xFFFFFFFFu;
            break;
        default: break;
    }
    return pf;
}

// A format without DDPF_ALPHAPIXELS behaves as the format without alpha (its alpha mask,
// when given, only says where the bits sit): A8R8G8B8 masks give X8R8G8B8, A1R5G5B5 masks
// X1R5G5B5. 4-4-4-4 has no alpha-less twin and stays A4R4G4B4.
PixelFormat DDrawFormatFromPixelFormat(const DDPIXELFORMAT& pf) {
    // Depth formats are settled first, because their descriptors carry no RGB flag and would fail
    // the test that follows.
    if (pf.dwFlags & DDPF_ZBUFFER) {
        if (pf.dwZBufferBitDepth == 16) return PixelFormat::Z16;
        if (pf.dwZBufferBitDepth == 32) return PixelFormat::Z32;
        return PixelFormat::Unknown;
    }
    if (!(pf.dwFlags & DDPF_RGB) || (pf.dwFlags & DDPF_FOURCC)) return PixelFormat::Unknown;
    // Palette formats carry the RGB flag too, so they must be picked out before the masks are
    // compared.
    if (pf.dwFlags & DDPF_PALETTEINDEXED8) return pf.dwRGBBitCount == 8 ? PixelFormat::P8 : PixelFormat::Unknown;
    bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
    if (pf.dwRGBBitCount == 16) {
        // Masks must match exactly. A 16-bit format with red and blue swapped, for example, falls
        // through to Unknown, and CreateSurface then refuses it.
        if (pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x7E0 && pf.dwBBitMask == 0x1F) return PixelFormat::R5G6B5;
        if (pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x3E0 && pf.dwBBitMask == 0x1F)
            return alpha ? PixelFormat::A1R5G5B5 : PixelFormat::X1R5G5B5;
        if (pf.dwRBitMask == 0xF00 && pf.dwGBitMask == 0xF0 && pf.dwBBitMask == 0xF) return PixelFormat::A4R4G4B4;
    } else if (pf.dwRGBBitCount == 32) {
        if (pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF)
            return alpha ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8;
    }
    return PixelFormat::Unknown;
}

SurfaceMemory* DDrawSurfaceMemory(IDirectDrawSurface7* s) { return s ? s->Memory() : nullptr; }

// Finds the surface whose own memory descriptor sits at this address. A copy of a descriptor does
// not match, even when it points at the same pixels. The result carries no added reference.
IDirectDrawSurface7* DDrawSurfaceOf(SurfaceMemory* m) {
    for (IDirectDrawSurface7* s : g_surfaces)
        if (s->Memory() == m) return s;
    return nullptr;
}

void DDrawSetInterfaceHook(DDrawInterfaceHook hook) { g_interfaceHook = hook; }
void DDrawSetAccessHook(DDrawAccessHook hook) { g_accessHook = hook; }
int DDrawLiveSurfaces() { return static_cast<int>(g_surfaces.size()); }
int DDrawLiveObjects() { return g_liveObjects; }

void DDrawSetFlipBusy(int polls) { g_flipBusy = polls; }
int DDrawFlipStatusCalls() { return g_flipStatusCalls; }
void DDrawSetFlipStillDrawing(int flips) { g_flipStillDrawing = flips; }
// Marks the surfaces lost but leaves their pixels alone. Lock, Blt, BltFast and Flip then answer
// DDERR_SURFACELOST until Restore clears the mark.
void DDrawLoseSurfaces() {
    for (IDirectDrawSurface7* s : g_surfaces) s->lost_ = true;
}

// --- palettes ------------------------------------------------------------------------------

ULONG IDirectDrawPalette::AddRef() { return ++refs_; }
ULONG IDirectDrawPalette::Release() {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}
HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD base, DWORD count, PALETTEENTRY* entries) {
    // Comparing count with 256 - base avoids the sum base + count, which could wrap around. Base
    // 250 with count 6 passes and count 7 fails. A base of 256 or more is refused first, so the
    // subtraction cannot go below zero.
    if (!entries || base >= 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
    memcpy(entries, entries_ + base, count * sizeof(PALETTEENTRY));
    return DD_OK;
}
HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD base, DWORD count, const PALETTEENTRY* entries) {
    if (!entries || base >= 256 || count > 256 - base) return DDERR_INVALIDPARAMS;
    for (DWORD i = 0; i < count; ++i) {
        const PALETTEENTRY& e = entries[i];
        entries_[base + i] = e;
        // Keeps a second table as 0x00RRGGBB next to the caller's entries: red 0x12, green 0x34,
        // blue 0x56 give 0x123456. Both tables must change together, or GetEntries would disagree
        // with the colours in use.
        rgb_[base + i] = static_cast<uint32_t>(e.peRed) << 16 | static_cast<uint32_t>(e.peGreen) << 8 | e.peBlue;
    }
    return DD_OK;
}

// --- the module and its exports -----------------------------------------------------------

HINSTANCE DDrawGetModuleHandle(const char* name) {
    // Hiding the "DDRAW" entry makes the module look absent. The name is matched without regard to
    // case, with or without its extension.
    if (!name || g_exports[0].hidden) return nullptr;
    if (strcasecmp(name, "DDRAW") != 0 && strcasecmp(name, "DDRAW.DLL") != 0) return nullptr;
    return &g_moduleTag;
}

DDrawProc DDrawGetProcAddress(HINSTANCE module, const char* name) {
    // Only the handle from DDrawGetModuleHandle is accepted. Export names, unlike the module name,
    // are case sensitive, and a hidden export looks the same as one that does not exist.
    if (module != &g_moduleTag || !name) return nullptr;
    for (const Export& e : g_exports)
        if (e.proc && !e.hidden && strcmp(e.name, name) == 0) return e.proc;
    return nullptr;
}

// Also brings an export back when hidden is false. A name that matches nothing changes nothing.
void DDrawHideExport(const char* name, bool hidden) {
    for (Export& e : g_exports)
        if (name && strcmp(e.name, name) == 0) e.hidden = hidden;
}

// --- creation and enumeration ------------------------------------------------------------

HRESULT DirectDrawCreateEx(const GUID* driver, void** out, const GUID& iid, void*) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // The software renderer is the only driver, so a GUID naming another one is refused before
    // anything is created.
    if (!IsZeroGuid(driver)) return DDERR_INVALIDDIRECTDRAWGUID;
    if (!GuidEqual(iid, IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    auto* dd = new (std::nothrow) IDirectDraw7;
    if (!dd) return DDERR_OUTOFMEMORY;
    // Balanced by the decrement in IDirectDraw7::Release; DDrawLiveObjects reports the difference.
    ++g_liveObjects;
    *out = dd;
    return DD_OK;
}

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, void* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    // Stays null when creation fails, so the caller's pointer is cleared on errors as well.
    void* obj = nullptr;
    HRESULT r = DirectDrawCreateEx(driver, &obj, IID_IDirectDraw7, outer);
    *out = static_cast<IDirectDraw*>(obj);
    return r;
}

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD) {
    if (!callback) return DDERR_INVALIDPARAMS;
    // The callback is handed local arrays rather than the constants, so the text lasts only for
    // the duration of the call and a callback that wants it must copy it.
    char description[64], name[32];
    strcpy(description, kDriverDescription);
    strcpy(name, "display");
    // The null GUID stands for the default driver, and DirectDrawCreateEx accepts it in that form.
    // With a single driver to report, the callback's answer on whether to go on has no effect.
    callback(nullptr, description, name, context, nullptr);
    return DD_OK;
}

HRESULT DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, void* context) {
    if (!callback) return DDERR_INVALIDPARAMS;
    char description[64], name[32];
    strcpy(description, kDriverDescription);
    strcpy(name, "display");
    callback(nullptr, description, name, context);
    return DD_OK;
}

HRESULT DDrawEnumZBufferFormats(IDirectDraw7* dd, const GUID&, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
    if (!dd || !callback) return DDERR_INVALIDPARAMS;
    // Offers the 16-bit format before the 32-bit one, so a callback that stops at the first usable
    // format gets Z16. Stopping early still returns DD_OK.
    for (PixelFormat f : {PixelFormat::Z16, PixelFormat::Z32}) {
        DDPIXELFORMAT pf = DDrawPixelFormatOf(f);
        if (callback(&pf, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

// --- the DirectDraw object ---------------------------------------------------------------

ULONG IDirectDraw7::AddRef() { return ++refs_; }

ULONG IDirectDraw7::Release() {
    // The remaining steps run for the last reference only. An IDirect3D3 made from this object
    // holds one, so the object outlives it.
    if (--refs_ > 0) return refs_;
    // The object going away ends its exclusive mode.
    if (exclusive_ && IsWindow(wnd_)) PlatformBackendInUse().setFullscreen(wnd_, false);
    // Surfaces outlive their object only as plain memory: they forget it.
    for (IDirectDrawSurface7* s : g_surfaces)
        if (s->owner_ == this) s->owner_ = nullptr;
    --g_liveObjects;
    delete this;
    return 0;
}

HRESULT IDirectDraw7::QueryInterface(const GUID& iid, void** out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (GuidEqual(iid, IID_IDirectDraw7) || GuidEqual(iid, IID_IDirectDraw4)) {
        AddRef();
        *out = this;
        return DD_OK;
    }
    if (GuidEqual(iid, IID_IDirect3D3)) {
        // The new object starts with its own count, and its constructor takes a reference on this
        // one, so no AddRef is needed here.
        auto* d3d = new (std::nothrow) IDirect3D3(this);
        if (!d3d) return DDERR_OUTOFMEMORY;
        *out = d3d;
        return DD_OK;
    }
    // Interfaces this object does not know go to the hook when one is set. The caller's pointer is
    // already null by then.
    if (g_interfaceHook) return g_interfaceHook(this, iid, out);
    return E_NOINTERFACE;
}

HRESULT IDirectDraw7::SetCooperativeLevel(HWND wnd, DWORD flags) {
    bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    // Exclusive and full screen are accepted only together; either flag alone is an invalid
    // request.
    if (exclusive != ((flags & DDSCL_FULLSCREEN) != 0)) return DDERR_INVALIDPARAMS;
    if (exclusive && !IsWindow(wnd)) return DDERR_NOHWND;
    // Uses the old window, so it must come before wnd_ is replaced. Entering exclusive mode does
    // not change the screen yet; SetDisplayMode does that.
    if (exclusive_ && !exclusive && IsWindow(wnd_)) PlatformBackendInUse().setFullscreen(wnd_, false);
    wnd_ = wnd;
    exclusive_ = exclusive;
    // Zero means that no mode is set, which sends CreateSurface back to the desktop's size and
    // depth.
    if (!exclusive) modeWidth_ = modeHeight_ = bpp_ = 0;
    return DD_OK;
}

HRESULT IDirectDraw7::SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD, DWORD) {
    if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
    // The mode is stored only after these checks, so a refused request leaves the previous one in
    // force. A depth of 24 is refused.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || (bpp != 8 && bpp != 16 && bpp != 32))
        return DDERR_INVALIDMODE;
    modeWidth_ = static_cast<int>(width);
    modeHeight_ = static_cast<int>(height);
    bpp_ = static_cast<int>(bpp);
    PlatformBackendInUse().setFullscreen(wnd_, true);
    return DD_OK;
}

HRESULT IDirectDraw7::RestoreDisplayMode() {
    if (exclusive_ && IsWindow(wnd_)) PlatformBackendInUse().setFullscreen(wnd_, false);
    // Exclusive mode itself stays, so SetDisplayMode can be called again without a new
    // SetCooperativeLevel.
    modeWidth_ = modeHeight_ = bpp_ = 0;
    return DD_OK;
}

HRESULT IDirectDraw7::GetCaps(DDCAPS* driver, DDCAPS* emulation) {
    for (DDCAPS* c : {driver, emulation}) {
        // Either structure may be left out. The caller must set dwSize in those it passes, and it
        // is checked before the structure is cleared.
        if (!c) continue;
        if (c->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
        memset(c, 0, sizeof *c);
        c->dwSize = sizeof(DDCAPS);
        c->dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY;
        c->dwCaps2 = 0;  // no gamma ramp on the primary
        // 256 << 20 is 268435456 bytes, or 256 MB. The figure is fixed and does not fall as
        // surfaces are created.
        c->dwVidMemTotal = c->dwVidMemFree = 256u << 20;
    }
    return DD_OK;
}

HRESULT IDirectDraw7::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD) {
    if (!id) return DDERR_INVALIDPARAMS;
    memset(id, 0, sizeof *id);
    strcpy(id->szDriver, kDriverName);
    strcpy(id->szDescription, kDriverDescription);
    id->liDriverVersion = 1;
    return DD_OK;
}

HRESULT IDirectDraw7::CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out, void*) {
    if (!out || !entries) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!(flags & DDPCAPS_8BIT)) return DDERR_INVALIDPARAMS;  // only 256-entry palettes here
    auto* p = new (std::nothrow) IDirectDrawPalette;
    if (!p) return DDERR_OUTOFMEMORY;
    // Goes through SetEntries so that the raw entries and the packed colours are filled together.
    // The caller must supply all 256 entries.
    p->SetEntries(0, 0, 256, entries);
    *out = p;
    return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(DWORD, IDirectDrawClipper** out, void*) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = new (std::nothrow) IDirectDrawClipper;
    return *out ? DD_OK : DDERR_OUTOFMEMORY;
}

HRESULT IDirectDraw7::GetScanLine(DWORD* line) {
    if (!line) return DDERR_INVALIDPARAMS;
    // A 60 Hz beam over the desktop's rows, from the tick counter.
    DesktopInfo d{};
    PlatformBackendInUse().desktop(&d);
    uint32_t phase = (GetTickCount() * 60u) % 1000u;
    *line = static_cast<DWORD>(phase * static_cast<uint32_t>(std::max(1, d.height)) / 1000u);
    return DD_OK;
}

// Returns at once, so a loop that relies on this call for its pace is not slowed down.
HRESULT IDirectDraw7::WaitForVerticalBlank(DWORD, HANDLE) { return DD_OK; }

HRESULT IDirectDraw7::CreateSurface(DDSURFACEDESC2* in, IDirectDrawSurface7** out, void*) {
    if (!in || !out || in->dwSize != sizeof(DDSURFACEDESC2) || !(in->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // Works on a copy, so the size filled in for a primary surface does not show up in the
    // caller's descriptor.
    DDSURFACEDESC2 d = *in;
    DWORD caps = d.ddsCaps.dwCaps;
    PixelFormat format = PixelFormat::Unknown;
    // The mode set with SetDisplayMode wins over the desktop's depth; bpp_ is 0 when there is
    // none.
    int displayBpp = bpp_ ? bpp_ : DesktopBpp();
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // A primary surface takes its size and format from the display, so a caller naming any of
        // them is refused.
        if (d.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if ((caps & DDSCAPS_FLIP) && !exclusive_) return DDERR_NOEXCLUSIVEMODE;
        // A flip chain has exactly one back buffer, which is what the single backBuffer_ link can
        // hold.
        if ((caps & DDSCAPS_FLIP) && (!(d.dwFlags & DDSD_BACKBUFFERCOUNT) || d.dwBackBufferCount != 1))
            return DDERR_INVALIDPARAMS;
        DesktopInfo desk{};
        PlatformBackendInUse().desktop(&desk);
        d.dwWidth = static_cast<DWORD>(exclusive_ && modeWidth_ ? modeWidth_ : desk.width);
        d.dwHeight = static_cast<DWORD>(exclusive_ && modeHeight_ ? modeHeight_ : desk.height);
        format = FormatForDepth(displayBpp);
    } else {
        if (!(d.dwFlags & DDSD_WIDTH) || !(d.dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        if (d.dwWidth == 0 || d.dwHeight == 0) return DDERR_INVALIDPARAMS;
        if (d.dwWidth > kMaxSide || d.dwHeight > kMaxSide) return DDERR_TOOBIGSIZE;
        if (d.dwFlags & DDSD_PIXELFORMAT) {
            if (d.ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPIXELFORMAT;
            format = DDrawFormatFromPixelFormat(d.ddpfPixelFormat);
            if (format == PixelFormat::Unknown) return DDERR_INVALIDPIXELFORMAT;
        } else {
            // A depth buffer has no display format to fall back on, so its pixel format must be
            // given.
            if (caps & DDSCAPS_ZBUFFER) return DDERR_INVALIDPIXELFORMAT;
            format = FormatForDepth(displayBpp);
        }
        bool isZ = format == PixelFormat::Z16 || format == PixelFormat::Z32;
        // The depth capability and a depth format must come together. A Z16 format without the
        // capability fails just like the capability with a colour format.
        if (isZ != ((caps & DDSCAPS_ZBUFFER) != 0)) return DDERR_INVALIDPIXELFORMAT;
    }
    int mipLevels = 1;
    if (caps & DDSCAPS_MIPMAP) {
        if (!(d.dwFlags & DDSD_MIPMAPCOUNT) || d.dwMipMapCount < 1 || d.dwMipMapCount > 16) return DDERR_INVALIDPARAMS;
        mipLevels = static_cast<int>(d.dwMipMapCount);
    }

    auto* s = new (std::nothrow) IDirectDrawSurface7(this, d, format);
    // The constructor cannot report failure, so a null bits pointer is the sign that the pixel
    // memory could not be had. Release then also takes the surface out of g_surfaces.
    if (!s || !s->mem_.bits) {
        if (s) s->Release();
        return DDERR_OUTOFMEMORY;
    }
    if (caps & DDSCAPS_FLIP) {
        // Starts from the finished front descriptor, so both surfaces get the same size, format
        // and pitch. Flip depends on that when it copies the whole block.
        DDSURFACEDESC2 bd = s->desc_;
        bd.ddsCaps.dwCaps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER;
        bd.dwBackBufferCount = 0;
        auto* back = new (std::nothrow) IDirectDrawSurface7(this, bd, format);
        if (!back || !back->mem_.bits) {
            if (back) back->Release();
            s->Release();
            return DDERR_OUTOFMEMORY;
        }
        s->desc_.ddsCaps.dwCaps |= DDSCAPS_FRONTBUFFER;
        s->backBuffer_ = back;
        // From here on, references on the back buffer are counted on the front. The link is made
        // only once both surfaces exist, so the failure path above can release each on its own.
        back->front_ = s;
    }
    IDirectDrawSurface7* level = s;
    for (int k = 1; k < mipLevels; ++k) {
        DDSURFACEDESC2 md = s->desc_;
        // Each side halves per level and stops at 1. A 256 by 64 top gives 32 by 8 at level 3 and
        // 1 by 1 at level 8, where 64 >> 8 would be 0.
        md.dwWidth = std::max<DWORD>(1, s->desc_.dwWidth >> k);
        md.dwHeight = std::max<DWORD>(1, s->desc_.dwHeight >> k);
        // Counts the levels from this one down: a chain of 4 has the values 4, 3, 2 and 1.
        md.dwMipMapCount = static_cast<DWORD>(mipLevels - k);
        auto* next = new (std::nothrow) IDirectDrawSurface7(this, md, format);
        if (!next || !next->mem_.bits) {
            if (next) next->Release();
            s->Release();
            return DDERR_OUTOFMEMORY;
        }
        // Linked as soon as it is made, so that when a later level fails, releasing the top
        // surface frees those already built.
        level->mipNext_ = next;
        level = next;
    }
    *out = s;
    return DD_OK;
}

// --- clipper and gamma -------------------------------------------------------------------

// --- the older 3D interface ---------------------------------------------------------------

IDirect3D3::IDirect3D3(IDirectDraw7* dd) : dd_(dd) { dd_->AddRef(); }

ULONG IDirect3D3::AddRef() { return ++refs_; }

// The last release gives back the reference on the DirectDraw object that the constructor took,
// which may in turn delete that object.
ULONG IDirect3D3::Release() {
    if (--refs_ > 0) return refs_;
    dd_->Release();
    delete this;
    return 0;
}

HRESULT IDirect3D3::EnumZBufferFormats(const GUID& device, HRESULT (*callback)(DDPIXELFORMAT*, void*), void* context) {
    return DDrawEnumZBufferFormats(dd_, device, callback, context);
}

ULONG IDirectDrawClipper::AddRef() { return ++refs_; }
ULONG IDirectDrawClipper::Release() {
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}
HRESULT IDirectDrawClipper::SetHWnd(DWORD, HWND wnd) {
    // The window is only remembered. Blt looks it up on each call, so a change here applies to the
    // next blit on the surfaces using this clipper.
    wnd_ = wnd;
    return DD_OK;
}
HRESULT IDirectDrawClipper::GetHWnd(HWND* wnd) {
    if (!wnd) return DDERR_INVALIDPARAMS;
    *wnd = wnd_;
    return DD_OK;
}

// Holding the surface keeps gamma_ valid, as the ramp lives in the surface and not in this object.
// Several controls on one surface therefore see the same ramp.
IDirectDrawGammaControl::IDirectDrawGammaControl(IDirectDrawSurface7* surface) : surface_(surface) { surface_->AddRef(); }
ULONG IDirectDrawGammaControl::AddRef() { return ++refs_; }
ULONG IDirectDrawGammaControl::Release() {
    if (--refs_ > 0) return refs_;
    surface_->Release();
    delete this;
    return 0;
}
HRESULT IDirectDrawGammaControl::GetGammaRamp(DWORD, DDGAMMARAMP* ramp) {
    if (!ramp) return DDERR_INVALIDPARAMS;
    *ramp = surface_->gamma_;
    return DD_OK;
}
HRESULT IDirectDrawGammaControl::SetGammaRamp(DWORD, const DDGAMMARAMP* ramp) {
    if (!ramp) return DDERR_INVALIDPARAMS;
    surface_->gamma_ = *ramp;  // kept and read back; the picture is not changed by it
    return DD_OK;
}

// --- surfaces ----------------------------------------------------------------------------

IDirectDrawSurface7::IDirectDrawSurface7(IDirectDraw7* owner, const DDSURFACEDESC2& d, PixelFormat format)
    : owner_(owner), desc_(d) {
    int bpp = PixelFormatBytes(format);
    mem_.width = static_cast<int>(d.dwWidth);
    mem_.height = static_cast<int>(d.dwHeight);
    mem_.pitch = mem_.width * bpp;
    mem_.format = format;
    // The memory is zeroed, so a new surface starts with all its pixel values at 0. On failure
    // bits stays null, which CreateSurface checks.
    mem_.bits = static_cast<uint8_t*>(calloc(static_cast<size_t>(mem_.pitch) * static_cast<size_t>(mem_.height), 1));
    // A colour key given at creation works as if SetColorKey had been called, with the same
    // inclusive range.
    if (d.dwFlags & DDSD_CKSRCBLT) {
        mem_.hasColorKey = true;
        mem_.colorKeyLow = d.ddckCKSrcBlt.dwColorSpaceLowValue;
        mem_.colorKeyHigh = d.ddckCKSrcBlt.dwColorSpaceHighValue;
    }
    desc_.dwFlags |= DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc_.lPitch = mem_.pitch;
    desc_.lpSurface = nullptr;
    // A caller's own pixel format stays as it was given, so GetSurfaceDesc returns the same masks
    // and flags.
    if (!(d.dwFlags & DDSD_PIXELFORMAT)) desc_.ddpfPixelFormat = DDrawPixelFormatOf(format);
    // A surface with no stated memory pool reports itself as local video memory, though the pixels
    // come from calloc either way.
    if (!(desc_.ddsCaps.dwCaps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)))
        desc_.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0 to 255 evenly over 16 bits: 128 becomes 32896 and 255
        // becomes 65535. The ramp starts out as a straight line.
        WORD v = static_cast<WORD>(i * 257);
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
    }
    g_surfaces.push_back(this);
}

IDirectDrawSurface7::~IDirectDrawSurface7() {
    g_surfaces.erase(std::remove(g_surfaces.begin(), g_surfaces.end(), this), g_surfaces.end());
    // The device context was made over mem_, so it must go before the pixels are freed at the end.
    if (dc_) GdiDeleteSurfaceDC(static_cast<HDC>(dc_));
    if (attachedZ_) attachedZ_->Release();
    if (backBuffer_) {
        // The link must be cut first. Otherwise the back buffer's Release would pass to this
        // surface, which is already being destroyed.
        backBuffer_->front_ = nullptr;
        backBuffer_->Release();
    }
    // Each level releases the next from its own destructor, so the chain unwinds downwards. A
    // level that a caller still holds stays alive with the levels below it.
    if (mipNext_) mipNext_->Release();
    if (clipper_) clipper_->Release();
    if (palette_) palette_->Release();
    free(mem_.bits);
}

ULONG IDirectDrawSurface7::AddRef() {
    // The surfaces of a chain live and die with their front (or top) surface.
    if (front_) return front_->AddRef();
    return ++refs_;
}

ULONG IDirectDrawSurface7::Release() {
    // Mirrors AddRef: a back buffer's release counts against its front, so dropping the last
    // reference through either surface deletes the pair.
    if (front_) return front_->Release();
    if (--refs_ > 0) return refs_;
    delete this;
    return 0;
}

HRESULT IDirectDrawSurface7::QueryInterface(const GUID& iid, void** out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (GuidEqual(iid, IID_IDirectDrawSurface7)) {
        AddRef();
        *out = this;
        return DD_OK;
    }
    if (GuidEqual(iid, IID_IDirectDrawGammaControl)) {
        // Gamma belongs to the display, so only a primary surface offers the control.
        if (!(desc_.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return E_NOINTERFACE;
        auto* g = new (std::nothrow) IDirectDrawGammaControl(this);
        if (!g) return DDERR_OUTOFMEMORY;
        *out = g;
        return DD_OK;
    }
    return E_NOINTERFACE;
}

HRESULT IDirectDrawSurface7::GetSurfaceDesc(DDSURFACEDESC2* desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    *desc = desc_;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD, HANDLE) {
    BeforeAccess();
    // The caller must set dwSize beforehand; the whole structure is overwritten on success and
    // left alone on failure.
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (Locked()) return DDERR_SURFACEBUSY;
    RECT r = rect ? *rect : WholeRect(mem_);
    if (!RectInside(r, mem_)) return DDERR_INVALIDRECT;
    *desc = desc_;
    desc->dwFlags |= DDSD_LPSURFACE;
    // Points at the rectangle's top left pixel, while the pitch stays that of the whole surface.
    // With 16-bit pixels and a pitch of 1280, left 10 and top 2 give an offset of 2580 bytes. Only
    // the caller's copy gets the pointer; desc_ keeps null.
    desc->lpSurface = mem_.bits + static_cast<ptrdiff_t>(r.top) * mem_.pitch +
                      static_cast<ptrdiff_t>(r.left) * PixelFormatBytes(mem_.format);
    desc->lPitch = mem_.pitch;
    locked_ = true;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(RECT*) {
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    Touch();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::IsLost() { return lost_ ? DDERR_SURFACELOST : DD_OK; }
HRESULT IDirectDrawSurface7::Restore() {
    lost_ = false;
    if (backBuffer_) backBuffer_->lost_ = false;  // a flip chain comes back whole
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetPalette(IDirectDrawPalette* palette) {
    if (mem_.format != PixelFormat::P8 && palette) return DDERR_INVALIDPIXELFORMAT;
    // The new palette gains its reference before the old one loses its own, so setting the same
    // palette again cannot delete it in between.
    if (palette) palette->AddRef();
    if (palette_) palette_->Release();
    palette_ = palette;
    // The memory descriptor carries its own pointer to the colours, which PresentRect reads, so it
    // has to follow each palette change.
    mem_.palette = palette ? palette->Colours() : nullptr;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetPalette(IDirectDrawPalette** out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = palette_;
    if (!palette_) return DDERR_NOPALETTEATTACHED;
    palette_->AddRef();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Blt(RECT* dstRect, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags, DDBLTFX* fx) {
    BeforeAccess();
    if (lost_ || (src && src->lost_)) return DDERR_SURFACELOST;
    if (Locked() || (src && src->Locked())) return DDERR_SURFACEBUSY;
    bool isZ = mem_.format == PixelFormat::Z16 || mem_.format == PixelFormat::Z32;
    if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        if (!fx) return DDERR_INVALIDPARAMS;
        bool depth = (flags & DDBLT_DEPTHFILL) != 0;
        // A depth fill needs a depth surface and a colour fill a colour surface; a mismatch is
        // refused either way.
        if (depth != isZ) return DDERR_INVALIDPARAMS;
        RECT r = dstRect ? *dstRect : WholeRect(mem_);
        if (!RectInside(r, mem_)) return DDERR_INVALIDRECT;
        FillRect(mem_, r, depth ? fx->dwFillDepth : fx->dwFillColor);
        Touch();
        return DD_OK;
    }
    if (!src) return DDERR_INVALIDPARAMS;
    bool srcZ = src->mem_.format == PixelFormat::Z16 || src->mem_.format == PixelFormat::Z32;
    if (isZ || srcZ) return isZ && srcZ && src->mem_.format == mem_.format ? DD_OK : DDERR_INVALIDPIXELFORMAT;
    RECT s = srcRect ? *srcRect : WholeRect(src->mem_);
    if (!RectInside(s, src->mem_)) return DDERR_INVALIDRECT;

    // The primary with a clipper on a window stands for that window's client area: the
    // picture goes to the back end, which scales it to the client area.
    HWND clipWnd = nullptr;
    // A clipper without a window leaves clipWnd null, and the blit then goes into the surface's
    // own memory like any other.
    if (clipper_) clipper_->GetHWnd(&clipWnd);
    if ((desc_.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) && clipWnd) {
        // Here the rectangle is in screen coordinates and may reach beyond the primary, so it only
        // has to be non-empty. The surface's own pixels are not written on this path.
        if (dstRect && (dstRect->right <= dstRect->left || dstRect->bottom <= dstRect->top)) return DDERR_INVALIDRECT;
        RECT part{};
        if (dstRect && !WholeClient(clipWnd, *dstRect, &part)) PresentPart(clipWnd, src->mem_, s, part);
        else PresentRect(clipWnd, src->mem_, s);
        return DD_OK;
    }

    RECT d = dstRect ? *dstRect : WholeRect(mem_);
    if (!RectInside(d, mem_)) return DDERR_INVALIDRECT;
    // The key comes from the source surface. Asking for a keyed blit from a source without one
    // gives a plain copy.
    bool key = (flags & DDBLT_KEYSRC) && src->mem_.hasColorKey;
    if (src == this) {
        // Overlapping copy within one surface: from a snapshot of the source.
        SurfaceMemory copy = mem_;
        // Copying in place could read rows already overwritten. The snapshot takes the whole
        // surface, so the source rectangle's coordinates stay valid in it.
        std::vector<uint8_t> bytes(mem_.bits, mem_.bits + static_cast<size_t>(mem_.pitch) * mem_.height);
        copy.bits = bytes.data();
        CopyScaled(mem_, d, copy, s, key, mem_.colorKeyLow, mem_.colorKeyHigh);
    } else {
        CopyScaled(mem_, d, src->mem_, s, key, src->mem_.colorKeyLow, src->mem_.colorKeyHigh);
    }
    Touch();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::BltFast(DWORD x, DWORD y, IDirectDrawSurface7* src, RECT* srcRect, DWORD flags) {
    BeforeAccess();
    if (!src) return DDERR_INVALIDPARAMS;
    if (lost_ || src->lost_) return DDERR_SURFACELOST;
    RECT s = srcRect ? *srcRect : WholeRect(src->mem_);
    if (!RectInside(s, src->mem_)) return DDERR_INVALIDRECT;
    // The coordinates are unsigned, so a negative value from the caller arrives as a huge number.
    // It is refused here, before the casts and additions below could overflow.
    if (x > static_cast<DWORD>(kMaxSide) || y > static_cast<DWORD>(kMaxSide)) return DDERR_INVALIDRECT;
    // The destination takes the source rectangle's size, so this call does not scale. 100 by 50
    // pixels at 10,20 end at 110,70.
    RECT d{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x) + (s.right - s.left),
           static_cast<LONG>(y) + (s.bottom - s.top)};
    if (!RectInside(d, mem_)) return DDERR_INVALIDRECT;
    DWORD bltFlags = (flags & DDBLTFAST_SRCCOLORKEY) ? static_cast<DWORD>(DDBLT_KEYSRC) : 0u;
    if (clipper_) {
        // BltFast never goes through a clipper.
        IDirectDrawClipper* c = clipper_;
        // Hiding the clipper makes Blt write into the surface itself instead of a window. The
        // pointer is only set aside, with no change to its reference count, so it must be put back
        // whatever Blt returns.
        clipper_ = nullptr;
        HRESULT r = Blt(&d, src, &s, bltFlags, nullptr);
        clipper_ = c;
        return r;
    }
    return Blt(&d, src, &s, bltFlags, nullptr);
}

HRESULT IDirectDrawSurface7::Flip(IDirectDrawSurface7*, DWORD) {
    BeforeAccess();
    if (!backBuffer_) return DDERR_NOTFLIPPABLE;
    // One lost or locked surface stops the flip for both, since the copy reads one and writes the
    // other.
    if (lost_ || backBuffer_->lost_) return DDERR_SURFACELOST;
    if (Locked() || backBuffer_->Locked()) return DDERR_SURFACEBUSY;
    if (g_flipStillDrawing > 0) {
        // Counted only for flips that passed the checks above, and before the copy, so a refused
        // flip leaves the front's picture unchanged and the caller can try again.
        --g_flipStillDrawing;
        return DDERR_WASSTILLDRAWING;
    }
    // The back buffer's picture becomes the front's; the back buffer keeps it too, so a
    // frame that draws nothing shows the same picture instead of an older one.
    memcpy(mem_.bits, backBuffer_->mem_.bits, static_cast<size_t>(mem_.pitch) * mem_.height);
    Touch();
    // The owner is null once the DirectDraw object is gone; the copy is still made, but there is
    // no window to show it in.
    if (owner_) PresentRect(owner_->CooperativeWindow(), mem_, WholeRect(mem_));
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetFlipStatus(DWORD) {
    ++g_flipStatusCalls;
    if (g_flipBusy == 0) return DD_OK;
    // A positive count runs down by one per call. A negative one stays as it is, so the answer
    // remains "drawing" until DDrawSetFlipBusy sets another value.
    if (g_flipBusy > 0) --g_flipBusy;
    return DDERR_WASSTILLDRAWING;
}

HRESULT IDirectDrawSurface7::AddAttachedSurface(IDirectDrawSurface7* z) {
    if (!z || z == this) return DDERR_INVALIDPARAMS;
    if (z->mem_.format != PixelFormat::Z16 && z->mem_.format != PixelFormat::Z32) return DDERR_CANNOTATTACHSURFACE;
    if (mem_.format == PixelFormat::Z16 || mem_.format == PixelFormat::Z32) return DDERR_CANNOTATTACHSURFACE;
    // Attaching the same buffer twice has its own error code. A different one is refused until
    // DeleteAttachedSurface removes the first.
    if (attachedZ_ == z) return DDERR_SURFACEALREADYATTACHED;
    if (attachedZ_) return DDERR_CANNOTATTACHSURFACE;
    // The depth buffer may be larger than the colour surface but not smaller, so each colour pixel
    // has a depth value at the same coordinates.
    if (z->mem_.width < mem_.width || z->mem_.height < mem_.height) return DDERR_CANNOTATTACHSURFACE;
    z->AddRef();
    attachedZ_ = z;
    // Points into the other surface's memory descriptor; the reference taken above keeps it valid
    // for as long as the buffer is attached.
    mem_.zbuffer = &z->mem_;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::DeleteAttachedSurface(DWORD, IDirectDrawSurface7* z) {
    // A null z removes whichever buffer is attached.
    if (!attachedZ_ || (z && z != attachedZ_)) return DDERR_SURFACENOTATTACHED;
    IDirectDrawSurface7* old = attachedZ_;
    attachedZ_ = nullptr;
    mem_.zbuffer = nullptr;
    // Comes last because it may delete the depth surface, and no member should still point at it
    // by then.
    old->Release();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) {
    if (!caps || !out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    IDirectDrawSurface7* found = nullptr;
    // With several capabilities set, the back buffer wins over the depth buffer, and that over the
    // next mip level. Only the level directly below is returned, so a caller walks a mip chain by
    // asking each level in turn.
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) && backBuffer_) found = backBuffer_;
    else if ((caps->dwCaps & DDSCAPS_ZBUFFER) && attachedZ_) found = attachedZ_;
    else if ((caps->dwCaps & DDSCAPS_MIPMAP) && mipNext_) found = mipNext_;
    if (!found) return DDERR_NOTFOUND;
    // The caller must release what it gets. For a back buffer the reference is counted on the
    // front surface.
    found->AddRef();
    *out = found;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetClipper(IDirectDrawClipper* clipper) {
    // Same order as in SetPalette: setting the clipper already in place must not drop its last
    // reference first.
    if (clipper) clipper->AddRef();
    if (clipper_) clipper_->Release();
    clipper_ = clipper;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetClipper(IDirectDrawClipper** out) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = clipper_;
    if (!clipper_) return DDERR_NOCLIPPERATTACHED;
    clipper_->AddRef();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (!(flags & DDCKEY_SRCBLT)) return DDERR_UNSUPPORTED;
    if (!key) {
        // A null key removes the current one. The flag in desc_ changes with it, so that
        // GetSurfaceDesc and GetColorKey agree.
        mem_.hasColorKey = false;
        desc_.dwFlags &= ~DDSD_CKSRCBLT;
    } else {
        mem_.hasColorKey = true;
        // The limits are raw pixel values in this surface's format, as CopyScaled compares them
        // before any conversion.
        mem_.colorKeyLow = key->dwColorSpaceLowValue;
        mem_.colorKeyHigh = key->dwColorSpaceHighValue;
        desc_.dwFlags |= DDSD_CKSRCBLT;
        desc_.ddckCKSrcBlt = *key;
    }
    Touch();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetColorKey(DWORD flags, DDCOLORKEY* key) {
    if (!key || !(flags & DDCKEY_SRCBLT)) return DDERR_INVALIDPARAMS;
    if (!mem_.hasColorKey) return DDERR_NOCOLORKEY;
    key->dwColorSpaceLowValue = mem_.colorKeyLow;
    key->dwColorSpaceHighValue = mem_.colorKeyHigh;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::GetDC(HDC* dc) {
    BeforeAccess();
    if (!dc) return DDERR_INVALIDPARAMS;
    // A surface has one device context at a time; ReleaseDC must come before the next GetDC.
    if (dc_) return DDERR_DCALREADYCREATED;
    if (locked_) return DDERR_SURFACEBUSY;
    if (mem_.format == PixelFormat::Z16 || mem_.format == PixelFormat::Z32) return DDERR_CANTCREATEDC;
    // The context is given the address of mem_ itself rather than a copy of the pixels, so it must
    // not outlive the surface.
    HDC h = GdiCreateSurfaceDC(&mem_);
    if (!h) return DDERR_CANTCREATEDC;
    dc_ = h;
    *dc = h;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::ReleaseDC(HDC dc) {
    // Only the context handed out by GetDC is accepted. A second release finds dc_ null and fails
    // the same way.
    if (!dc_ || dc != dc_) return DDERR_NODC;
    GdiDeleteSurfaceDC(dc);
    dc_ = nullptr;
    Touch();
    return DD_OK;
}
