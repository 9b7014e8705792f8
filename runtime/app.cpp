// Start-up and shutdown of the whole system, and the window step.
#include "runtime/app.h"

#include <cstdio>
#include <cstring>

#include "device/avi.h"
#include "device/d3d_device.h"
#include "device/display.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "device/input.h"
#include "device/scene_renderer.h"
#include "effects2d/fx_device.h"
#include "effects2d/vemu.h"
#include "engine/effect_manager.h"
#include "engine/wingui.h"
#include "pipes/sound.h"
#include "platform/crt/crt.h"
#include "platform/diag/trace.h"
#include "platform/win32/registry.h"
#include "render3d/oxla.h"
#include "runtime/dialogs.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

// Set together with g_shutdownDone before the shutdown steps run, so a later AppInit in either
// mode returns TRUE at once.
int g_quit = 0;
int g_shutdownDone = 0;
int g_screenWidth = 0, g_screenHeight = 0, g_displayBpp = 0;
RECT g_windowRect = {};

namespace {

// The player folder is the current folder and a backslash. A folder whose path leaves no
// room for the names built in it is refused: cut or emptied it would put the log, the
// program folder and the screenshots somewhere else (an empty one at the file-system root).
int StepPlayerDir() {
    char cwd[PATH_SIZE];
    DWORD n = GetCurrentDirectory(PATH_SIZE - 1, cwd);
    if (n == 0) {
        ErrorTextSet("The current folder cannot be read, so the player folder is unknown.");
        return FALSE;
    }
    // When the buffer is too small GetCurrentDirectory returns the size it needs and not a length,
    // so cwd holds no usable path here and must not be quoted.
    if (n >= static_cast<DWORD>(PATH_SIZE - 1)) {  // not even read: it cannot be named
        ErrorTextSet(PLAYER_DIR_TOO_LONG_TEXT);
        return FALSE;
    }
    if (n > static_cast<DWORD>(PLAYER_DIR_MAX)) {
        // Say which folder, by its end (the message box shows 127 characters).
        char text[ERROR_TEXT_SIZE];
        // n is above PLAYER_DIR_MAX here, so stepping back 48 from the end stays inside cwd. With
        // 229 characters and a limit of 228 the text comes to 119 characters, which still fits the
        // message box.
        snprintf(text, sizeof text, "The player folder's path is too long (%u characters, at most %d): ...%s",
                 static_cast<unsigned>(n), PLAYER_DIR_MAX, cwd + n - 48);
        ErrorTextSet(text);
        return FALSE;
    }
    PathJoin(PLAYERdir, cwd, "\\");
    return TRUE;
}

// Needs PLAYERdir from the first step. The table leaves the result unchecked, so start-up goes on
// without a log.
int StepCreateLog() {
    PathJoin(g_pathTmp, PLAYERdir, "errorlog.txt");
    FileCreate(g_pathTmp, &g_errorLog);
    return TRUE;
}

// Runs after the settings are loaded and after the dialog inside WindowsInit, so it replaces
// whatever iAnalyse held by then.
int StepForceAnalyse() {
    iAnalyse = 1;
    return TRUE;
}

// The g_shotsPath built here lasts until FilestructInit, a later step, builds it again from
// PLAYERdir.
int StepBuildPaths() {
    PathJoin(g_linesPath, linesdir, "\\");
    PathJoin(g_shotsPath, shotsdir, "\\");
    return TRUE;
}

int StepSettingsLoad() {
    int r = SettingsLoad();
    if (!r) {
        const char* path = RegistryFilePath();
        const size_t n = strlen(path);
        char text[ERROR_TEXT_SIZE];
        // A path over 80 characters is cut to its last 80 behind three dots, which keeps the file
        // name visible. The longest text is 37 + 3 + 80 = 120 characters; a path of exactly 80 is
        // shown whole.
        snprintf(text, sizeof text, "The settings file cannot be written: %s%s", n > 80 ? "..." : "", n > 80 ? path + n - 80 : path);
        ErrorTextSet(text);
    }
    return r;
}
// These wrappers fix the mode argument and give each step the one signature that AppStep::run
// accepts.
int StepSoundCreate() { return SoundCreate(); }
int StepWindows() { return WindowsInit(MODE_INIT); }
int StepQueryDevice() { return DDrawQueryDevice(); }
int StepDisplay() { return DisplayInit(MODE_INIT); }
int StepDirect3D() { return Direct3DInit(MODE_INIT); }
int StepEngine() { return Engine(MODE_INIT); }
int StepAvi() { return AVI(MODE_INIT); }
int StepInput() { return DirectInput(MODE_INIT); }
int StepFilestruct() { return FilestructInit(); }
int StepWinGui() { return WinGui(MODE_INIT); }
int StepSoundInit() { return SoundInit(); }
int StepEffectManager() { return EffectManager(MODE_INIT); }
int StepContent() { return AppInitContent(); }
int StepSettingsSave() { return SettingsSave(); }

// Makes Engine's init work run once; the shutdown clears it.
bool g_engineReady = false;

}  // namespace

// The order carries dependencies: PlayerDir sets the folder that the log and FilestructInit build
// on, the log exists before WindowsInit writes to it, and WindowsInit makes the output window
// before the display and Direct3D steps. SettingsSave comes last, so a start-up that fails earlier
// does not reach it.
AppStep g_appSteps[APP_STEP_COUNT] = {
    {"PlayerDir", StepPlayerDir, nullptr, AppStep::MUST_BE_TRUE},
    {"SettingsLoad", StepSettingsLoad, nullptr, AppStep::MUST_BE_NONZERO},
    {"ErrorLogCreate", StepCreateLog, nullptr, AppStep::UNCHECKED},
    {"SoundCreate", StepSoundCreate, "Sound Device Error!", AppStep::MUST_BE_TRUE},
    {"WindowsInit", StepWindows, nullptr, AppStep::MUST_BE_TRUE},
    {"ForceAnalyse", StepForceAnalyse, nullptr, AppStep::UNCHECKED},
    {"DDrawQueryDevice", StepQueryDevice, nullptr, AppStep::MUST_BE_TRUE},
    {"BuildPaths", StepBuildPaths, nullptr, AppStep::UNCHECKED},
    {"DisplayInit", StepDisplay, nullptr, AppStep::MUST_BE_TRUE},
    {"Direct3DInit", StepDirect3D, nullptr, AppStep::MUST_BE_TRUE},
    {"Engine", StepEngine, "Engine(Init) failed!", AppStep::MUST_BE_TRUE},
    {"AVI", StepAvi, "AVI(Init) failed!", AppStep::MUST_BE_TRUE},
    {"DirectInput", StepInput, "DirectInput(Init) failed!", AppStep::MUST_BE_TRUE},
    {"FilestructInit", StepFilestruct, "FilestructInit() failed!", AppStep::MUST_BE_TRUE},
    {"WinGui", StepWinGui, "WinGui(Init) failed!", AppStep::MUST_BE_TRUE},
    {"SoundInit", StepSoundInit, "Sound Device Error!", AppStep::MUST_BE_TRUE},
    {"EffectManager", StepEffectManager, "Ef.Ma. Init Error!", AppStep::MUST_BE_TRUE},
    {"AppInitContent", StepContent, nullptr, AppStep::MUST_BE_TRUE},
    {"SettingsSave", StepSettingsSave, nullptr, AppStep::MUST_BE_NONZERO},
};

// Runs in the reverse of the start-up order, so what was set up last goes first and the display
// goes after everything that was started on top of it. The windows are not destroyed here;
// WindowsInit has its own mode for that.
AppShutdownStep g_appShutdownSteps[APP_SHUTDOWN_COUNT] = {
    {"EffectManager", EffectManager}, {"WinGui", WinGui}, {"DirectInput", DirectInput}, {"AVI", AVI},
    {"Engine", Engine},               {"Direct3DInit", Direct3DInit}, {"DisplayInit", DisplayInit},
};

// Init stops at the first step that fails its check and returns FALSE without undoing the steps
// before it. The error text is left for the caller to show.
BOOL AppInit(int mode) {
    if (g_quit) return TRUE;
    if (mode == MODE_INIT) {
        for (const AppStep& step : g_appSteps) {
            // Written before the step runs, so a step that sets a more exact text itself overrides
            // this one.
            if (step.failText) ErrorTextSet(step.failText);
            Trace("init %s", step.name);
            int r = step.run();
            // The two checks differ for results other than 0 and 1: a 2 passes MUST_BE_NONZERO but
            // fails MUST_BE_TRUE.
            bool ok = step.check == AppStep::UNCHECKED || (step.check == AppStep::MUST_BE_TRUE ? r == TRUE : r != 0);
            if (!ok) {
                Trace("init %s failed", step.name);
                return FALSE;
            }
        }
        return TRUE;
    }
    if (mode == MODE_SHUTDOWN) {
        if (g_shutdownDone) return TRUE;
        if (g_errorLog != INVALID_HANDLE_VALUE) FileClose(g_errorLog);  // a log that was never made
        g_errorLog = INVALID_HANDLE_VALUE;
        // Both flags are set before the steps, so a second call does not run them again even if
        // one fails. A failing step also ends the sequence, and the steps after it are skipped.
        g_shutdownDone = 1;
        g_quit = 1;
        for (const AppShutdownStep& step : g_appShutdownSteps) {
            Trace("shutdown %s", step.name);
            if (step.run(MODE_SHUTDOWN) != TRUE) return FALSE;
        }
        return TRUE;
    }
    return TRUE;
}

// Grows the render size by the frame on both sides and by the caption, so the client area keeps
// the render size, then centres the result. Screen 1920 x 1080, render 1280 x 720, frame 3 and
// caption 22 give 1286 x 748 at (317, 166). If either render dimension equals or exceeds the
// screen's, the window becomes a popup at the origin with no frame added.
WindowPlacement WindowPlace(int screenW, int screenH, int renderW, int renderH, int frameX, int frameY, int caption) {
    if (screenW <= renderW || screenH <= renderH) return {0, 0, renderW, renderH, true};
    int w = renderW + 2 * frameX;
    int h = renderH + caption + 2 * frameY;
    return {(screenW - w) / 2, (screenH - h) / 2, w, h, false};
}

BOOL WindowsInit(int mode) {
    if (mode == WIN_DESTROY_MAIN) {
        // The window has to go before its class, since a class with a live window cannot be
        // unregistered. Each call stands left of "&& ok", so a failure does not keep the later
        // ones from running.
        BOOL ok = DestroyWindow(g_outputWindow);
        g_outputWindow = nullptr;
        ok = UnregisterClass("ZentrovaWindow", g_hInstance) && ok;
        ok = UnregisterClass("VideoWindow", g_hInstance) && ok;
        return ok;
    }
    if (mode != MODE_INIT) return TRUE;  // the GUI-window option is off: nothing to destroy

    // Comes first because the device context, the style change and the move below all need
    // g_outputWindow.
    VisCreateWindow(MODE_INIT);
    g_screenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_screenHeight = GetSystemMetrics(SM_CYSCREEN);
    HDC dc = GetDC(g_outputWindow);
    g_displayBpp = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(g_outputWindow, dc);

    if (DDrawCheck(1) != TRUE) return FALSE;
    ErrorLogWrite("DIALOG");
    StartupDialogRun();
    // The error code tells the caller that the dialog was left on purpose, as FALSE alone would
    // look like a failed step.
    if (g_dialogExit) {
        g_sysError = EXIT;
        return FALSE;
    }
    DisplaySetResolution();

    WindowPlacement p = WindowPlace(g_screenWidth, g_screenHeight, g_renderWidth, g_renderHeight,
                                    GetSystemMetrics(SM_CXFIXEDFRAME), GetSystemMetrics(SM_CYFIXEDFRAME),
                                    GetSystemMetrics(SM_CYCAPTION));
    if (p.popup) {
        // The style changes before the move, so the rectangle set below is measured without
        // caption or frame. The null mode asks Windows for the display mode stored in the registry
        // and not for one of the render size.
        SetWindowLong(g_outputWindow, GWL_STYLE, static_cast<LONG>(WS_POPUP));
        if (ChangeDisplaySettings(nullptr, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return FALSE;
    }
    if (!MoveWindow(g_outputWindow, p.x, p.y, p.width, p.height, TRUE)) {
        g_sysError = MOVEWINDOW;
        return FALSE;
    }
    // Read back after the move, so it holds the rectangle Windows really gave the window, which
    // may differ from the one asked for.
    GetWindowRect(g_outputWindow, &g_windowRect);
    ShowWindow(g_outputWindow, SW_SHOWNORMAL);
    return TRUE;
}

// Works on a copy of the default states, so g_stateDefault stays intact for the restore at the
// end. A refused call returns at once and skips that restore.
BOOL EngineTestRender() {
    // Untextured: the vertex colour through stage 0, colour and alpha.
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG2;
    g_stateQuad.words[sbw::S0_COLORARG2] = fxc::TA_DIFFUSE;
    g_stateQuad.words[sbw::S0_ALPHAOP] = fxc::TOP_SELECTARG2;
    g_stateQuad.words[sbw::S0_ALPHAARG2] = fxc::TA_DIFFUSE;
    // A disabled stage ends the texture cascade, so stage 0's result is the final colour.
    g_stateQuad.words[sbw::S1_COLOROP] = fxc::TOP_DISABLE;
    g_stateQuad.words[sbw::S1_ALPHAOP] = fxc::TOP_DISABLE;
    const uint32_t colours[2] = {ENGINE_TEST_FIRST, ENGINE_TEST_SECOND};
    if (!D3DSetTarget(SURF_BACK) || !D3DClear(fxc::CLEAR_TARGET, 0) || !D3DSetTexture(-1)) return FALSE;
    if (!D3DBeginScene()) return FALSE;
    for (int q = 0; q < 2; q++) {
        // The second quad is blended over the first by its colour's alpha.
        g_stateQuad.words[sbw::ALPHABLEND] = q;
        g_stateQuad.words[sbw::SRCBLEND] = fxc::BLEND_SRCALPHA;
        g_stateQuad.words[sbw::DESTBLEND] = fxc::BLEND_INVSRCALPHA;
        if (!StateBlockApply(&g_stateQuad)) return FALSE;
        const float w = g_targetWidth, h = g_targetHeight;
        // Strip order is top left, top right, bottom left, bottom right; the two triangles share
        // the diagonal between the middle two corners.
        const TlVertex v[4] = {{0, 0, 0.5f, 2, colours[q], 0, 0, 0},
                               {w, 0, 0.5f, 2, colours[q], 0, 1, 0},
                               {0, h, 0.5f, 2, colours[q], 0, 0, 1},
                               {w, h, 0.5f, 2, colours[q], 0, 1, 1}};
        if (!D3DDraw(D3DPT_TRIANGLESTRIP, v, 4)) return FALSE;
    }
    if (!D3DEndScene()) return FALSE;
    return StateBlockApply(&g_stateDefault);
}

BOOL Engine(int mode) {
    if (mode == MODE_INIT) {
        // A repeated init neither reseeds the generator nor empties the texture and scene tables
        // that are in use by then.
        if (g_engineReady) return TRUE;
        // Seeding from the tick count makes the random sequence differ from one start to the next.
        crt::srand(GetTickCount());
        TexResetCount();
        SceneReset();  // the scene renderer's tables start empty
        g_engineReady = true;
    } else if (mode == MODE_SHUTDOWN) {
        g_engineReady = false;
    } else if (mode == MODE_RUN) {
        // The test render is the one mode whose failure means something: it says so.
        return EngineTestRender();
    }
    return TRUE;
}

BOOL AppStageReady() { return TRUE; }
BOOL AppStageExtra() { return TRUE; }
BOOL AppStagesReady() { return AppStageReady() == TRUE ? TRUE : FALSE; }

BOOL FilestructInit() {
    PathJoin(g_progPath, PLAYERdir, "PROG\\");
    PathJoin(g_datasPath, PLAYERdir, "DATAS\\");
    PathJoin(g_shotsPath, PLAYERdir, "SHOTS\\");
    return TRUE;
}

// Its table entry has no failure text because two parts can fail here, and each names itself.
// VemuInit runs only after OxlaInit has succeeded.
BOOL AppInitContent() {
    Trace("init OxlaInit");
    if (OxlaInit() != TRUE) {
        ErrorTextSet("OxlaInit() failed!");
        return FALSE;
    }
    Trace("init VemuInit");
    if (VemuInit() != TRUE) {
        ErrorTextSet("VemuInit() failed!");
        return FALSE;
    }
    return TRUE;
}
