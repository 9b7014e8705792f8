// The render-target pool, the start-up textures and the render-to-texture test.
#include "engine/render_targets.h"

#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "device/blits.h"
#include "device/display.h"
#include "device/image.h"
#include "device/screenshot.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "engine/gui_hooks.h"
#include "engine/texture_sources.h"
#include "engine/wingui.h"
#include "runtime/errors.h"
#include "runtime/saturate.h"
#include "runtime/files.h"
#include "runtime/settings.h"

int g_poolTexSize = 256;
int g_poolTargetSize = 256;
int g_uploadFormat = 32;

int g_rememberTargets[6] = {-1, -1, -1, -1, -1, -1};
int g_lineOutputs[2] = {-1, -1};
int g_pairA[2] = {-1, -1};
int g_fxScratch[2] = {-1, -1};
int g_target3d = -1;
int g_slotTextures[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int g_pairB[2] = {-1, -1};
int g_mirrorTarget = -1;
int g_keepTargets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
int g_poolTable[4] = {-1, -1, -1, -1};

int g_texSpot = -1, g_texBlank = -1, g_texPerforation = -1, g_texGuiAtlas = -1, g_texCharset = -1, g_texLogo = -1;
int g_texMips[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
char g_textureBankNames[10][8];
char g_guiSkinPath[260];
float g_composeAlignCopy = 0;

namespace {

constexpr uint32_t kPlain = 0;

// Resets the ids without freeing. It is meant for before the first creation and after the texture
// store has freed every slot, when an old number could name another texture.
void PoolForget() {
    for (int& id : g_rememberTargets) id = -1;
    g_lineOutputs[0] = g_lineOutputs[1] = -1;
    g_pairA[0] = g_pairA[1] = g_fxScratch[0] = g_fxScratch[1] = -1;
    g_target3d = -1;
    for (int& id : g_slotTextures) id = -1;
    g_pairB[0] = g_pairB[1] = -1;
    g_mirrorTarget = -1;
    for (int& id : g_keepTargets) id = -1;
    for (int& id : g_poolTable) id = -1;
    g_texSpot = g_texBlank = g_texPerforation = g_texGuiAtlas = g_texCharset = g_texLogo = -1;
    for (int& id : g_texMips) id = -1;
}

// The id stays -1 unless creation succeeds, so a failure leaves Free nothing to act on.
// g_texLastCreated is read at once, before another creation replaces it.
BOOL Make(int size, int format, uint32_t flags, BOOL withZ, int* id) {
    *id = -1;
    if (!TexCreate(size, size, format, flags, withZ)) return FALSE;
    *id = g_texLastCreated;
    return TRUE;
}

BOOL MakeRect(int w, int h, int format, uint32_t flags, int* id) {
    *id = -1;
    if (!TexCreate(w, h, format, flags, FALSE)) return FALSE;
    *id = g_texLastCreated;
    return TRUE;
}

// Leaves the new target bound, because D3DClear works on the bound one; whoever creates targets
// binds the back buffer again afterwards.
BOOL MakeTarget(int* id, BOOL clear) {
    if (!Make(g_poolTargetSize, g_targetFormat, TEXF_RENDERTARGET, FALSE, id)) return FALSE;
    if (!D3DSetTarget(*id)) return FALSE;
    return clear ? D3DClear(fxc::CLEAR_TARGET, 0) : TRUE;
}

// Ids that are unset or whose slot is already gone are skipped, and the id ends at -1, so a second
// call does nothing.
void Free(int* id) {
    if (*id >= 0 && TexIsLive(*id)) TexFree(*id);
    *id = -1;
}

// Loads an image file into a slot; FALSE when the file is missing or does not decode.
BOOL LoadInto(const char* name, int slot, bool required) {
    char path[PATH_SIZE];
    PathJoin(path, g_progPath, name);
    if (!ImageLoadFile(path, g_tex[slot].format) || !g_imageBuffer) {
        // An optional picture that does not load counts as success and leaves the slot as it was
        // created.
        if (!required) return TRUE;
        // The start-up message names the picture: a damaged one through its decoder's code,
        // a missing or unreadable one as a failed open.
        StrCopy(g_lastFileName, path, LAST_FILE_NAME_SIZE);
        // An error code that is already set says more than a failed open and is kept.
        if (g_moduleError == 0 && g_sysError == 0) g_sysError = FILEOPEN;
        return FALSE;
    }
    // Takes the decoded pixels over from the global, so that this function frees them whether or
    // not the upload succeeds.
    uint8_t* pixels = g_imageBuffer;
    g_imageBuffer = nullptr;
    const int w = g_imageWidth, h = g_imageHeight;
    const BOOL ok = TexUploadPixels(slot, pixels, g_imageFormat, 0, 0, w, h, w, h);
    g_tex[slot].aspect = static_cast<float>(h) / static_cast<float>(w);
    MemFree(&pixels);
    return ok || !required;
}

// Texel values of a locked surface of a pool format.
uint32_t PackGrey(int format, int g) {
    // Expects a grey of 0 to 255 and drops the low bits that do not fit. In R5G6B5, 224 becomes
    // 28, 56, 28, packed as 0xE71C.
    switch (format) {
        case TEXFMT_A8R8G8B8: return 0xFF000000u | uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g);
        case TEXFMT_A1R5G5B5: return 0x8000u | uint32_t(g >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(g >> 3);
        default: return uint32_t(g >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(g >> 3);
    }
}
// The 16-bit formats are widened to 0..255 by repeating the top bits in the low ones, so 31 gives
// 255, where a plain shift would stop at 248.
void Unpack(int format, const uint8_t* p, int* r, int* g, int* b) {
    if (format == TEXFMT_A8R8G8B8) {
        uint32_t v;
        memcpy(&v, p, 4);
        *r = (v >> 16) & 0xFF, *g = (v >> 8) & 0xFF, *b = v & 0xFF;
        return;
    }
    uint16_t v;
    memcpy(&v, p, 2);
    int r5, g6, b5;
    // Green has five bits here; its top bit is copied below them to make six, so that both formats
    // share the widening that follows.
    if (format == TEXFMT_A1R5G5B5) r5 = (v >> 10) & 31, g6 = ((v >> 5) & 31) << 1 | ((v >> 9) & 1), b5 = v & 31;
    else r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    *r = r5 << 3 | r5 >> 2, *g = g6 << 2 | g6 >> 4, *b = b5 << 3 | b5 >> 2;
}
void Store(int format, uint8_t* p, uint32_t v) {
    if (format == TEXFMT_A8R8G8B8) memcpy(p, &v, 4);
    else {
        const uint16_t s = static_cast<uint16_t>(v);
        memcpy(p, &s, 2);
    }
}
int Bytes(int format) { return format == TEXFMT_A8R8G8B8 ? 4 : 2; }

}  // namespace

// Setting 1 enlarges the targets alone: 256 for textures, 512 for targets. The sizes then differ
// and PoolCopyToPlain has to scale.
void PoolSizesFor(int setting, int* texSize, int* targetSize) {
    *texSize = setting == 2 ? 512 : 256;
    *targetSize = setting == 1 || setting == 2 ? 512 : 256;
}

BOOL PoolCopyToPlain(int source, int plain) {
    if (!TexIsLive(source) || !TexIsLive(plain)) return FALSE;
    const TextureSlot& s = g_tex[source];
    const TextureSlot& d = g_tex[plain];
    if (s.width == d.width && s.height == d.height)
        return TexBltFast(source, plain, 0, 0, static_cast<int>(d.width), static_cast<int>(d.height));
    return TexBltRect(s.surface, d.surface, 0, 0, static_cast<int>(s.width), static_cast<int>(s.height), 0, 0,
                      static_cast<int>(d.width), static_cast<int>(d.height));
}

// Stops at the first failure; what was made so far stays in the ids, where RenderTargetsRelease
// finds it. Callers bind SURF_BACK afterwards.
BOOL RenderTargetsCreate(int withTextures) {
    for (int& id : g_rememberTargets)
        if (!MakeTarget(&id, TRUE)) return FALSE;
    if (!MakeTarget(&g_lineOutputs[0], TRUE) || !MakeTarget(&g_lineOutputs[1], TRUE)) return FALSE;
    // Cleared too, so that nothing from an earlier use of the memory shows before the
    // first effect writes them.
    if (!MakeTarget(&g_pairA[0], TRUE) || !MakeTarget(&g_pairA[1], TRUE)) return FALSE;
    if (!MakeTarget(&g_fxScratch[0], TRUE) || !MakeTarget(&g_fxScratch[1], TRUE)) return FALSE;
    if (!Make(g_poolTargetSize, g_targetFormat, TEXF_RENDERTARGET, TRUE, &g_target3d)) return FALSE;
    // Both tables hold copies of ids owned by the arrays above. They are refilled whenever the
    // targets are remade, and nothing is freed through them.
    for (int i = 0; i < 6; i++) g_keepTargets[i] = g_rememberTargets[i];
    g_keepTargets[6] = g_lineOutputs[0];
    g_keepTargets[7] = g_lineOutputs[1];
    g_poolTable[0] = g_lineOutputs[0];
    g_poolTable[1] = g_lineOutputs[1];
    g_poolTable[2] = g_fxScratch[0];
    g_poolTable[3] = g_fxScratch[1];
    // Leaving the textures alone lets a change of target size keep the pictures already in the
    // source slots.
    if (!withTextures) return TRUE;
    for (int i = 0; i < 10; i++) {
        if (!Make(g_poolTexSize, g_targetFormat, kPlain, FALSE, &g_slotTextures[i])) return FALSE;
        TexFill(g_slotTextures[i], 0);
        SourceSlotMarkStale(i);
    }
    for (int& id : g_pairB) {
        if (!Make(g_poolTexSize, g_targetFormat, kPlain, FALSE, &id)) return FALSE;
        TexFill(id, 0);
    }
    if (g_offsc != 0.0f) {
        // The flag is raised for this one creation and lowered before the result is tested, so a
        // failure does not leave it set.
        g_makeOffscreen = 1;
        const BOOL ok = Make(g_poolTexSize, g_targetFormat, TEXF_RENDERTARGET, FALSE, &g_mirrorTarget);
        g_makeOffscreen = 0;
        if (!ok) return FALSE;
    }
    return TRUE;
}

BOOL RenderTargetsRelease(int withTextures) {
    // A pool target may still be bound, and the device must let go of it before it is freed.
    if (g_targetId >= 0) D3DSetTarget(SURF_BACK);
    for (int& id : g_rememberTargets) Free(&id);
    Free(&g_lineOutputs[0]);
    Free(&g_lineOutputs[1]);
    Free(&g_pairA[0]);
    Free(&g_pairA[1]);
    Free(&g_fxScratch[0]);
    Free(&g_fxScratch[1]);
    Free(&g_target3d);
    // These ids were freed above through their owners and are now just forgotten.
    for (int& id : g_keepTargets) id = -1;
    for (int& id : g_poolTable) id = -1;
    if (!withTextures) return TRUE;
    for (int& id : g_slotTextures) Free(&id);
    Free(&g_pairB[0]);
    Free(&g_pairB[1]);
    Free(&g_mirrorTarget);
    return TRUE;
}

BOOL RenderTargetsResize() {
    int tex, target;
    PoolSizesFor(SatTrunc(g_texsize), &tex, &target);  // the stored setting may be any whole number
    // Going from setting 0 to 1 changes the target size alone and the textures survive; from 1 to
    // 2 the textures are remade too.
    const int withTextures = tex != g_poolTexSize ? 1 : 0;
    if (!RenderTargetsRelease(withTextures)) return FALSE;
    // The sizes change between release and creation, because RenderTargetsCreate reads them.
    g_poolTexSize = tex;
    g_poolTargetSize = target;
    if (!RenderTargetsCreate(withTextures)) return FALSE;
    return D3DSetTarget(SURF_BACK);
}

BOOL GuiTexturesLoad() {
    if (!Make(64, TEXFMT_A8R8G8B8, kPlain, FALSE, &g_texSpot) || !LoadInto("gomb6464.jpg", g_texSpot, true))
        return FALSE;
    if (!Make(64, TEXFMT_A8R8G8B8, kPlain, FALSE, &g_texBlank)) return FALSE;
    if (!Make(16, g_targetFormat, kPlain, FALSE, &g_texPerforation) ||
        !LoadInto("Perforacio16.jpg", g_texPerforation, true))
        return FALSE;
    // The environment targets: the 64 and 32 pixel ones take cube faces and so have depth;
    // all start cleared, since sphere-environment shading samples them before anything draws.
    for (int k = 0; k < 8; k++) {
        // The sizes halve from 128 down to 1, so k = 1 and 2 are the 64 and 32 pixel ones. Each is
        // bound first, since D3DClear works on the bound target.
        const BOOL withZ = k == 1 || k == 2;
        if (!Make(128 >> k, g_targetFormat, TEXF_RENDERTARGET, withZ, &g_texMips[k]) || !D3DSetTarget(g_texMips[k]) ||
            !D3DClear(withZ ? fxc::CLEAR_TARGET | fxc::CLEAR_ZBUFFER : fxc::CLEAR_TARGET, 0))
            return FALSE;
    }
    COLOR_KEY = 0x4108;
    if (!Make(256, TEXFMT_R5G6B5, kPlain, FALSE, &g_texGuiAtlas)) return FALSE;
    GuiLoadSkin(g_texGuiAtlas, g_guiSkinPath);
    g_guiSkinTexture = g_texGuiAtlas;
    if (!Make(128, TEXFMT_R5G6B5, kPlain, FALSE, &g_texCharset)) return FALSE;
    LoadInto("K_charset.bmp", g_texCharset, false);
    if (!MakeRect(256, 128, g_targetFormat, kPlain, &g_texLogo) || !LoadInto("zlogo.bmp", g_texLogo, true))
        return FALSE;
    return TRUE;
}

// Draws a pattern texture over a whole render target, copies the result back into that texture and
// reads it there. The contents of g_pairB[0] and g_pairA[0] are lost.
BOOL RenderTargetsTest(int mode) {
    const int tex = g_pairB[0];
    const int target = g_pairA[0];
    if (!TexIsLive(tex) || !TexIsLive(target)) return FALSE;
    const int format = g_tex[tex].format;
    const int bpp = Bytes(format);
    const int w = static_cast<int>(g_tex[tex].width), h = static_cast<int>(g_tex[tex].height);

    if (!SurfaceLock(tex)) return FALSE;
    for (int y = 0; y < h; y++) {
        uint8_t* row = g_lockBits + static_cast<size_t>(y) * static_cast<size_t>(g_lockPitch);
        for (int x = 0; x < w; x++) {
            // Mode 1 writes a 3 by 3 corner whose grey falls by 56 a step: 224 at (0,0), 112 at
            // (1,1), 0 at (2,2). Texel (1,1) so has known neighbours on all sides.
            if (mode == 1 && (x >= 3 || y >= 3)) continue;
            const int grey = mode == 1 ? 224 - 56 * (x + y) : 255;
            Store(format, row + x * bpp, PackGrey(format, grey));
        }
    }
    if (!SurfaceUnlock(tex)) return FALSE;

    if (!D3DSetTarget(target) || !D3DBeginScene()) return FALSE;
    StateBlockApply(&g_stateDefault);
    if (!FxDevSetTexture(0, tex) || !FxDevSetTexture(1, -1)) return FALSE;
    TlVertex v[4];
    const float cx[4] = {0, 1, 0, 1}, cy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
        v[i].x = g_targetWidth * cx[i];
        v[i].y = g_targetHeight * cy[i];
        v[i].z = 0.5f;
        v[i].rhw = 0.5f;
        v[i].specular = 0;
        if (mode == 1) {
            v[i].diffuse = 0xFFFFFFFF;
            // The coordinates run from 1/w to 2/w, so texel (1,1) is stretched over the whole
            // target and the first pixel shows how far sampling is shifted from it.
            v[i].u = (cx[i] + 1) / static_cast<float>(w);
            v[i].v = (cy[i] + 1) / static_cast<float>(h);
        } else {
            // White texels times this half grey should arrive as 128, the value checked below.
            v[i].diffuse = 0x808080;
            v[i].u = cx[i];
            v[i].v = cy[i];
        }
    }
    if (!FxDevDrawStrip(v, 4)) return FALSE;
    if (!D3DEndScene()) return FALSE;

    int read = target;
    // With the mirror in use the picture is read by way of it, so the test takes that path as
    // well.
    if (g_offsc != 0.0f && TexIsLive(g_mirrorTarget)) {
        if (!TexDrawQuad(target, g_mirrorTarget, 0xFFFFFFFF, 0)) return FALSE;
        read = g_mirrorTarget;
    }
    if (!PoolCopyToPlain(read, tex)) return FALSE;
    if (!SurfaceLock(tex)) return FALSE;
    BOOL ok = TRUE;
    if (mode == 0) {
        // 32-bit colour may be off by one from rounding. In five bits 16 widens to 132 and 15 to
        // 123, both within 10, while 17 gives 140 and fails.
        const int tolerance = format == TEXFMT_A8R8G8B8 ? 1 : 10;
        for (int y = 0; y < h && ok; y++) {
            const uint8_t* row = g_lockBits + static_cast<size_t>(y) * static_cast<size_t>(g_lockPitch);
            for (int x = 0; x < w; x++) {
                int r, g, b;
                Unpack(format, row + x * bpp, &r, &g, &b);
                if (std::abs(r - 128) > tolerance || std::abs(g - 128) > tolerance || std::abs(b - 128) > tolerance) {
                    ok = FALSE;
                    break;
                }
            }
        }
        if (!ok) g_moduleError = MODERR_RENDERTOTEX;
    } else {
        int r, g, b;
        Unpack(format, g_lockBits, &r, &g, &b);
        const float a = static_cast<float>(r + g + b) / 3.0f;
        // Turns the first texel's grey into a shift in texels: 112 is texel (1,1) itself and gives
        // 0, 224 is texel (0,0) and gives 1, 168 gives 0.5.
        g_texalign = (a - 112.0f) / 112.0f;
        g_composeAlignCopy = g_texalign;
    }
    if (!SurfaceUnlock(tex)) return FALSE;
    return ok;
}

// The display rebuild after a mode switch: the texture store has freed every slot, so the
// pool and the start-up textures are made anew.
BOOL PoolRebuild() {
    // Forgets instead of releasing, since the slots are gone. The current pool sizes are used
    // again and the tests are not repeated.
    PoolForget();
    if (!RenderTargetsCreate(1) || !D3DSetTarget(SURF_BACK)) return FALSE;
    return GuiTexturesLoad();
}

BOOL TexPoolInit(int mode) {
    if (mode != MODE_INIT) return TRUE;
    PoolForget();
    g_displaySwitchSteps.rebuildTextures = PoolRebuild;
    TextureBankLoad(0);
    g_guiScaleX = static_cast<float>(g_renderWidth) / 1024.0f;
    g_guiScaleY = static_cast<float>(g_renderHeight) / 768.0f;
    // The setting is inverted: 0 turns the mirror on. RenderTargetsCreate reads g_offsc, so it has
    // to be set first.
    g_offsc = inotOFFSC == 0 ? 1.0f : 0.0f;
    for (int k : {0, 10, 20}) StrCopy(g_zpaths[k], g_linesPath, sizeof g_zpaths[k]);
    for (int i = 0; i < 10; i++) snprintf(g_textureBankNames[i], sizeof g_textureBankNames[i], "t%i.jpg", i);
    PoolSizesFor(static_cast<int>(TextureResolution), &g_poolTexSize, &g_poolTargetSize);
    // The code follows the target format, which the pool's plain textures share; anything but the
    // two 16-bit formats counts as 32.
    g_uploadFormat = g_targetFormat == TEXFMT_R5G6B5 ? 2 : g_targetFormat == TEXFMT_A1R5G5B5 ? 1 : 32;
    if (!D3DSetTarget(SURF_BACK)) return FALSE;
    if (!RenderTargetsCreate(1)) return FALSE;
    if (!D3DSetTarget(SURF_BACK)) return FALSE;
    PathJoin(g_guiSkinPath, g_progPath, "null.gui.bmp");
    if (!GuiTexturesLoad()) return FALSE;
    // Mode 0 goes first, because the measurement of mode 1 means something only once rendering
    // into a texture works.
    if (!RenderTargetsTest(0)) return FALSE;
    return RenderTargetsTest(1) == TRUE ? TRUE : FALSE;
}
