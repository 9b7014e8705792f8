// Reports of unrecoverable errors, the names of surface-description flags and a counting
// timer callback: small tools for diagnosing a failure that nothing in the frame calls.
#include <cstdio>
#include <cstring>

#include "platform/ddraw/ddraw.h"
#include "runtime/errors.h"
#include "runtime/files.h"

// Gathers error numbers in a fixed array, shows them in one message box, and spells a flag mask
// out as names. ErrorListPush fills g_errorList up to g_errorListCount, and ErrorListReport reads
// the same pair without clearing it, so a second report lists the same numbers again. Both text
// builders grow their result through Append, which needs a buffer that is already terminated.
int32_t g_errorList[ERROR_LIST_MAX];
int g_errorListCount = 0;
uint32_t g_timerCount = 0;

namespace {

constexpr const char* kFatalCaption = "UNRECOVERABLE ERROR";

// Every flag that has a name, in name order. DDSD_ALL is the set of all the others.
constexpr DWORD DDSD_ALL = 0x00FFF9EE;
struct FlagName {
    DWORD flag;
    const char* name;
};
constexpr FlagName kSurfaceDescFlags[SURFACE_DESC_FLAG_COUNT] = {
    {DDSD_ALL, "DDSD_ALL"},
    {DDSD_ALPHABITDEPTH, "DDSD_ALPHABITDEPTH"},
    {DDSD_BACKBUFFERCOUNT, "DDSD_BACKBUFFERCOUNT"},
    {DDSD_CAPS, "DDSD_CAPS"},
    {DDSD_CKDESTBLT, "DDSD_CKDESTBLT"},
    {DDSD_CKDESTOVERLAY, "DDSD_CKDESTOVERLAY"},
    {DDSD_CKSRCBLT, "DDSD_CKSRCBLT"},
    {DDSD_CKSRCOVERLAY, "DDSD_CKSRCOVERLAY"},
    {DDSD_HEIGHT, "DDSD_HEIGHT"},
    {DDSD_LINEARSIZE, "DDSD_LINEARSIZE"},
    {DDSD_LPSURFACE, "DDSD_LPSURFACE"},
    {DDSD_MIPMAPCOUNT, "DDSD_MIPMAPCOUNT"},
    {DDSD_PITCH, "DDSD_PITCH"},
    {DDSD_PIXELFORMAT, "DDSD_PIXELFORMAT"},
    {DDSD_REFRESHRATE, "DDSD_REFRESHRATE"},
    {DDSD_WIDTH, "DDSD_WIDTH"},
    {DDSD_ZBUFFERBITDEPTH, "DDSD_ZBUFFERBITDEPTH"},
};

// Appends text to a bounded buffer, cut to its size.
void Append(char* buffer, size_t size, const char* text) {
    const size_t n = strlen(buffer);
    if (n + 1 < size) StrCopy(buffer + n, text, size - n);
}

}  // namespace

void ErrorListPush(int32_t number) {
    if (g_errorListCount < 0 || g_errorListCount >= ERROR_LIST_MAX) return;
    g_errorList[g_errorListCount++] = number;
}

BOOL ErrorListReport() {
    if (g_errorListCount <= 0) return FALSE;
    // The count is a global that other code can set, so it is clamped again before it bounds the
    // loop.
    const int n = g_errorListCount > ERROR_LIST_MAX ? ERROR_LIST_MAX : g_errorListCount;
    char text[ERROR_LIST_TEXT_SIZE] = "";
    Append(text, sizeof text,
           n == 1 ? "The following error has occured during the program:\n"
                  : "The following errors have occured during the program:\n");
    for (int i = 0; i < n; i++) {
        char number[16];
        // The longest entry, "#-2147483648 ", takes 13 characters and a terminator. Ten of these
        // with the plural heading (54) and the closing line (28) make 212 characters, so the text
        // fits its 256 bytes.
        snprintf(number, sizeof number, "#%i ", static_cast<int>(g_errorList[i]));
        Append(text, sizeof text, number);
    }
    Append(text, sizeof text, "\nThe program has terminated.");
    MessageBox(nullptr, text, kFatalCaption, MB_OK);
    return TRUE;
}

void ErrorFatalMessage(const char* text) {
    MessageBox(nullptr, text ? text : "", kFatalCaption, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL | MB_SETFOREGROUND);
}

int SurfaceDescFlagNames(uint32_t mask, char* buffer, size_t size) {
    if (buffer && size > 0) buffer[0] = 0;
    int count = 0;
    for (const FlagName& f : kSurfaceDescFlags) {
        // All bits of a row must be present. DDSD_ALL has many bits, so a plain non-zero test
        // would list it for almost any mask. DDSD_HEIGHT with DDSD_WIDTH gives "DDSD_HEIGHT
        // DDSD_WIDTH" and the result 2.
        if ((mask & f.flag) != f.flag) continue;
        if (buffer && size > 0) {
            if (count > 0) Append(buffer, size, " ");
            Append(buffer, size, f.name);
        }
        // Counted even when the name was cut or there is no buffer.
        count++;
    }
    return count;
}

void TimerCount(HWND, UINT, uintptr_t, DWORD) { g_timerCount++; }
