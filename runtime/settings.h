// The frame clock and the settings kept in the registry under HKEY_CURRENT_USER
// "SOFTWARE\ZENTROVA".
#pragma once

#include <cstdint>

#include "runtime/types.h"

// Frame clock (seconds).
extern float g_frameTime;   // tick count x 0.001, for readers; steps come from integer ticks
extern float g_frameDtRaw;  // last frame's duration; -1 before the first frame
extern float g_frameDt;     // g_frameDtRaw capped at 0.2, 0 while frozen
extern int32_t g_frozen;    // the Pause hot key

void FrameClock();
void FrameClockReset();  // back to "no frame yet"

// Start-up settings, under their registry names.
extern DWORD Resolution;         // 0 640x480, 1 800x600, 2 1024x768
extern DWORD ActDevice;          // row of the chosen driver
extern GUID Guid;                // that driver's identifier
extern DWORD iAnalyse;           // forced to 1 at start-up
extern DWORD i32;                // full-screen depth: 1 = 32 bits, 0 = 16 bits
extern DWORD TextureResolution;  // 0 Low, 1 Medium, 2 High
extern DWORD inotOFFSC;          // 1 = no off-screen texture
constexpr int SETTINGS_DIR_SIZE = 260;
extern char linesdir[SETTINGS_DIR_SIZE];
extern char shotsdir[SETTINGS_DIR_SIZE];

// GUI system settings (floats; saved by the system panel's button).
extern float g_alpha;
extern float panelviewmod;
extern float g_texalign;
extern float g_offsc;
extern float g_autoload;
extern float g_autoloadszorzo;
extern float g_texsize;
constexpr int ZPATH_COUNT = 30;
extern char g_zpaths[ZPATH_COUNT][256];  // "Zpaths00".."Zpaths29": the file selectors' folders
extern float g_dirsel[3];                // "dirsel0".."dirsel2"

// A float kept as its integer part in a REG_DWORD.
constexpr DWORD REG_FLOAT_TRUNC = static_cast<DWORD>(-3);

BOOL RegReadOrCreate(const char* name, void* data, DWORD type, DWORD size);
BOOL RegWrite(const char* name, const void* data, DWORD type, DWORD size);
int SettingsLoad();
int SettingsSave();
BOOL SettingsGuiSave();
BOOL SettingsGuiLoad();
void SettingsResetDefaults();  // the in-memory defaults of a fresh load (tests, a second start-up)
