// The error channels, ErrorCompose and the error log.
#include "runtime/errors.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/paths.h"
#include "runtime/files.h"

// Holds one code per error channel and turns the most important one into readable text. Failing
// code elsewhere sets a channel, and ErrorCompose later picks the first non-zero one and builds
// g_errorText from fixed sentences, table names and g_lastFileName. ErrorReset has to run before a
// new attempt, since a code stays in its channel until it is overwritten. The log goes through
// FileWrite, so a failed log write itself changes the system channel.
int32_t g_moduleError = 0;
int32_t g_sysError = 0;
int32_t g_d3dResult = 0;
int32_t g_ddResult = 0;
char g_errorText[ERROR_TEXT_SIZE] = "Function failed to return correctly!";
char g_lastFileName[LAST_FILE_NAME_SIZE] = "";
HANDLE g_errorLog = INVALID_HANDLE_VALUE;

namespace {

// Codes without a case, such as the unused 4, get the default sentence, so the result is never
// null.
const char* ModuleText(int32_t code) {
    switch (code) {
        case MODERR_TEXINDEX: return "No LINE to load in this directory.";
        case MODERR_RENDERTOTEX:
            return "Recent DX driver and DX version is not able rendering to textures by (this) hardware.\n"
                   "See README file for more info!";
        case MODERR_IMAGESIZE: return "The image file is damaged: its size does not match its header.";
        case MODERR_TEXFULL: return "All 64 texture slots are in use.";
        case MODERR_NOPIXELS: return "A texture upload found no pixels to copy.";
        case MODERR_MIPCOUNT: return "A mip chain was asked for with a level count outside 1..12.";
        case MODERR_MIPLINKFULL: return "All mip chain link slots are in use.";
        case MODERR_FILETOOBIG: return "The file is too large to be loaded:\n";
        default: return "Undocumented module error.";
    }
}

// Appends text to g_errorText, cut to 255 characters.
void Append(const char* text) {
    size_t n = strlen(g_errorText);
    if (n >= ERROR_TEXT_SIZE - 1) return;
    StrCopy(g_errorText + n, text, ERROR_TEXT_SIZE - n);
}

}  // namespace

void ErrorTextSet(const char* text) { StrCopy(g_errorText, text ? text : "", ERROR_TEXT_SIZE); }

// g_lastFileName and the log handle are left alone.
void ErrorReset() {
    g_moduleError = g_sysError = g_d3dResult = g_ddResult = 0;
    ErrorTextSet("Function failed to return correctly!");
}

void ErrorCompose() {
    // EXIT comes before even a module error: the text stays as it was.
    if (g_sysError == EXIT) return;
    if (g_moduleError != 0) {
        ErrorTextSet(ModuleText(g_moduleError));
        // This sentence already ends in a line break, so the path follows directly; the image
        // sentence below does not and needs its own.
        if (g_moduleError == MODERR_FILETOOBIG) Append(PathForDisplay(g_lastFileName).c_str());
        if (g_moduleError == MODERR_IMAGESIZE && g_lastFileName[0]) {  // which image
            Append("\n");
            Append(PathForDisplay(g_lastFileName).c_str());
        }
    } else if (g_sysError != 0) {
        const char* name = ErrorSysName(g_sysError);
        // Reached for a code outside 1 to 16, for which the name table has no entry.
        if (!name) {
            ErrorTextSet("Undocumented System error.");
            return;
        }
        ErrorTextSet("System Error: ");
        Append(name);
        Append("\n");
        // Codes 7 to 13 concern a file, so the last name opened is shown; for MEMALLOC (14) it
        // would mislead.
        if (g_sysError >= FILEOPEN && g_sysError <= FILESIZE) Append(PathForDisplay(g_lastFileName).c_str());
    } else if (g_d3dResult != 0) {
        // A Direct3D call can also return a DirectDraw code, so that table is tried second. The
        // heading stays "Direct3D Error: " because the channel decides it, not the table.
        if (const D3DErrorRow* r = ErrorFindD3D(g_d3dResult)) {
            ErrorTextSet("Direct3D Error: ");
            Append(r->name);
        } else if (const DDErrorRow* d = ErrorFindDD(g_d3dResult)) {
            ErrorTextSet("Direct3D Error: ");
            Append(d->name);
            Append("\n");
            Append(d->description);
        } else {
            ErrorTextSet("Undocumented Direct3D error.");
        }
    } else if (g_ddResult != 0) {
        if (const DDErrorRow* d = ErrorFindDD(g_ddResult)) {
            ErrorTextSet("DirectDraw Error: ");
            Append(d->name);
            Append("\n");
            Append(d->description);
        } else {
            ErrorTextSet("Undocumented DirectDraw error.");
        }
    }
}

BOOL ErrorLogWrite(const char* text) {
    // Text and line end are two writes, so a failure of the second leaves the text in the log
    // without its line end. The text must not be null, as strlen reads it.
    if (!FileWrite(g_errorLog, text, static_cast<uint32_t>(strlen(text)))) return FALSE;
    return FileWrite(g_errorLog, "\r\n", 2);
}
