// The texture store: slot table, creation, freeing, locks and the old upload path.
#include "device/texture_store.h"

#include <cstring>

#include "device/display.h"
#include "runtime/errors.h"
#include "runtime/files.h"

// Manages textures as numbered slots, each owning a DirectDraw surface with an optional z-buffer,
// pixel copy and chain of mipmap links. TexCreate takes an id, builds the surface and its extras
// and reports the id through g_texLastCreated; TexFree releases them and puts the id up for reuse.
// Slots and links both come from fixed pools with a free stack and a high-water count. TexUpload
// converts a slot's pixel copy into its surface through the lock globals, and TexApplyColorKey
// edits the surface in place.
TextureSlot g_tex[TEX_SLOTS];
int g_texCount = 0;
int g_texLastCreated = -1;
// While non-zero, TexCreateSurface makes plain offscreen surfaces in video memory, even for
// TEXF_RENDERTARGET; TEXF_MIPMAP still takes precedence.
int g_makeOffscreen = 0;
int g_texDynamicA = -1, g_texDynamicB = -1;
// Compared with the 15 colour bits of a 5-5-5 pixel: 0x4210 is 16 in red, green and blue, a mid
// grey.
uint16_t COLOR_KEY = 0x4210;
// Read by TexCreate for each new slot; with TEXF_MIPMAP it has to be 1..TEX_MIP_MAX beforehand or
// the creation is refused.
int g_texMipLevels = 0;
// One lock's result for the whole store: a second TexLockSurface overwrites the address and pitch
// of the first.
uint8_t* g_texLockBits = nullptr;
int g_texLockPitch = 0;
HRESULT (*g_texBindTest)(IDirectDrawSurface7* surface) = nullptr;
// Optional; called with the id while the surface still exists, before the slot is taken apart.
void (*g_texFreeHook)(int id) = nullptr;

namespace {

int g_freeStack[TEX_SLOTS];
int g_freeCount = 0;
bool g_slotFree[TEX_SLOTS];  // on the free stack (a second TexFree of it is refused)

// Mipmap levels as chains of pool entries, each holding one reference to its surface, which
// PushLink gives back.
TexImageLink g_links[TEX_LINKS];
int g_linkFree[TEX_LINKS];
int g_linkFreeCount = 0;
int g_linkCount = 0;

void PushLink(int link) {
    if (link >= 0 && link < TEX_LINKS && g_linkFreeCount < TEX_LINKS) {
        if (g_links[link].surface) g_links[link].surface->Release();
        g_links[link] = {TEX_LINK_END, nullptr};
        g_linkFree[g_linkFreeCount++] = link;
    }
}

// Returns the chain from `first` to the free stack (bounded by the pool size).
void FreeChain(int first) {
    int link = first;
    for (int guard = 0; link >= 0 && link < TEX_LINKS && guard < TEX_LINKS; ++guard) {
        // Read before PushLink, which resets the entry and its next.
        int next = g_links[link].next;
        PushLink(link);
        link = next;
    }
}

// Releases what a slot holds (surfaces, pixel copy, links); the slot record is cleared.
void ReleaseSlot(int id) {
    TextureSlot& t = g_tex[id];
    if (g_texFreeHook && t.surface) g_texFreeHook(id);
    MemFree(&t.pixelCopy);
    if (t.zbuffer) {
        // The z-buffer is detached while both surfaces exist, then the slot's own reference to it
        // is dropped.
        if (t.surface) t.surface->DeleteAttachedSurface(0, t.zbuffer);
        t.zbuffer->Release();
        t.zbuffer = nullptr;
    }
    // The first link holds a reference of its own to the main surface, so freeing the chain leaves
    // t.surface valid for the release below.
    if (t.flags & TEXF_MIPMAP) FreeChain(t.firstLink);
    if (t.surface) {
        t.surface->Release();
        t.surface = nullptr;
    }
    if (g_texDynamicA == id) g_texDynamicA = -1;
    if (g_texDynamicB == id) g_texDynamicB = -1;
    t.firstLink = TEX_LINK_END;
}

void PushFree(int id) {
    if (g_freeCount < TEX_SLOTS) {
        g_freeStack[g_freeCount++] = id;
        g_slotFree[id] = true;
    }
}

}  // namespace

TexImageLink* TexLinkAt(int link) { return link >= 0 && link < TEX_LINKS ? &g_links[link] : nullptr; }

// g_texCount is a high-water mark that also counts freed ids, so the free flag has to be checked
// as well.
bool TexIsLive(int id) { return id >= 0 && id < g_texCount && !g_slotFree[id]; }

bool TexPixelFormat(int format, DDPIXELFORMAT* out) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB;
    switch (format) {
        case TEXFMT_X1R5G5B5:
        case TEXFMT_A1R5G5B5:
            pf.dwRGBBitCount = 16, pf.dwRBitMask = 0x7C00, pf.dwGBitMask = 0x3E0, pf.dwBBitMask = 0x1F;
            pf.dwRGBAlphaBitMask = 0x8000;
            break;
        case TEXFMT_R5G6B5:
            pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F;
            break;
        case TEXFMT_A4R4G4B4:
            pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF00, pf.dwGBitMask = 0xF0, pf.dwBBitMask = 0xF;
            pf.dwRGBAlphaBitMask = 0xF000;
            break;
        case TEXFMT_A8R8G8B8:
            pf.dwRGBBitCount = 32, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF;
            pf.dwRGBAlphaBitMask = 0xFF000000u;
            break;
        default: return false;
    }
    *out = pf;
    return true;
}

// The last freed id is handed out first, and the count grows when the stack is empty. The record
// is not cleared here; TexCreate does that.
BOOL TexAllocSlot(int* id) {
    if (g_freeCount > 0) {
        *id = g_freeStack[--g_freeCount];
        g_slotFree[*id] = false;
        return TRUE;
    }
    if (g_texCount >= TEX_SLOTS) {
        g_moduleError = MODERR_TEXFULL;
        return FALSE;
    }
    *id = g_texCount++;
    g_slotFree[*id] = false;
    return TRUE;
}

BOOL TexAllocImageSlot(int* link) {
    if (g_linkFreeCount > 0) {
        *link = g_linkFree[--g_linkFreeCount];
    } else if (g_linkCount < TEX_LINKS) {
        *link = g_linkCount++;
    } else {
        g_moduleError = MODERR_MIPLINKFULL;
        return FALSE;
    }
    g_links[*link] = {TEX_LINK_END, nullptr};
    return TRUE;
}

// Expects the slot's mipLevels to be set already. The first matching case wins: mipmap chain,
// offscreen, render target, then an ordinary managed texture. On failure the slot stays allocated,
// and TexCreate cleans up.
BOOL TexCreateSurface(int id, int width, int height, int format, uint32_t flags) {
    TextureSlot& t = g_tex[id];
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    if (flags & TEXF_MIPMAP) {
        if (t.mipLevels < 1 || t.mipLevels > TEX_MIP_MAX) {
            g_moduleError = MODERR_MIPCOUNT;
            return FALSE;
        }
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = static_cast<DWORD>(t.mipLevels);
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
    } else if (g_makeOffscreen) {
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
    } else if (flags & TEXF_RENDERTARGET) {
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    } else {
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CKSRCBLT | DDSD_TEXTURESTAGE;
        d.ddckCKSrcBlt = {0, 0};
        d.dwTextureStage = 0;
        d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
        d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
    }
    // Tests for equality, not a bit: the hint is given when the dynamic flag stands alone. The id
    // is noted before the surface exists, and ReleaseSlot sets it back to -1 if the creation
    // fails.
    if (flags == TEXF_DYNAMIC_A || flags == TEXF_DYNAMIC_B) {
        d.ddsCaps.dwCaps2 |= DDSCAPS2_HINTDYNAMIC;
        (flags == TEXF_DYNAMIC_A ? g_texDynamicA : g_texDynamicB) = id;
    }
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    if (!TexPixelFormat(format, &d.ddpfPixelFormat)) {
        g_sysError = DISPLAYCHANGE;
        return FALSE;
    }
    if (!g_dd) {
        g_ddResult = DDERR_NOTINITIALIZED;
        return FALSE;
    }
    g_ddResult = g_dd->CreateSurface(&d, &t.surface, nullptr);
    if (g_ddResult != DD_OK) {
        t.surface = nullptr;
        return FALSE;
    }
    t.desc = {};
    t.desc.dwSize = sizeof t.desc;
    g_ddResult = t.surface->GetSurfaceDesc(&t.desc);
    return g_ddResult == DD_OK;
}

BOOL TexCreate(int width, int height, int format, uint32_t flags, BOOL withZ) {
    int id;
    if (!TexAllocSlot(&id)) return FALSE;
    TextureSlot& t = g_tex[id];
    t = TextureSlot{};
    t.format = format;
    t.width = static_cast<uint32_t>(width);
    t.height = static_cast<uint32_t>(height);
    t.copyPitch = width * 2;
    t.flags = flags;
    t.mipLevels = g_texMipLevels;
    t.firstLink = TEX_LINK_END;
    t.aspect = 1.0f;

    // On any failure what was made is released and the id goes back on the free stack,
    // so a failed creation neither leaks the slot nor its surfaces.
    auto fail = [&]() {
        ReleaseSlot(id);
        t = TextureSlot{};
        t.firstLink = TEX_LINK_END;
        PushFree(id);
        return FALSE;
    };
    if (width <= 0 || height <= 0) {
        g_ddResult = DDERR_INVALIDPARAMS;
        return fail();
    }
    if (!TexCreateSurface(id, width, height, format, flags)) return fail();

    if (flags & TEXF_MIPMAP) {
        int link;
        if (!TexAllocImageSlot(&link)) return fail();
        t.firstLink = link;
        // Level 0 is also t.surface, so it needs a second reference: the slot and the link each
        // release one.
        t.surface->AddRef();
        g_links[link].surface = t.surface;
        IDirectDrawSurface7* level = t.surface;
        for (int k = 1; k < t.mipLevels; ++k) {
            DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
            IDirectDrawSurface7* next = nullptr;
            // GetAttachedSurface adds a reference to the level it returns; the link takes it over,
            // or it is released at once when no link is left.
            g_ddResult = level->GetAttachedSurface(&caps, &next);
            if (g_ddResult != DD_OK) return fail();
            int nextLink;
            if (!TexAllocImageSlot(&nextLink)) {
                next->Release();
                return fail();
            }
            // Joined to the chain at once, so a failure at a later level frees the levels linked
            // so far.
            g_links[link].next = nextLink;
            g_links[nextLink].surface = next;  // the link holds the reference
            link = nextLink;
            level = next;
        }
    }

    if (g_texBindTest) {
        g_d3dResult = g_texBindTest(t.surface);
        if (g_d3dResult != DD_OK) return fail();
    }

    if (flags & TEXF_RENDERTARGET) {
        t.viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
        t.clearRect = {0, 0, width, height};
        if (withZ) {
            if (g_zRow < 0 || g_zRow >= g_zFormatCount) {
                g_ddResult = DDERR_INVALIDPIXELFORMAT;
                return fail();
            }
            DDSURFACEDESC2 z{};
            z.dwSize = sizeof z;
            z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            z.dwWidth = static_cast<DWORD>(width);
            z.dwHeight = static_cast<DWORD>(height);
            z.ddpfPixelFormat = g_zFormats[g_zRow];
            z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
            g_ddResult = g_dd->CreateSurface(&z, &t.zbuffer, nullptr);
            if (g_ddResult != DD_OK) {
                t.zbuffer = nullptr;
                return fail();
            }
            t.zdesc = {};
            t.zdesc.dwSize = sizeof t.zdesc;
            t.zbuffer->GetSurfaceDesc(&t.zdesc);
            g_ddResult = t.surface->AddAttachedSurface(t.zbuffer);
            if (g_ddResult != DD_OK) return fail();
        }
    }
    // Set on success alone: after a failure it still names the previous texture, so check the
    // return value first.
    g_texLastCreated = id;
    return TRUE;
}

BOOL TexFree(int id) {
    // Only a live slot is freed: a second free of the same id (or a bad id) would hand the
    // id out twice.
    if (!TexIsLive(id)) return TRUE;
    ReleaseSlot(id);
    // Without its flags the slot cannot send a stale chain to FreeChain when TexFreeAll visits it
    // again.
    g_tex[id].flags = 0;
    PushFree(id);
    return TRUE;
}

BOOL TexFreeAll() {
    for (int id = 0; id < g_texCount; ++id) {
        ReleaseSlot(id);
        g_tex[id] = TextureSlot{};
        g_tex[id].firstLink = TEX_LINK_END;
    }
    TexResetCount();
    return TRUE;
}

// Forgets the ids without releasing anything, so surfaces must be gone already. The link pool is
// not reset here; its entries come back through FreeChain.
void TexResetCount() {
    g_texCount = 0;
    g_freeCount = 0;
    memset(g_slotFree, 0, sizeof g_slotFree);
}

BOOL TexLockSurface(IDirectDrawSurface7* surface) {
    if (!surface) return FALSE;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    g_ddResult = surface->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr);
    if (g_ddResult != DD_OK) return FALSE;
    g_texLockBits = static_cast<uint8_t*>(d.lpSurface);
    g_texLockPitch = d.lPitch;
    return TRUE;
}

BOOL TexUnlockSurface(IDirectDrawSurface7* surface) {
    if (!surface) return TRUE;
    g_ddResult = surface->Unlock(nullptr);
    return g_ddResult == DD_OK;
}

BOOL TexLock(int id) { return TexIsLive(id) ? TexLockSurface(g_tex[id].surface) : FALSE; }
BOOL TexUnlock(int id) { return TexIsLive(id) ? TexUnlockSurface(g_tex[id].surface) : TRUE; }

// Source format 1 is 5-5-5 and 2 is 5-6-5, sharing the slot formats' numbering, since equal values
// mean a plain copy. A pair without a conversion returns false with dst untouched.
bool TexConvertRow(const uint8_t* src, uint8_t* dst, int pixels, int sourceFormat, int slotFormat, uint16_t colorKey) {
    if (sourceFormat == slotFormat) {
        memcpy(dst, src, static_cast<size_t>(pixels) * (slotFormat == TEXFMT_A8R8G8B8 ? 4 : 2));
        return true;
    }
    auto load = [&](int i) {
        uint16_t c;
        memcpy(&c, src + 2 * i, 2);
        return static_cast<uint32_t>(c);
    };
    auto store16 = [&](int i, uint32_t v) {
        uint16_t c = static_cast<uint16_t>(v);
        memcpy(dst + 2 * i, &c, 2);
    };
    if (sourceFormat == 2 && slotFormat == TEXFMT_X1R5G5B5) {
        for (int i = 0; i < pixels; ++i) {
            uint32_t c = load(i);
            // The shift lines up red and green and drops green's lowest bit; the mask removes the
            // green bit that slid into blue: 0x07E0 becomes 0x03E0.
            store16(i, ((c >> 1) & ~0x1Fu) | (c & 0x1Fu));
        }
        return true;
    }
    if (sourceFormat == 1 && slotFormat == TEXFMT_R5G6B5) {
        for (int i = 0; i < pixels; ++i) {
            uint32_t c = load(i);
            // The mask clears blue's top bit from green's low place, so full green 0x03E0 becomes
            // 0x07C0, 62 of 63.
            store16(i, ((c << 1) & ~0x3Fu) | (c & 0x1Fu));
        }
        return true;
    }
    if (sourceFormat == 1 && slotFormat == TEXFMT_A1R5G5B5) {
        for (int i = 0; i < pixels; ++i) {
            uint32_t c = load(i) & 0x7FFF;
            // The key colour keeps alpha 0 and others get the top bit: with key 0x4210, 0x4210
            // stays and 0x7FFF becomes 0xFFFF.
            store16(i, c == colorKey ? c : c | 0x8000u);
        }
        return true;
    }
    if (sourceFormat == 1 && slotFormat == TEXFMT_A8R8G8B8) {
        for (int i = 0; i < pixels; ++i) {
            uint32_t c = load(i) & 0x7FFF;
            // Each 5-bit channel moves to the top of its byte. Red and green take their low three
            // bits from the neighbouring channel and blue's are zero, so an opaque 0x7FFF becomes
            // 0xFFFFFFF8.
            uint32_t b = (c << 3) & 0xFF, g = ((c << 6) >> 8) & 0xFF, r = ((c << 9) >> 16) & 0xFF;
            uint32_t a = c == colorKey ? 0 : 0xFF;
            uint32_t v = a << 24 | r << 16 | g << 8 | b;
            memcpy(dst + 4 * i, &v, 4);
        }
        return true;
    }
    return false;
}

BOOL TexUpload(int id, int sourceFormat) {
    if (!TexIsLive(id)) {
        g_moduleError = MODERR_TEXINDEX;
        return FALSE;
    }
    TextureSlot& t = g_tex[id];
    // The copy's rows are copy pitch bytes of 16-bit pixels. The same-format copy into a
    // 32-bit slot would read 32-bit rows, which the copy does not hold: such an upload has
    // no pixels to read and writes nothing.
    const bool wideSource = sourceFormat == t.format && t.format == TEXFMT_A8R8G8B8;
    // A 100-pixel row needs 200 bytes, which is what TexCreate sets as copyPitch, or 400 for a
    // 32-bit source, which that pitch fails below.
    const int64_t sourceRow = int64_t(t.width) * (wideSource ? 4 : 2);
    if (!TexLockSurface(t.surface)) return FALSE;
    if (!g_texLockBits || !t.pixelCopy || t.copyPitch <= 0 || t.height == 0 || t.copyPitch < sourceRow) {
        TexUnlockSurface(t.surface);
        g_moduleError = MODERR_NOPIXELS;
        return FALSE;
    }
    // The surface is exactly the slot's size; rows are copied within both.
    int pixels = static_cast<int>(t.width);
    for (uint32_t y = 0; y < t.height; ++y)
        if (!TexConvertRow(t.pixelCopy + static_cast<size_t>(y) * static_cast<size_t>(t.copyPitch),
                           g_texLockBits + static_cast<ptrdiff_t>(y) * g_texLockPitch, pixels, sourceFormat, t.format,
                           COLOR_KEY))
            break;
    return TexUnlockSurface(t.surface);
}

BOOL TexApplyColorKey(int id) {
    if (!TexIsLive(id)) return TRUE;
    TextureSlot& t = g_tex[id];
    if (t.format != TEXFMT_A1R5G5B5) return TRUE;
    if (!TexLockSurface(t.surface)) return TRUE;
    for (uint32_t y = 0; y < t.height; ++y) {
        uint8_t* row = g_texLockBits + static_cast<ptrdiff_t>(y) * g_texLockPitch;
        for (uint32_t x = 0; x < t.width; ++x) {
            uint16_t c;
            memcpy(&c, row + 2 * x, 2);
            // The comparison ignores the old alpha bit, so a repeated run with the same key
            // changes nothing: with key 0x4210, both 0xC210 and 0x4210 end as 0x4210, and 0x7C00
            // ends as 0xFC00.
            c = (c & 0x7FFF) == COLOR_KEY ? (c & 0x7FFF) : (c | 0x8000);
            memcpy(row + 2 * x, &c, 2);
        }
    }
    TexUnlockSurface(t.surface);
    return TRUE;
}
