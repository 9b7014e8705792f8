// zentrova-player: the media-player stand-in. It loads the module, feeds it the music's
// waveform every tick, pumps messages and calls Render until the quit message.
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/audio_out.h"
#include "host/music.h"
#include "host/options.h"
#include "host/png_writer.h"
#include "platform/backend/backend.h"
#include "platform/diag/trace.h"
#include "host/player_folder.h"
#include "platform/win32/registry.h"
#include "platform/win32/win32.h"
#include "runtime/vis.h"

namespace {

Music g_music;
// HostWndProc hands out a pointer into this string, so it is filled before the window exists and
// left alone afterwards.
std::string g_title;

// The player's main window: it answers the module's queries (playlist position, title).
LRESULT HostWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) {
        if (lParam == 125) return 0;  // the playlist position: one entry
        if (lParam == 212) return reinterpret_cast<LRESULT>(g_title.c_str());
        return 0;
    }
    if (msg == WM_SIZE) {
        Trace("host: WM_SIZE %lu", static_cast<unsigned long>(wParam));
        return 0;
    }
    return DefWindowProc(wnd, msg, wParam, lParam);
}

std::string ModulePath(const PlayerOptions& o) {
    // A module named on the command line wins. Otherwise the name is put behind the executable's
    // folder: /opt/p/player gives /opt/p/ plus the name. When the link cannot be read, the bare
    // name leaves the search to dlopen.
    if (!o.module.empty()) return o.module;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ZENTROVA_MODULE_NAME;
    // readlink writes no terminating NUL, which is why one byte of the buffer was held back above.
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.find_last_of('/') + 1);
    return dir + ZENTROVA_MODULE_NAME;
}

// Pumps the queue; false once the quit message arrived.
bool Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) return false;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

bool WriteFrame(const PlayerOptions& o, long frame) {
    const CapturedFrame& f = PlatformLastFrame();
    char name[64];
    // Named after the loop's frame number, not a count of files: with --every 10 the second file
    // is frame_00010.png.
    snprintf(name, sizeof name, "/frame_%05ld.png", frame);
    std::string path = o.outDir + name;
    if (f.width > 0) return PngWrite(path, f.pixels.data(), f.width, f.height);
    // Nothing presented yet: a black frame of the output window's size.
    static const uint32_t black[64 * 48] = {};
    return PngWrite(path, black, 64, 48);
}

}  // namespace

int main(int argc, char** argv) {
    PlayerOptions o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error)) {
        if (!error.empty()) fprintf(stderr, "zentrova-player: %s\n", error.c_str());
        fputs(OptionsUsage(), error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    // Paths on the command line are from the folder the player was started in.
    char started[PATH_MAX];
    if (!getcwd(started, sizeof started)) {
        fprintf(stderr, "zentrova-player: cannot read the current folder\n");
        return 2;
    }
    // Has to run before chdir, which changes what a relative path means.
    MakePathsAbsolute(&o, started);
    if (!o.playerDir.empty() && chdir(o.playerDir.c_str()) != 0) {
        fprintf(stderr, "zentrova-player: cannot enter the player folder %s\n", o.playerDir.c_str());
        return 2;
    }
    if (!o.outDir.empty()) {
        // The result is ignored because an existing folder also makes mkdir fail; the stat below
        // decides whether the folder can be used.
        mkdir(o.outDir.c_str(), 0755);
        struct stat st;
        if (stat(o.outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            fprintf(stderr, "zentrova-player: cannot create the output folder %s\n", o.outDir.c_str());
            return 2;
        }
    }
    if (!o.input.empty()) {
        // The script is read by the input layer later; a wrong one is a bad command line now.
        struct stat st;
        if (stat(o.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fprintf(stderr, "zentrova-player: --input %s is not a readable file\n", o.input.c_str());
            return 2;
        }
    }
    // Headless is also the fallback when the SDL backend cannot be selected. The option itself is
    // updated, since the clock, the audio and the default frame count below depend on it.
    if (o.headless || !PlatformSelectBackend("sdl")) {
        o.headless = true;
        PlatformSelectBackend("headless");
    }
    TraceEnable(o.trace);
    PlatformSetHostOption("dialog", o.dialog.c_str());
    PlatformSetHostOption("input", o.input.c_str());

    if (o.music.empty()) MusicSynthBeat(&g_music);
    else if (!MusicLoad(o.music.c_str(), &g_music, &error)) {
        fprintf(stderr, "zentrova-player: %s\n", error.c_str());
        return 2;
    }
    g_title = g_music.title;

    WNDCLASS wc = {};
    wc.lpfnWndProc = HostWndProc;
    wc.lpszClassName = "ZentrovaPlayer";
    RegisterClass(&wc);
    HWND hostWnd = CreateWindowEx(0, "ZentrovaPlayer", "Zentrova player", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    // Stores the current folder, so it must come after chdir, and before dlopen runs the module's
    // code.
    if (!StorePlayerFolder("zentrova-player")) return 2;
    std::string modulePath = ModulePath(o);
    void* lib = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "zentrova-player: cannot load the module: %s\n", dlerror());
        return 2;
    }
    // A missing export, a null header and a null first module all end in the one error below.
    auto getHeader = reinterpret_cast<VisHeader* (*)()>(dlsym(lib, "winampVisGetHeader"));
    VisHeader* header = getHeader ? getHeader() : nullptr;
    VisModule* mod = header ? header->getModule(0) : nullptr;
    if (!mod) {
        fprintf(stderr, "zentrova-player: %s is not a visualisation module\n", modulePath.c_str());
        return 2;
    }
    // These fields are filled before Config or Init, the first calls that receive the module.
    mod->hwndParent = hostWnd;
    mod->hDllInstance = lib;
    Trace("host: %s / %s", header->description, mod->description);

    if (o.config) {
        mod->Config(mod);
        PlatformShutdown();
        return 0;
    }

    // The clock turns manual before Init and before `start` is read, so that the frame times below
    // count from the same clock.
    if (o.headless) PlatformClockManual(true);
    if (mod->Init(mod) != 0) {
        Pump();
        fprintf(stderr, "zentrova-player: the module did not start\n");
        PlatformShutdown();
        return 1;
    }

    long frames = o.frames;
    // Without --frames a headless run lasts 240 frames for looped music, else as long as the file:
    // 441000 sample frames at 60 fps give 600. In a window the count stays negative and the loop
    // runs until the quit message.
    if (frames < 0 && o.headless) frames = g_music.loop ? 240 : static_cast<long>(g_music.frames() * o.fps / Music::kRate);
    // A failed audio start does not end the run; the waveform position is then computed from the
    // frame number.
    bool audio = !o.headless && AudioStart(&g_music);
    const double msPerFrame = 1000.0 / o.fps;
    uint32_t start = GetTickCount();
    int exitCode = 0;
    for (long frame = 0; frames < 0 || frame < frames; ++frame) {
        if (!Pump()) break;
        // Without audio, frame 30 at 60 fps is sample frame 22050, however long rendering took.
        int64_t at = audio ? AudioPosition() : static_cast<int64_t>(std::llround(frame * Music::kRate / o.fps));
        // Render takes its waveform from the module's own buffer, so the buffer is filled first.
        g_music.Waveform(at, mod->waveformData);
        mod->Render(mod);
        if (!o.outDir.empty() && frame % o.every == 0 && !WriteFrame(o, frame)) {
            fprintf(stderr, "zentrova-player: cannot write a frame into %s\n", o.outDir.c_str());
            exitCode = 2;
            break;
        }
        if (o.headless) {
            // A fixed frame rate: the tick counter moves by exactly one frame's time.
            uint32_t next = start + static_cast<uint32_t>(std::llround((frame + 1) * msPerFrame));
            PlatformClockSet(next);
        } else {
            // Due times are computed from `start`, not from the previous frame, so rounding does
            // not add up: at 60 fps they are 17, 33 and 50 ms. After a late frame the following
            // waits shrink until the schedule is met again.
            uint32_t due = start + static_cast<uint32_t>(std::llround((frame + 1) * msPerFrame));
            // The signed difference survives the tick counter's wrap: due 5 and now 0xFFFFFFF0
            // give 21 ms. A negative value means the frame is late, and there is no sleep.
            int32_t wait = static_cast<int32_t>(due - GetTickCount());
            if (wait > 0) Sleep(static_cast<DWORD>(wait));
        }
    }
    // The module quits while its parent window and the platform are still there; those go last.
    mod->Quit(mod);
    if (audio) AudioStop();
    DestroyWindow(hostWnd);
    PlatformShutdown();
    return exitCode;
}
