// Writes the player folder's shows: the module is started headless in the generated player
// folder, each show is built in code and saved through the module's own slot saves, so the
// files always match the format the player reads.
//   zentrova-shows PLAYER_DIR
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "assets/shows/show_3d.h"
#include "assets/shows/show_scene.h"
#include "assets/shows/show_action.h"
#include "effects2d/effects_demo.h"
#include "effects2d/kaleidoscope_demo.h"
#include "effects2d/looks_demo.h"
#include "engine/effect_store.h"
#include "engine/lines.h"
#include "engine/param.h"
#include "engine/pipe_store.h"
#include "engine/texture_sources.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "platform/backend/backend.h"
#include "platform/win32/registry.h"
#include "platform/win32/win32.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/vis.h"
#include "show/show_front_ends.h"
#include "show/show_lines.h"

namespace {

LRESULT HostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(wnd, msg, wParam, lParam); }

VisModule* g_mod = nullptr;

// A few frames, so that the thumbnail shows the show.
void Frames(int n) {
    for (int i = 0; i < n; i++) {
        PlatformClockAdvance(1000 / 60);
        g_mod->Render(g_mod);
    }
}

void Name(int row, const char* name) { StrCopy(ShowSlotNameRow(row), name, SHOW_NAME_SIZE); }

// The demos name their files by full paths in this player folder; saved that way, a show
// would lose its files once the folder is moved or copied. A name that starts with a
// backslash is read inside the player folder, so every file slot is stored that way.
void SlotNamesInsidePlayer(FileSlotBlock* block) {
    const size_t n = strlen(PLAYERdir);
    auto inside = [n](char* name) {
        if (n == 0 || strncmp(name, PLAYERdir, n) != 0) return;
        const char* rest = name + n;
        while (*rest == '\\' || *rest == '/') ++rest;
        const std::string local = std::string("\\") + rest;
        StrCopy(name, local.c_str(), FILE_NAME_SIZE);
    };
    inside(block->folder);
    for (auto& name : block->fileNames) inside(name);
}

void SlotNamesInsidePlayer() {
    for (EffectInstance& e : g_effects)
        if (e.type >= 0)
            for (ParamRecord* p : e.params)
                if (p && p->fileSlots) SlotNamesInsidePlayer(p->fileSlots);
    for (PipeInstance& pipe : g_pipes)
        if (pipe.type >= 0)
            for (ParamRecord* p : pipe.params)
                if (p && p->fileSlots) SlotNamesInsidePlayer(p->fileSlots);
}

// Saves line n into slot NN of the lines folder.
bool SaveLine(int line, int slot, const char* name) {
    GuiLoaderSlot& s = g_loaderSlots[line];
    s.folder = 0;
    s.tens = static_cast<float>(slot / 10);
    s.units = static_cast<float>(slot % 10);
    Name(line, name);
    SlotNamesInsidePlayer();
    g_yesNo.idle = 0;  // the generated file replaces the one before without asking
    const BOOL ok = ShowSlotSaveLine(static_cast<uint32_t>(line));
    g_yesNo.idle = 1;
    return ok == TRUE;
}

// Fills a line's playlist from the data folder, one item per slot, so that the saved line
// carries pictures; the slots then show their items, for the thumbnail.
bool FillPlaylist(int line, std::initializer_list<const char*> names) {
    SourceListFree(line);
    int pos = 0;
    for (const char* name : names) {
        // Relative to the player folder, so the shows still find their pictures when the
        // folder moves.
        char path[PATH_SIZE];
        PathJoin(path, "DATAS\\", name);
        SourceListAddItem(line, pos++, path);
    }
    if (SourceListLoadAll(line) != TRUE) return false;
    for (int s = g_sourceRanges[line].first; s < g_sourceRanges[line].end; ++s) SourceSlotInit(line, s);
    SourceListRefill(line);
    SourceFrame();
    for (int i = 0; i < pos; ++i) {
        const SourceItem* item = SourceItemAt(line, i);
        if (!item || (!item->pixels && !item->isAvi)) return false;
    }
    return g_sourceCount[line] == pos;
}

// The 3D lines keep the demo's pictures, named relative to the player folder as the others.
bool SaveSceneLine(int line, int slot, const char* name) {
    return FillPlaylist(line, {"t0.jpg", "t2.jpg", "t3.jpg", "t4.jpg"}) && SaveLine(line, slot, name);
}

bool Fail(const char* what) {
    fprintf(stderr, "zentrova-shows: %s\n", what);
    return false;
}

// LINE 1: the source through a blur, a swirl on a sine and a hue drift ("effects"), or the
// kaleidoscope turned by the beat ("beat"). LINE 2: the film strip, the ghost trail and the
// rolling text ("looks"); the mix line blends the two line ends.
// Each line file carries its own playlist: stills of the data folder, and in LINE 1 of
// "effects" the generated clip first, so its source moves.
bool WriteShows() {
    if (!WriteShow3d(SaveSceneLine, Frames)) return Fail("the 3D line cannot be saved");
    if (!WriteShowScene(SaveSceneLine, Frames)) return Fail("the generated scene line cannot be saved");
    if (!WriteShowAction(SaveSceneLine, Frames)) return Fail("the action line cannot be saved");
    if (!DemoBuildLooks()) return Fail("the looks show cannot be built");
    if (!FillPlaylist(1, {"t1.jpg", "t5.jpg", "t6.jpg", "t7.jpg"}) || !FillPlaylist(LINE_MIX, {"t8.jpg", "t9.jpg"}))
        return Fail("the pictures of LINE 2 and the mix line cannot be loaded");
    if (!ShowMasterFaderBind()) return Fail("the crossfader pipe cannot be made");
    Frames(8);
    if (!SaveLine(1, 2, "Film and text")) return Fail("LINE 2 cannot be saved");
    if (!SaveLine(LINE_MIX, 0, "Blend of the line ends")) return Fail("the mix line cannot be saved");
    if (!DemoBuildBeat()) return Fail("the beat show cannot be built");
    if (!FillPlaylist(0, {"t3.jpg", "t0.jpg", "t2.jpg", "t4.jpg"})) return Fail("the pictures of LINE 1 cannot be loaded");
    Frames(8);
    if (!SaveLine(0, 1, "Kaleidoscope on the beat")) return Fail("the kaleidoscope line cannot be saved");
    if (!DemoBuildEffects()) return Fail("the effects show cannot be built");
    if (!FillPlaylist(0, {"clip.avi", "t0.jpg", "t2.jpg", "t4.jpg"})) return Fail("the clip of LINE 1 cannot be loaded");
    g_crossfade = 0.0f;  // both lines through the mix line
    Frames(8);
    if (!SaveLine(0, 0, "Blur, swirl and hue")) return Fail("LINE 1 cannot be saved");
    // The whole show: LINE 1 "effects", LINE 2 and the mix line of "looks".
    g_showsFolder[0] = 0;  // the lines folder
    g_showDigits = {0, 0};
    Name(3, "Zentrova: blur, film and text");
    SlotNamesInsidePlayer();
    g_yesNo.idle = 0;
    const BOOL ok = ShowSlotSaveLines(0);
    g_yesNo.idle = 1;
    return ok == TRUE ? true : Fail("the whole show cannot be saved");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zentrova-shows PLAYER_DIR\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "zentrova-shows: cannot enter %s\n", argv[1]);
        return 1;
    }
    // Private settings: nobody's stored choices are read or changed.
    char tmpl[] = "/tmp/zentrova-shows-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string registry = std::string(tmpl) + "/registry";
    setenv("ZENTROVA_REGISTRY", registry.c_str(), 1);
    RegistryReload();
    PlatformSelectBackend("headless");
    PlatformClockManual(true);
    WNDCLASS wc = {};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "ShowsHost";
    RegisterClass(&wc);
    HWND host = CreateWindowEx(0, "ShowsHost", "host", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    g_mod = winampVisGetHeader()->getModule(0);
    g_mod->hwndParent = host;
    int rc = 1;
    if (g_mod->Init(g_mod) == 0) {
        rc = WriteShows() ? 0 : 1;
        g_mod->Quit(g_mod);
    } else {
        fprintf(stderr, "zentrova-shows: the module did not start\n");
    }
    DestroyWindow(host);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return rc;
}
