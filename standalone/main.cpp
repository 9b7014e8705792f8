// zentrova-standalone: runs the engine's own main loop (AppMainLoop) in a window of its own,
// with its sound from a capture device instead of a player's waveform.
//
//   zentrova-standalone [--headless] [--frames N] [--fps F] [--capture-wav FILE]
//                       [--choose-input] [--gui-window] [--legacy-display]
//                       [--player-dir DIR] [--dialog ANSWERS] [--trace]
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/display.h"
#include "device/display_legacy.h"
#include "engine/gui_hooks.h"
#include "gui/gui_draw_soft.h"
#include "pipes/sound.h"
#include "pipes/sound_capture.h"
#include "platform/backend/backend.h"
#include "platform/diag/trace.h"
#include "host/player_folder.h"
#include "platform/win32/registry.h"
#include "platform/win32/win32.h"
#include "runtime/app_main_loop.h"
#include "runtime/errors.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

// A negative frame count means no limit, and an empty string means that the option was not given.
struct Options {
    bool headless = false, trace = false, guiWindow = false, chooseInput = false, legacy = false;
    long frames = -1;
    double fps = 60.0;
    std::string wav, playerDir, dialog;
};

const char kUsage[] =
    "usage: zentrova-standalone [options]\n"
    "  --headless          no window: frames are drawn off screen\n"
    "  --frames N          stop after N frames (default: until the window closes)\n"
    "  --fps F             frame rate (default 60)\n"
    "  --capture-wav FILE  capture from a WAV file played in a loop instead of a sound input\n"
    "  --choose-input      choose the sound input in a dialog first\n"
    "  --gui-window        the panels in a window of their own (640 x 480), drawn in software\n"
    "  --legacy-display    full screen through the older display set-up\n"
    "  --player-dir DIR    the player folder (default: the current folder)\n"
    "  --dialog ANSWERS    headless answers to the start-up dialog\n"
    "  --trace             trace the start-up and every frame step on standard error\n";

// Stops at the first bad argument with a message in *error; options parsed before it stay set in
// *o.
bool Parse(int argc, char** argv, Options* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option. It advances the loop's own i, so the value is not
        // parsed as an option in the next round.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o->headless = true;
        else if (a == "--trace") o->trace = true;
        else if (a == "--gui-window") o->guiWindow = true;
        else if (a == "--choose-input") o->chooseInput = true;
        else if (a == "--legacy-display") o->legacy = true;
        else if (a == "--capture-wav") { if (!value(&o->wav)) return false; }
        else if (a == "--player-dir") { if (!value(&o->playerDir)) return false; }
        else if (a == "--dialog") { if (!value(&o->dialog)) return false; }
        else if (a == "--frames" || a == "--fps") {
            if (!value(&v)) return false;
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // The number must use up the whole text, so "60x" is refused. Writing !(d > 0) also
            // catches NaN, which compares false with everything, and the upper bound refuses
            // infinity and keeps the later cast to long in range.
            if (!end || *end || !(d > 0) || d > 1e9) {
                *error = a + " wants a positive number, not " + v;
                return false;
            }
            // The fraction is dropped: --frames 2.9 gives 2.
            if (a == "--frames") o->frames = static_cast<long>(d);
            else o->fps = d;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

Options g_options;
// Counts the frames that BeforeFrame has let through; main takes its exit code from it.
long g_frame = 0;
// Tick count from which the due time of every frame is measured, set right before the loop starts.
DWORD g_start = 0;
// main points g_waveform at these two rows and BeforeFrame refills them, so they have to outlive
// the main loop.
unsigned char g_wave[2][SOUND_SAMPLES];

// Before every frame: the newest captured samples become the frame's waveform (as a
// player's would be), the beat counter goes to the trace, and the frames are paced.
BOOL BeforeFrame() {
    // Frames count from 0, so a limit of 3 lets 0, 1 and 2 through and returns FALSE on the fourth
    // call.
    if (g_options.frames >= 0 && g_frame >= g_options.frames) return FALSE;
    int16_t latest[SOUND_SAMPLES];
    SoundCaptureLatest(latest, SOUND_SAMPLES);
    for (int i = 0; i < SOUND_SAMPLES; ++i) {
        // Keeps the high byte of each sample: 16384 becomes 64, and -32768 becomes -128, stored as
        // 128.
        g_wave[0][i] = static_cast<unsigned char>(latest[i] >> 8);  // signed 8-bit, stored unsigned
        g_wave[1][i] = 0;
    }
    // The values are those left by the frame before, so there is nothing to trace at frame 0.
    if (g_frame > 0) Trace("standalone: beat counter %.3f phase %.3f", g_sound.beatCounter, g_sound.beatPhase);
    // Due times are measured from the start and not from the last frame, so rounding and
    // oversleeping do not add up: at 60 fps frame 100 is due after 1666 ms.
    const DWORD due = g_start + static_cast<DWORD>(g_frame * 1000.0 / g_options.fps);
    // The unsigned difference read as signed is negative for a late frame, which then runs without
    // sleeping, and it stays right when the tick count wraps round.
    const int32_t wait = static_cast<int32_t>(due - GetTickCount());
    if (wait > 0) Sleep(static_cast<DWORD>(wait));
    ++g_frame;
    return TRUE;
}

LRESULT LegacyWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE || (msg == WM_KEYUP && wParam == VK_ESCAPE)) {
        // Only asks the loop in RunLegacyDisplay to end; the window must live until the display
        // has been shut down there.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(wnd, msg, wParam, lParam);
}

// The older 256-colour display on its own: the palette's ramp scrolls across the screen,
// one flip per frame, until the window closes, Escape or the frame count.
int RunLegacyDisplay() {
    WNDCLASS wc = {};
    wc.lpfnWndProc = LegacyWndProc;
    wc.lpszClassName = "ZentrovaLegacyWindow";
    RegisterClass(&wc);
    Resolution = 0;
    // Comes before the window is created, which takes its size from g_renderWidth and
    // g_renderHeight.
    DisplaySetResolution();
    g_outputWindow = CreateWindowEx(0, wc.lpszClassName, "Zentrova (256 colours)", WS_POPUP, 0, 0, g_renderWidth,
                                    g_renderHeight, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(g_outputWindow, SW_SHOWNORMAL);
    int result = 0;
    // On failure the result of 1 keeps the frame loop from starting, and the clean-up below it
    // still runs.
    if (!DisplayInitLegacy(MODE_INIT)) {
        fprintf(stderr, "zentrova-standalone: the 256-colour display cannot start (DirectDraw result 0x%08X)\n",
                static_cast<unsigned>(g_ddResult));
        result = 1;
    }
    g_start = GetTickCount();
    for (long frame = 0; result == 0 && (g_options.frames < 0 || frame < g_options.frames); ++frame) {
        MSG m;
        bool quit = false;
        // Empties the whole queue before each frame, so that a quit request does not wait behind
        // other messages.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) quit = true;
            else DispatchMessage(&m);
        }
        if (quit) break;
        DDSURFACEDESC2 d{};
        // DirectDraw requires the structure size to be filled in before Lock.
        d.dwSize = sizeof d;
        // If the lock fails, this frame's drawing is skipped and the flip still takes place.
        if (g_legacyBack->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) == DD_OK) {
            auto* rows = static_cast<uint8_t*>(d.lpSurface);
            // Rows are lPitch bytes apart, which may be more than the width. The ramp spreads 256
            // palette entries over the width and moves by 2 per frame: at width 640, x 320 and
            // frame 10 it gives 128 + 20 = 148.
            for (int y = 0; y < g_renderHeight; ++y)
                for (int x = 0; x < g_renderWidth; ++x)
                    rows[y * d.lPitch + x] = static_cast<uint8_t>((x * 256 / g_renderWidth + frame * 2) & 255);
            g_legacyBack->Unlock(nullptr);
        }
        if (!LegacyFlip()) {
            fprintf(stderr, "zentrova-standalone: the flip failed (DirectDraw result 0x%08X)\n",
                    static_cast<unsigned>(g_ddResult));
            result = 1;
        }
        Trace("legacy display: frame %ld", frame);
        // The wait comes after the flip, so it aims at the start of the next frame, hence frame +
        // 1.
        const DWORD due = g_start + static_cast<DWORD>((frame + 1) * 1000.0 / g_options.fps);
        const int32_t wait = static_cast<int32_t>(due - GetTickCount());
        if (wait > 0) Sleep(static_cast<DWORD>(wait));
    }
    // The display is released while its window still exists, then the window goes, and the
    // platform layer last.
    DisplayInitLegacy(MODE_SHUTDOWN);
    DestroyWindow(g_outputWindow);
    g_outputWindow = nullptr;
    PlatformShutdown();
    return result;
}

}  // namespace

// Exit codes: 0 after at least one frame or a cancelled input dialog, 1 when no frame ran or the
// older display failed, 2 for bad options or an unusable player folder.
int main(int argc, char** argv) {
    std::string error;
    if (!Parse(argc, argv, &g_options, &error)) {
        fprintf(stderr, "zentrova-standalone: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    // A relative WAV path refers to the folder the program was started in, so it is made absolute
    // before chdir changes that folder.
    if (!g_options.wav.empty() && g_options.wav[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) g_options.wav = std::string(cwd) + "/" + g_options.wav;
    }
    if (!g_options.playerDir.empty() && chdir(g_options.playerDir.c_str()) != 0) {
        fprintf(stderr, "zentrova-standalone: cannot enter the player folder %s\n", g_options.playerDir.c_str());
        return 2;
    }
    // When the sdl backend cannot be selected, the run goes on headless instead of ending.
    if (g_options.headless || !PlatformSelectBackend("sdl")) {
        g_options.headless = true;
        PlatformSelectBackend("headless");
    }
    TraceEnable(g_options.trace);
    PlatformSetHostOption("dialog", g_options.dialog.c_str());
    // The older display uses neither sound nor the player folder, so it branches off before both
    // are set up.
    if (g_options.legacy) return RunLegacyDisplay();
    if (!StorePlayerFolder("zentrova-standalone")) return 2;

    // The sound: the capture device (the WAV file when given), handed to the frame thread.
    if (!g_options.wav.empty()) CaptureSourceUseWav(g_options.wav.c_str(), 1.0);
    // Follows the choice of the WAV file, so that the source is settled before capture starts up.
    CaptureInit();
    CaptureSetConsumer(SoundCaptureConsumerCreate());
    // Any answer but 1 ends the program; with no device there is nothing to choose and the dialog
    // is skipped.
    if (g_options.chooseInput && CaptureDeviceCount() > 0 && CaptureChooseDialog(nullptr) != 1) {
        CaptureShutdown();
        PlatformShutdown();
        return 0;  // cancelled
    }
    // Each step runs only if the one before it succeeded. A failure is reported but does not end
    // the run.
    if (CaptureDeviceCount() > 0 && CaptureOpen(CAPTURE_FORMAT_CODE, FALSE) && CaptureStart() && CaptureBufferStart())
        Trace("standalone: capturing from %s",
              (CaptureChosenDevice() ? CaptureChosenDevice() : CaptureDevices())->description);
    else
        fprintf(stderr, "zentrova-standalone: no sound input; the analyser hears silence\n");
    std::memset(g_wave, 0, sizeof g_wave);
    // The engine reads its waveform through these pointers, so they are set before the loop and
    // cleared after it.
    g_waveform[0] = g_wave[0];
    g_waveform[1] = g_wave[1];

    if (g_options.guiWindow) {
        // The panels go to their own window; the output window shows only the picture.
        g_guiWindowMode = 1;
        g_guiWindowOn = 1;
        GuiSetDrawBackend(&GuiSoftwareBackend());
    }
    g_appFrameHook = BeforeFrame;
    // Taken after the sound set-up, so that time spent in the input dialog does not make the first
    // frames late.
    g_start = GetTickCount();
    AppMainLoop(nullptr, SW_SHOWNORMAL);
    // Hook and pointers are withdrawn before capture shuts down, so nothing calls BeforeFrame
    // during the clean-up.
    g_appFrameHook = nullptr;
    g_waveform[0] = g_waveform[1] = nullptr;
    CaptureShutdown();
    PlatformShutdown();
    return g_frame > 0 ? 0 : 1;
}
