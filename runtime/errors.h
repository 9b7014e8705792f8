// The four error channels, the composed error text and the error log.
// Failures are recorded where they happen (a code in a channel, FALSE returned) and turned
// into one text only when start-up fails. Priority: module, system, Direct3D, DirectDraw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/types.h"

enum SysError : int32_t {
    SYSE_NONE = 0,
    EXIT = 1,
    GETMESSAGE = 2,
    CREATEWINDOW = 3,
    DISPLAYCHANGE = 4,
    REGISTERCLASS = 5,
    MOVEWINDOW = 6,
    FILEOPEN = 7,
    FILEREAD = 8,
    FILEWRITE = 9,
    FILECREATE = 10,
    FILESEEK = 11,
    FILECLOSE = 12,
    FILESIZE = 13,
    MEMALLOC = 14,
    SYSE_DDINIT = 15,
    SYSE_D3DINIT = 16,
};

// Module error codes (g_moduleError).
enum ModuleError : int32_t {
    MODERR_NONE = 0,
    MODERR_TEXINDEX = 1,      // a texture slot index not below the texture count
    MODERR_RENDERTOTEX = 2,   // the start-up render-to-texture test failed
    MODERR_IMAGESIZE = 3,     // an image file's size does not match its header
    MODERR_TEXFULL = 5,       // all 64 texture slots are in use
    MODERR_NOPIXELS = 6,      // an upload found no pixels, pitch or source
    MODERR_MIPCOUNT = 7,      // a mip chain level count outside 1..12
    MODERR_MIPLINKFULL = 8,   // all mip-chain link slots are in use
    MODERR_FILETOOBIG = 9,    // a file is larger than the cap of its kind (runtime/file_caps.h)
};

constexpr int ERROR_TEXT_SIZE = 256;
constexpr int LAST_FILE_NAME_SIZE = 260;

extern int32_t g_moduleError;
extern int32_t g_sysError;
extern int32_t g_d3dResult;
extern int32_t g_ddResult;
extern char g_errorText[ERROR_TEXT_SIZE];          // initially "Function failed to return correctly!"
extern char g_lastFileName[LAST_FILE_NAME_SIZE];  // the file last opened or created
extern HANDLE g_errorLog;                         // "errorlog.txt" in the player folder

// Writes a constant text into g_errorText, cut to 255 characters (never a format).
void ErrorTextSet(const char* text);
// Rewrites g_errorText from the highest-priority channel.
void ErrorCompose();
// Appends the text and CR LF to the error log; FALSE with FILEWRITE when a write fails.
BOOL ErrorLogWrite(const char* text);
// Every channel cleared and the text back to its initial value (start of each start-up).
void ErrorReset();

// Table look-ups (nullptr when the code is not in the table).
struct DDErrorRow { int32_t code; const char* name; const char* description; };
struct D3DErrorRow { int32_t code; const char* name; };
const DDErrorRow* ErrorFindDD(int32_t code);
const D3DErrorRow* ErrorFindD3D(int32_t code);
const char* ErrorSysName(int32_t code);
int ErrorDDCount();
int ErrorD3DCount();
const DDErrorRow& ErrorDDRow(int i);
const D3DErrorRow& ErrorD3DRow(int i);

// Unrecoverable errors, for diagnosing a failure by hand (nothing in the frame calls these).
// A list of up to ERROR_LIST_MAX error numbers; a full list ignores further ones.
constexpr int ERROR_LIST_MAX = 10;
constexpr int ERROR_LIST_TEXT_SIZE = 256;
extern int32_t g_errorList[ERROR_LIST_MAX];
extern int g_errorListCount;
void ErrorListPush(int32_t number);
// One box captioned "UNRECOVERABLE ERROR" listing the numbers ("#%i " each); FALSE and no
// box for an empty list.
BOOL ErrorListReport();
// The text in a box captioned "UNRECOVERABLE ERROR", with the stop icon, system-modal and
// in the foreground.
void ErrorFatalMessage(const char* text);
// The names of the surface-description flags set in a mask ("DDSD_ALL" only when every one
// of its flags is set), in name order, separated by blanks and cut to the buffer; the
// number of names. buffer may be null to count only.
constexpr int SURFACE_DESC_FLAG_COUNT = 17;
int SurfaceDescFlagNames(uint32_t mask, char* buffer, size_t size);
// Has the shape of a timer callback: adds one to g_timerCount.
extern uint32_t g_timerCount;
void TimerCount(HWND window, UINT message, uintptr_t id, DWORD time);
