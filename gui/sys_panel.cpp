// The system panel of page "Sys": settings faders, the skin selector, full screen, the
// show-wide buttons, the whole-show slot and the ten folders of each line.
#include "gui/sys_panel.h"

#include <cstdio>
#include <cstring>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/texture_store.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "engine/show_hooks.h"
#include "engine/texture_sources.h"
#include "engine/wingui.h"
#include "gui/editors.h"
#include "gui/file_selector.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/action.h"
#include "pipes/sound.h"
#include "runtime/files.h"
#include "runtime/settings.h"

SysPanelState g_sysPanel = {0, 0, -1, -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1}, -1, -1, -1};
// The level bar holds a pointer to this copy, which Draw refreshes from the sound state before the
// panel is drawn.
float g_volumeLevelShown = 0.0f;

namespace {

constexpr int PAGE = 7;
constexpr float FOLDER_X = 830;

BOOL TexSizeCb(uint32_t) { return RenderTargetsResize(); }
BOOL FullScreenCb(uint32_t) { return DisplayToggleFullscreen(); }
BOOL ResetCb(uint32_t) { return ShowReset(1); }
BOOL SaveSettingsCb(uint32_t) { return SettingsGuiSave(); }
// "SAVEall" and "LOADall" act on the same whole-show slot as the "SAVE" and "LOAD" buttons lower
// on the page.
BOOL SaveAllCb(uint32_t) { return SysLinesSaveCb(0); }
BOOL LoadAllCb(uint32_t) { return SysLinesLoadCb(0); }

// The folder part of a path, with its trailing backslash.
void FolderOf(const char* path, char* out, size_t size) {
    // "D:\show\a.lin" gives "D:\show\"; a name without a backslash gives an empty string, which
    // callers have to handle.
    StrCopy(out, path, size);
    char* cut = strrchr(out, '\\');
    if (cut) cut[1] = 0;
    else out[0] = 0;
}

BOOL Build() {
    SysPanelState& s = g_sysPanel;
    const int keepPage = g_guiPage;
    if (!GuiPanelBegin(PAGE)) return FALSE;
    g_guiPage = PAGE;
    // Every add is chained through this flag: after the first failure the short circuit skips the
    // remaining adds, and the function restores the page and returns FALSE at the end.
    bool ok = true;
    auto label = [&](float x, float y, const char* text) { ok = ok && GuiAddLabel(x, y, -1, -1, text, 1, 1); };
    // The steps argument sets the range: 0 gives 0..1, -1 gives -1..1 and a positive n gives 0..n.
    auto fader = [&](float x1, float y1, float x2, float y2, float* v, float def, int steps, GuiCallback cb) {
        ok = ok && GuiAddFader(x1, y1, x2, y2, v, def, steps, nullptr, cb, 0, GUI_NO_REF);
    };
    auto button = [&](float x1, float y1, float x2, float y2, const char* caption, GuiCallback cb, uint32_t user) {
        // The index is read before the add, when the count still equals the position the new
        // button will get. After a failure the result is -1, so no stored handle points at a
        // button that was not made.
        const int index = g_guiCount.buttons;
        ok = ok && GuiAddButton(x1, y1, x2, y2, caption, cb, user, GUI_NO_REF);
        return ok ? index : -1;
    };
    label(10, 20, "ALPHA");
    s.alphaFader = g_guiCount.faders;
    fader(10, 40, 100, 60, &g_alpha, 0.5f, 0, nullptr);
    label(10, 80, "PanelViewMod");
    fader(10, 100, 100, 120, &panelviewmod, 0, 2, nullptr);
    label(10, 140, "TexelAlignment");
    fader(10, 160, 300, 180, &g_texalign, 0, -1, nullptr);
    label(10, 200, "Use OffScreenTex?");
    fader(10, 220, 100, 240, &g_offsc, 1, 1, SysOffscreenTexCb);
    label(10, 260, "Use AutoLOAD?");
    fader(10, 280, 100, 300, &g_autoload, 0, 1, nullptr);
    label(10, 320, "AutoLOAD szorzo?");
    fader(10, 340, 100, 360, &g_autoloadszorzo, 0.5f, 0, nullptr);
    label(10, 380, "VideoSTRECH*");
    fader(10, 400, 100, 420, &g_videoStretch, 0, -1, nullptr);
    s.saveButton = button(10, 500, 130, 520, "SaveSysPrmS", SaveSettingsCb, 0);
    label(10, 600, "TexSize:");
    fader(10, 620, 100, 640, &g_texsize, 0, 2, TexSizeCb);
    // The hex escapes make single-byte characters, which the font image covers up to 255. An
    // escape runs on through every following hex digit, so the letter after each one must not be
    // one of a to f.
    label(10, 660, "Hom\xE1lysz\xE9less\xE9g:");
    fader(10, 680, 100, 700, &g_curtainAmount, 0, 0, nullptr);
    label(10, 710, "Use_actionINTERPOL:");
    fader(10, 730, 100, 750, &g_actionInterpol, 1, 1, nullptr);
    label(300, 500, "Volume LEVEL:");
    ok = ok && GuiAddBar(300, 520, 400, 540, &g_volumeLevelShown, -1);
    label(300, 540, "MASTERvolume");
    fader(300, 560, 400, 580, &g_sound.masterVolume, 0, -1, nullptr);
    // The skin: any "*.gui*" file of the program folder.
    s.skinSel = g_guiCount.fileSels;
    ok = ok && GuiAddFileSel(540, 100, 16 * g_charW, 10, g_progPath, 1, " .gui*", g_guiSkinPath, SysSkinChosenCb, 0, 0);
    if (ok) GuiFileSelScan(s.skinSel), GuiFileSelSelect(s.skinSel, g_guiSkinPath);
    button(540, 50, 635, 70, "!! FFS !!", FullScreenCb, 0);
    button(730, 25, 820, 45, "AllPipes", PipePanelRefreshCb, 0);
    s.resetButton = button(730, 125, 820, 145, "RESET", ResetCb, 0);
    button(530, 255, 620, 275, "SAVEall", SaveAllCb, 0);
    button(530, 285, 620, 305, "LOADall", LoadAllCb, 0);
    // The whole-show slot.
    const SysLinesSlot slot = SysLinesSlotGet();
    button(830, 555, 900, 579, "SAVE", SysLinesSaveCb, 0);
    button(985, 555, 1025, 579, "SWD", SysLinesSaveAsCb, 0);
    button(910, 555, 980, 579, "LOAD", SysLinesLoadCb, 0);
    label(830, 585, slot.path);
    s.linesSel = g_guiCount.fileSels;
    ok = ok &&
         GuiAddFileSel(830, 605, 16 * g_charW, 10, slot.folder, 1, " .lines", slot.path, SysLinesListNameCb, 0, 0);
    if (ok) GuiFileSelScan(s.linesSel), GuiFileSelSelect(s.linesSel, slot.path);
    // The two faders with 9 steps set the tens and units digits of the slot, each 0 to 9, and both
    // run the same callback when moved.
    ok = ok && GuiAddFader(830, 625, 980, 645, slot.tens, 0, 9, nullptr, SysLinesListNameCb, 0, GUI_NO_REF);
    ok = ok && GuiAddFader(830, 650, 980, 670, slot.units, 0, 9, nullptr, SysLinesListNameCb, 0, GUI_NO_REF);
    ok = ok && GuiAddEdit(830, 675, slot.note, slot.noteSize, 20, 6, nullptr, 0, 0);
    // The line folders.
    s.lineButtons[0] = button(830, 25, 860, 55, "1", SysFolderListShow, 0);
    s.lineButtons[1] = button(870, 25, 900, 55, "2", SysFolderListShow, 1);
    s.lineButtons[2] = button(910, 25, 940, 55, "MIX", SysFolderListShow, 2);
    for (int k = 0; k < 10; ++k) {
        s.folderSels[k] = g_guiCount.fileSels;
        ok = ok && GuiAddFileSel(FOLDER_X, 105 + 30.0f * k, 16 * g_charW, 10, g_linesPath, 1, " .lin", g_zpaths[k],
                                 nullptr, 0, 0);
        if (!ok) s.folderSels[k] = -1;
    }
    button(830, 445, 930, 475, "1>>2", SysFoldersCopyCb, 0);
    g_guiPage = keepPage;
    if (!ok || !GuiPanelEnd(PAGE)) return FALSE;
    // Set only after the whole page has been completed, since Draw does nothing until then. The
    // folder lists are filled last because that needs all ten selectors.
    s.built = 1;
    SysFolderListShow(0);
    return TRUE;
}

// The texel-alignment preview: four atlas texels, magnified with linear filtering and moved
// by the alignment, so that a misaligned device shows the blend of neighbours.
BOOL AlignPreviewDraw() {
    // One unit of alignment is one texel of the 256 texel atlas. Unshifted, the sprite runs from
    // 0.5 / 256 to 1.5 / 256 across and from 64.5 / 256 to 65.5 / 256 down, so its corners lie on
    // the centres of four neighbouring texels.
    const float d = g_texalign / 256.0f;
    // Sprites are queued, so those already waiting are flushed before the filter changes, and this
    // one is flushed before it changes back. Otherwise some would be drawn with the wrong filter.
    if (!GuiHoldFlush() || !D3DSetFilter(1)) return FALSE;
    const BOOL ok = GuiDrawSprite(200, 60, 300, 160, 0.001953125f + d, 0.25195313f + d, 0.005859375f + d,
                                  0.25585938f + d, GUI_WHITE, 1.0f) && GuiHoldFlush();
    // The filter is put back even when the sprite failed, so the rest of the frame is not drawn
    // with linear filtering.
    const BOOL back = D3DSetFilter(0);
    return ok && back ? TRUE : FALSE;
}

BOOL Draw() {
    SysPanelState& s = g_sysPanel;
    if (!s.built) return TRUE;
    g_volumeLevelShown = g_sound.normVolume;
    if (!GuiDrawPanel(PAGE, g_redrawAll ? TRUE : FALSE)) return FALSE;
    if (!AlignPreviewDraw()) return FALSE;
    if (s.shownLine >= 0 && s.shownLine < 3) {
        const int b = s.lineButtons[s.shownLine];
        if (b >= 0 && b < g_guiCount.buttons) {
            const GuiButton& gb = g_guiButtons[b];
            if (!GuiDrawRect(gb.x1, gb.y1, gb.x2, gb.y2, 0xFF0000, 0.5f)) return FALSE;
        }
    }
    return GuiDrawThumb(3, 830, 625);
}

}  // namespace

BOOL PanelSystem(int mode) {
    if (mode == MODE_INIT) return Build();
    if (mode == 7) return Draw();
    return TRUE;
}

BOOL SysSkinChosenCb(uint32_t) { return GuiLoadSkin(g_guiAtlasSlot, g_guiSkinPath); }

BOOL SysOffscreenTexCb(uint32_t) {
    // Zero frees the mirror target and sets the handle to -1, so nothing keeps a freed texture
    // index. Any other value creates the target only if none is live, so repeated calls do not
    // create a second one.
    if (g_offsc == 0.0f) {
        if (TexIsLive(g_mirrorTarget)) TexFree(g_mirrorTarget);
        g_mirrorTarget = -1;
        return TRUE;
    }
    if (TexIsLive(g_mirrorTarget)) return TRUE;
    if (!TexCreate(g_poolTexSize, g_poolTexSize, g_targetFormat, TEXF_RENDERTARGET, FALSE)) return FALSE;
    // TexCreate reports the new texture through a global, which has to be read before another
    // texture is created.
    g_mirrorTarget = g_texLastCreated;
    return TRUE;
}

BOOL SysReloadTexturesCb(uint32_t) {
    // All playlists are emptied before the bank loads, so that it does not add to the old entries.
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p) SourceListFree(p);
    return TextureBankLoad(1);
}

BOOL SysFolderListShow(uint32_t line) {
    SysPanelState& s = g_sysPanel;
    // The argument is unsigned, so a negative line converted by a caller becomes a huge number and
    // is rejected here too.
    if (line > 2) return TRUE;
    for (int k = 0; k < 10; ++k) {
        const int sel = s.folderSels[k];
        if (sel < 0 || sel >= g_guiCount.fileSels) continue;
        GuiFileSel& fs = g_guiFileSels[sel];
        char* path = g_zpaths[line * 10 + k];
        GuiFileSelClear(sel);
        char folder[PATH_SIZE];
        // The browser opens in the folder of the stored path. An empty path uses the lines folder,
        // and so does a bare file name, whose folder part is empty and is replaced below.
        FolderOf(path[0] ? path : g_linesPath, folder, sizeof folder);
        if (!folder[0]) StrCopy(folder, g_linesPath, sizeof folder);
        StrCopy(fs.folder, folder, sizeof fs.folder);
        GuiFileSelScan(sel);
        GuiFileSelSelect(sel, path);
        // Ties the selector to this line's own path buffer; without this it would still refer to
        // the line shown before.
        fs.selectedPath = path;
    }
    s.shownLine = static_cast<int>(line);
    g_redrawAll = 1;
    return TRUE;
}

BOOL SysFoldersCopyCb(uint32_t) {
    // Copies entries 0 to 9 over 10 to 19 as whole buffers, replacing all ten paths of the second
    // line. The shown line is then listed again, since its paths may be the ones just overwritten.
    for (int k = 0; k < 10; ++k) memcpy(g_zpaths[10 + k], g_zpaths[k], sizeof g_zpaths[k]);
    return SysFolderListShow(static_cast<uint32_t>(g_sysPanel.shownLine));
}

BOOL LineResetCb(uint32_t) {
    LineClear(g_curLineIndex);
    // The lists are refilled after the clear, so that they are built from the emptied line.
    LineListRefill();
    GroupListRefill();
    ShowSelectEditTarget(3);
    g_redrawAll = 1;
    return TRUE;
}

BOOL GuiFaderRecordResetCb(uint32_t fader) {
    GuiFader* f = GuiFaderAt(static_cast<int>(fader));
    // Writes the default straight to the value; the fader's mirror and callback are not touched.
    if (f && f->value) *f->value = f->def;
    return TRUE;
}

BOOL GuiTrueStub(uint32_t) { return TRUE; }
