// GUI page 10, the texture sources (see sources_panel.h).
#include "gui/sources_panel.h"

#include <cstring>

#include "device/blits.h"
#include "device/image.h"
#include "device/texture_store.h"
#include "engine/editor_modes.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/render_targets.h"
#include "engine/texture_sources.h"
#include "engine/wingui.h"
#include "gui/file_selector.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "pipes/pipe_network.h"
#include "platform/diag/trace.h"
#include "runtime/errors.h"
#include "runtime/files.h"

namespace {

// Index -1 marks an absent control; the bind and refill helpers skip such entries, so a group with
// fewer components than the arrays hold needs no separate count.
GuiParamWidgets NoWidgets() { return GuiParamWidgets{-1, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, -1, -1}; }

}  // namespace

SourcesPanelHandles g_sourcesPanel = {
    -1, {-1, -1, -1}, {NoWidgets(), NoWidgets(), NoWidgets(), NoWidgets(), NoWidgets(), NoWidgets(), NoWidgets()}, -1};

namespace {

// BROWSER_EXTENSION_COUNT has to equal the number of extensions in this string, so change both
// together.
constexpr char BROWSER_EXTENSIONS[] = " .jpg .bmp .tga .avi .mp4 .mov .mkv .webm";
constexpr int BROWSER_EXTENSION_COUNT = 8;
// Build, Draw and SourcesPanelPick all walk this order. Draw recomputes each row's y from it, and
// the pick takes the first matching row, so a different order in one of them would separate
// thumbnails, labels and clicks.
constexpr int PLAYLIST_ORDER[SOURCE_PLAYLISTS] = {0, 2, 1};  // the page's columns, top to bottom
constexpr const char* TITLES[SOURCE_PLAYLISTS] = {"sources of LINE 1", "sources of LINE 2", "sources of MIXLINE"};
constexpr int LIST_ROWS[SOURCE_PLAYLISTS] = {12, 12, 6};

struct ParamPlace {
    float x, y;
};
// Entry k is the place of parameter k + 1, in two columns at x 0 and x 320.
constexpr ParamPlace PARAM_PLACES[7] = {{0, 600}, {0, 640}, {0, 680}, {320, 600}, {320, 640}, {320, 680}, {320, 720}};

// Running top edge while the page is built: it starts at 40, grows by SOURCES_ROW_HEIGHT per slot
// row and by 20 after each playlist. Draw repeats the same sums for the thumbnails, so a change to
// the spacing belongs in both places.
float g_sourceRowY = 40.0f;
char g_previewPath[SOURCE_PATH_SIZE];  // the browser file last put into the preview box

// Controls are appended to their table, so right after a successful add the new one is at count -
// 1. Call this before another control of the same kind is added.
int Last(int count) { return count - 1; }

// The playlist goes into the top byte, counted from 1: playlist 0 gives 0x1000000 and playlist 2
// gives 0x3000000.
uint32_t OwnerWord(int playlist) { return uint32_t(playlist + 1) * 0x1000000u; }

// Packs playlist and slot into one callback word: playlist 1, slot 5 becomes 65536 + 5 = 65541,
// which Decode splits back into 1 and 5.
uint32_t Code(int p, int s) { return uint32_t(p) * 65536u + uint32_t(s); }

// Writes both outputs even when it fails, so callers test the result before using them. A slot is
// accepted only inside the range of its own playlist, which keeps both array indices valid.
bool Decode(uint32_t code, int* p, int* s) {
    *p = int(code / 65536u), *s = int(code % 65536u);
    return *p >= 0 && *p < SOURCE_PLAYLISTS && *s >= g_sourceRanges[*p].first && *s < g_sourceRanges[*p].end;
}

// A parameter's group: label, a bar per component over the current value, the pipe list,
// the scale fader, and a fader per component over the base value with its reset button.
BOOL GroupBuild(ParamRecord* r, float x, float y, uint32_t user, GuiParamWidgets* w, const char* label, float def) {
    *w = NoWidgets();
    // The widget arrays have fixed room, so the component count is forced into 1..PARAM_DIMS_MAX
    // before it drives the loops below.
    const int dims = r->dims < 1 ? 1 : r->dims > PARAM_DIMS_MAX ? PARAM_DIMS_MAX : r->dims;
    if (!GuiAddLabel(x, y, -1, -1, label, 1, 1)) return FALSE;
    w->label = Last(g_guiCount.labels);
    for (int i = 0; i < dims; ++i) {
        // The bars stack 10 pixels apart under the label: component 0 covers y + 15 to y + 25,
        // component 2 covers y + 35 to y + 45. The faders further right use a 15 pixel pitch
        // starting at y itself.
        if (!GuiAddBar(x, y + 15 + 10 * i, x + 80, y + 25 + 10 * i, &r->current[i], r->range)) return FALSE;
        w->bars[i] = Last(g_guiCount.bars);
    }
    if (!GuiAddList(x + 80, y, 95, 10, LIST_PIPE_SELECT, &r->sourcePipe, nullptr, user)) return FALSE;
    w->list = Last(g_guiCount.lists);
    if (!GuiAddFader(x + 80, y + 15, x + 175, y + 30, &r->scale, 1.0f, 0, nullptr, nullptr, 0, GUI_NO_REF))
        return FALSE;
    w->scaleFader = Last(g_guiCount.faders);
    for (int i = 0; i < dims; ++i) {
        const float y1 = y + 15 * i, y2 = y + 15 * (i + 1);
        if (!GuiAddFader(x + 189, y1, x + 289, y2, &r->base[i], def, r->range, nullptr, nullptr, user, GUI_NO_REF))
            return FALSE;
        w->faders[i] = Last(g_guiCount.faders);
        // The reset button carries the index of the fader just added, so the fader has to be
        // created first.
        if (!GuiAddButton(x + 291, y1, x + 303, y2, "X", GuiFaderResetCb, uint32_t(w->faders[i]), GUI_NO_REF))
            return FALSE;
    }
    return TRUE;
}

// Points a group's controls at another record of the same shape.
void GroupBind(const GuiParamWidgets& w, ParamRecord* r) {
    // Only the pointers and the step count move; the number of controls stays as GroupBuild made
    // it. The new record therefore needs the same number of components as the one the group was
    // built with. Entries without a control are skipped.
    for (int i = 0; i < PARAM_DIMS_MAX; ++i) {
        if (GuiFader* f = GuiFaderAt(w.faders[i])) f->value = &r->base[i], f->steps = r->range;
        if (w.bars[i] >= 0 && w.bars[i] < g_guiCount.bars) g_guiBars[w.bars[i]].value = &r->current[i];
    }
    if (GuiFader* f = GuiFaderAt(w.scaleFader)) f->value = &r->scale;
    if (GuiList* l = GuiListAt(w.list)) l->bound = &r->sourcePipe;
}

// The pipe list of a record, for the pipes its line can see; a pipe it cannot see unlinks it.
void FillPipes(int list, ParamRecord* r, int playlist) {
    // The owner word is a global shared with other panels, so it is switched to this playlist just
    // for the fill and then put back. PipeListFill runs even when there is no list control, so the
    // record's link is still checked.
    const uint32_t keep = g_paramPanelOwner;
    g_paramPanelOwner = OwnerWord(playlist);
    PipeListFill(&r->sourcePipe, nullptr);
    g_paramPanelOwner = keep;
    if (list >= 0) GuiListFillPipes(list, g_pipeSelectList);
}

void RefillList(int p) {
    const int list = g_sourcesPanel.lists[p];
    if (!GuiListAt(list)) return;
    GuiListClear(list);
    for (int pos = 0; pos < g_sourceCount[p] && pos < SOURCE_ITEMS_MAX; ++pos) {
        const SourceItem* item = SourceItemAt(p, pos);
        // A missing item still adds an empty line, which keeps the list row equal to the playlist
        // position that g_sourceSelection stores.
        GuiListAdd(list, item ? item->path : "", uint32_t(p));
    }
    GuiListAt(list)->selection = float(g_sourceSelection[p]);
    GuiListExpand(list);
}

void SelectorSteps(int s) {
    const SourceSlot& slot = g_sourceSlots[s];
    // The slot keeps its widgets as a flat copy of GuiParamWidgets: entry 0 is the label, 1 to 6
    // are the bars and 7 to 12 the faders. Entries 1 and 7 are thus the bar and fader of component
    // 0. Reordering that struct breaks these indices.
    const int bar = slot.selectorWidgets[1], fader = slot.selectorWidgets[7];
    // A negative range would be read as a special fader mode, so it becomes 0.
    const int steps = slot.selector.range < 0 ? 0 : slot.selector.range;
    if (bar >= 0 && bar < g_guiCount.bars) g_guiBars[bar].steps = steps;
    if (GuiFader* f = GuiFaderAt(fader)) f->steps = steps;
}

// Drops the BOOL result so that the function fits the hook's signature.
void BindHook() { SourceBindParamWidgets(); }

// Builds the playlist box and its three buttons at the current row without moving g_sourceRowY,
// because the slot rows of the same playlist are placed beside it from the same height.
BOOL ListColumnBuild(int p) {
    const float y = g_sourceRowY;
    const float width = float(int(32 * g_charW));
    if (!GuiAddList(675, y, width, LIST_ROWS[p], LIST_INDEX_SELECT, &g_sourceSelection[p], SourceListClick,
                    uint32_t(p)))
        return FALSE;
    g_sourcesPanel.lists[p] = Last(g_guiCount.lists);
    RefillList(p);
    const float x = 675 + width;
    return GuiAddButton(x, y, x + 40, y + 20, "CHG", SourceListChange, uint32_t(p), GUI_NO_REF) &&
           GuiAddButton(x, y + 30, x + 40, y + 50, "INS", SourceListInsert, uint32_t(p), GUI_NO_REF) &&
           GuiAddButton(x, y + 60, x + 40, y + 80, "DEL", SourceListDelete, uint32_t(p), GUI_NO_REF);
}

BOOL SlotRowBuild(int p, int s) {
    const float y = g_sourceRowY;
    const uint32_t code = Code(p, s);
    // The slot is initialised before its controls exist, since the label shows slot.name and the
    // indices stored below would otherwise be set on a slot that is not yet prepared.
    SourceSlotInit(p, s);
    SourceSlot& slot = g_sourceSlots[s];
    if (!GuiAddLabel(64, y, 64 + 24 * g_charW, y + g_charH, slot.name, 1, 1)) return FALSE;
    slot.nameLabel = Last(g_guiCount.labels);
    if (!GuiAddButton(294, y, 314, y + 15, "-", SourceSlotPrev, code, GUI_NO_REF)) return FALSE;
    slot.prevButton = Last(g_guiCount.buttons);
    if (!GuiAddButton(319, y, 339, y + 15, "+", SourceSlotNext, code, GUI_NO_REF)) return FALSE;
    slot.nextButton = Last(g_guiCount.buttons);
    if (!GuiAddButton(650, y, 670, y + 15, "<", SourceSlotTakeSelection, code, GUI_NO_REF)) return FALSE;
    slot.takeButton = Last(g_guiCount.buttons);
    if (g_liveVideoReady && !GuiAddButton(354, y + 27, 389, y + 46, "vid", SourceSlotToggleLive, uint32_t(s), GUI_NO_REF))
        return FALSE;
    GuiParamWidgets w;
    if (!GroupBuild(&slot.selector, 344, y, code, &w, "Tsel", 0.0f)) return FALSE;
    // A raw copy: the slot's array and GuiParamWidgets must keep the same layout, and the array
    // must not be larger than the struct.
    std::memcpy(slot.selectorWidgets, &w, sizeof slot.selectorWidgets);
    slot.selectorList = w.list;
    FillPipes(w.list, &slot.selector, p);
    g_sourceRowY += SOURCES_ROW_HEIGHT;
    return TRUE;
}

BOOL Build() {
    // The hooks are cleared first and installed only after every control exists, so a build that
    // fails halfway leaves no hook that would reach into an incomplete page. The stored indices
    // are set to -1 for the same reason.
    g_sourcePageHooks = SourcePageHooks{nullptr, nullptr, nullptr};
    g_sourcesPanel.browser = g_sourcesPanel.all2man = -1;
    for (int32_t& l : g_sourcesPanel.lists) l = -1;
    for (GuiParamWidgets& w : g_sourcesPanel.params) w = NoWidgets();
    g_previewPath[0] = 0;
    const int keepPage = g_guiPage;
    if (!GuiPanelBegin(SOURCES_PAGE)) return FALSE;
    // The page number is switched while controls are added and restored before the failure check,
    // so both outcomes leave the caller's page selected.
    g_guiPage = SOURCES_PAGE;
    BOOL ok = GuiAddLabel(700, 580, -1, -1, "FILE SELECTION:", 2, 1);
    PathJoin(g_sourceBrowserPath, g_datasPath, "t0.jpg");
    ok = ok && GuiAddFileSel(700, 600, 16 * g_charW, 20, g_datasPath, BROWSER_EXTENSION_COUNT, BROWSER_EXTENSIONS,
                             g_sourceBrowserPath, nullptr, 0, 0);
    if (ok) {
        g_sourcesPanel.browser = Last(g_guiCount.fileSels);
        // The folder is scanned before the selection is made, because the entry to select has to
        // be in the list.
        GuiFileSelScan(g_sourcesPanel.browser);
        GuiFileSelSelect(g_sourcesPanel.browser, g_sourceBrowserPath);
    }
    g_sourceRowY = 40.0f;
    for (int k = 0; ok && k < SOURCE_PLAYLISTS; ++k) {
        const int p = PLAYLIST_ORDER[k];
        ok = ListColumnBuild(p) && GuiAddLabel(0, g_sourceRowY - g_charH - 2, -1, -1, TITLES[p], 3, 1);
        for (int s = g_sourceRanges[p].first; ok && s < g_sourceRanges[p].end; ++s) ok = SlotRowBuild(p, s);
        // The playlists keep what they hold: the texture bank fills them when it is built.
        g_sourceRowY += 20.0f;
    }
    if (ok && g_liveVideoReady) SourceSlotToggleLive(0), SourceSlotToggleLive(4);
    // Group k always stands for parameter k + 1, the same mapping that SourceBindParamWidgets and
    // SourceRefillParamPipeLists use when the current slot changes.
    for (int k = 0; ok && k < 7; ++k) {
        ParamRecord* r = SourceSlotParam(g_curSourceSlot, k + 1);
        ok = GroupBuild(r, PARAM_PLACES[k].x, PARAM_PLACES[k].y, 0, &g_sourcesPanel.params[k],
                        SOURCE_PARAM_NAMES[k + 1], SOURCE_PARAM_DEFAULTS[k + 1]);
    }
    ok = ok && GuiAddButton(900, 0, 1000, 20, "All2Man", SourcesAllToManual, 0, GUI_NO_REF);
    if (ok) g_sourcesPanel.all2man = Last(g_guiCount.buttons);
    g_guiPage = keepPage;
    if (!ok) return FALSE;
    g_sourcePageHooks = SourcePageHooks{RefillList, SelectorSteps, BindHook};
    return GuiPanelEnd(SOURCES_PAGE);
}

BOOL DrawTexture(int texture, float x1, float y1, float x2, float y2) {
    // A texture that is not live is no error: the box stays undrawn and the frame goes on.
    if (!TexIsLive(texture)) return TRUE;
    return GuiDrawSpriteFrom(texture, x1, y1, x2, y2, 0, 0, 1, 1, GUI_WHITE, 1.0f);
}

BOOL Draw() {
    if (!GuiDrawPanel(SOURCES_PAGE, g_redrawAll ? TRUE : FALSE)) return FALSE;
    float y = 40.0f;
    GuiThumbsBeginFrame();
    int thumb = 0;
    for (int p : PLAYLIST_ORDER) {
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
            const int texture = SourceSlotTexture(s);
            if (TexIsLive(texture) && !GuiDrawThumbnail(thumb, texture, 0, y, 64, y + SOURCES_ROW_HEIGHT)) return FALSE;
            // The thumbnail number and y advance even for a slot without a live texture, so each
            // slot keeps its own thumbnail and its place beside its label.
            ++thumb;
            y += SOURCES_ROW_HEIGHT;
        }
        y += 20.0f;
    }
    if (!DrawTexture(g_texBlank, 900, 680, 1000, 760)) return FALSE;
    // The current slot's row.
    const int cur = g_curSourceSlot;
    if (cur >= 0 && cur < SOURCE_SLOTS && g_sourceSlots[cur].nameLabel >= 0 &&
        g_sourceSlots[cur].nameLabel < g_guiCount.labels) {
        // The highlight takes its top from the name label, which was placed at the top of the row
        // when the page was built.
        const float top = g_guiLabels[g_sourceSlots[cur].nameLabel].y1;
        if (!GuiDrawRect(0, top, SOURCES_PANEL_RIGHT, top + SOURCES_ROW_HEIGHT, GUI_WHITE, 0.5f)) return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL PanelSources(int mode) {
    if (mode == MODE_INIT) return Build();
    if (mode == PANEL_MODE_DRAW) return Draw();
    return TRUE;
}

BOOL SourceSlotPrev(uint32_t code) {
    int p, s;
    if (!Decode(code, &p, &s)) return TRUE;
    float& v = g_sourceSlots[s].selector.base[0];
    v -= 1.0f;
    // Stepping below the first item wraps to the last: with 5 items 0 goes to 4. An empty playlist
    // gives 0.
    if (v < 0.0f) v = float(g_sourceCount[p] > 0 ? g_sourceCount[p] - 1 : 0);
    return TRUE;
}

BOOL SourceSlotNext(uint32_t code) {
    int p, s;
    if (!Decode(code, &p, &s)) return TRUE;
    float& v = g_sourceSlots[s].selector.base[0];
    v += 1.0f;
    // With 5 items 4 steps to 5 and wraps to 0; an empty playlist also gives 0. The negated
    // comparison sends a NaN to 0 as well, which a plain >= would let through.
    if (!(v < float(g_sourceCount[p]))) v = 0.0f;
    return TRUE;
}

BOOL SourceSlotTakeSelection(uint32_t code) {
    int p, s;
    if (!Decode(code, &p, &s)) return TRUE;
    g_sourceSlots[s].selector.base[0] = float(g_sourceSelection[p]);
    return TRUE;
}

BOOL SourceListClick(uint32_t playlist) {
    // Nothing happens while bit 0 of the mouse buttons is set, so the folder is not rescanned
    // during the press.
    if (g_mouseButtons & 1) return TRUE;
    const int p = int(playlist);
    if (p < 0 || p >= SOURCE_PLAYLISTS) return TRUE;
    const SourceItem* item = SourceItemAt(p, g_sourceSelection[p]);
    if (!item || g_sourceSelection[p] >= g_sourceCount[p]) return TRUE;
    StrCopy(g_sourceBrowserPath, item->path, sizeof g_sourceBrowserPath);
    const int sel = g_sourcesPanel.browser;
    if (sel < 0 || sel >= g_guiCount.fileSels) return TRUE;
    GuiFileSel& b = g_guiFileSels[sel];
    char folder[PATH_SIZE];
    StrCopy(folder, g_sourceBrowserPath, sizeof folder);
    // Cuts after the last backslash: "D:\media\a.jpg" leaves "D:\media\". A bare file name leaves
    // an empty string, and then the browser stays in its present folder.
    if (char* cut = std::strrchr(folder, '\\')) cut[1] = 0;
    else folder[0] = 0;
    if (folder[0]) StrCopy(b.folder, folder, sizeof b.folder);
    GuiFileSelScan(sel);
    GuiFileSelSelect(sel, g_sourceBrowserPath);
    return TRUE;
}

BOOL SourcesAllToManual(uint32_t) {
    // Unlinks only the item selector, crop centre and crop size of every slot; pipe links of the
    // other parameters stay.
    for (SourceSlot& s : g_sourceSlots) s.selector.sourcePipe = s.cropCentre.sourcePipe = s.cropSize.sourcePipe = -1;
    return GuiSetPage(SOURCES_PAGE);
}

BOOL SourceRefillTselPipeLists() {
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p)
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s)
            FillPipes(g_sourceSlots[s].selectorList, &g_sourceSlots[s].selector, p);
    return TRUE;
}

BOOL SourceRefillParamPipeLists() {
    const int cur = g_curSourceSlot;
    const int p = SourcePlaylistOf(cur);
    // Without a valid current slot there is no playlist to take the owner word from, so the lists
    // are left as they are.
    if (p < 0) return TRUE;
    for (int k = 0; k < 7; ++k) FillPipes(g_sourcesPanel.params[k].list, SourceSlotParam(cur, k + 1), p);
    return TRUE;
}

BOOL SourceBindParamWidgets() {
    const int cur = g_curSourceSlot;
    if (SourcePlaylistOf(cur) < 0) return TRUE;
    // The controls are pointed at the new slot's records before their pipe lists are refilled.
    // With no valid slot they keep their previous binding.
    for (int k = 0; k < 7; ++k) GroupBind(g_sourcesPanel.params[k], SourceSlotParam(cur, k + 1));
    return SourceRefillParamPipeLists();
}

BOOL SourcesPanelPick(float x, float y) {
    if (x > SOURCES_PANEL_RIGHT) return FALSE;
    for (int p : PLAYLIST_ORDER)
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) {
            const int label = g_sourceSlots[s].nameLabel;
            if (label < 0 || label >= g_guiCount.labels) continue;
            // Only the bottom edge is tested, going from top to bottom, so a press above the first
            // row picks that row and a press in the 20 pixel gap picks the first slot of the next
            // playlist. Below the last row nothing matches.
            if (y < g_guiLabels[label].y1 + SOURCES_ROW_HEIGHT) {
                if (s == g_curSourceSlot) return FALSE;
                // The current slot has to change before the bind call, which reads it to find the
                // records.
                g_curSourceSlot = s;
                g_redrawAll = 1;
                SourceBindParamWidgets();
                return TRUE;
            }
        }
    return FALSE;
}

// The preview box shows the browser's file: loaded once each time the selection changes.
BOOL GuiPanelTextureReload() {
    Trace("    PanelTextureReload");
    if (std::strcmp(g_previewPath, g_sourceBrowserPath) == 0) return TRUE;
    // The path is remembered before loading, so a file that fails to load reports FALSE once and
    // is not tried again every frame until the selection changes.
    StrCopy(g_previewPath, g_sourceBrowserPath, sizeof g_previewPath);
    if (!g_previewPath[0] || !TexIsLive(g_texBlank)) return TRUE;
    if (SourceIsClipName(g_previewPath)) return TexFill(g_texBlank, 0);  // clips show no preview
    if (!ImageLoadFile(g_previewPath, g_targetFormat) || !g_imageBuffer) return FALSE;
    uint8_t* pixels = g_imageBuffer;
    // Ownership of the pixel buffer passes to the local pointer, and the global is cleared so that
    // it does not keep a freed address. The buffer is released below whether or not the upload
    // succeeds.
    g_imageBuffer = nullptr;
    const int w = g_imageWidth, h = g_imageHeight;
    const BOOL ok = TexUploadPixels(g_texBlank, pixels, g_imageFormat, 0, 0, w, h, w, h);
    MemFree(&pixels);
    return ok;
}
