// The name tables of the error texts: system codes, DirectDraw and Direct3D results.
#include <cstring>

#include "platform/d3d/d3d_results.h"
#include "platform/ddraw/ddraw_results.h"
#include "runtime/errors.h"

namespace {

// Expands the DirectDraw and Direct3D result lists into constant arrays and finds rows by a linear
// search on the code. System names are indexed directly by their code instead. The pointers handed
// out refer to static rows, so they stay valid and must not be freed.
#define ZENTROVA_DD_ROW(sym, name, value, text) {static_cast<int32_t>(value), name, text},
const DDErrorRow kDDRows[] = {ZENTROVA_DDRAW_RESULTS(ZENTROVA_DD_ROW)};
#undef ZENTROVA_DD_ROW

#define ZENTROVA_D3D_ROW(sym, name, value) {static_cast<int32_t>(value), name},
const D3DErrorRow kD3DRows[] = {ZENTROVA_D3D_RESULTS(ZENTROVA_D3D_ROW)};
#undef ZENTROVA_D3D_ROW

// A row added to or lost from a result list stops the build here until the count is changed too.
static_assert(sizeof kDDRows / sizeof kDDRows[0] == 110, "110 DirectDraw rows");
static_assert(sizeof kD3DRows / sizeof kD3DRows[0] == 75, "75 Direct3D rows");

// The position is the SysError value, so the order must follow that enum; slot 0 stands for no
// error.
const char* const kSysNames[17] = {
    nullptr,      "EXIT",     "GETMESSAGE", "CREATEWINDOW", "DISPLAYCHANGE", "REGISTERCLASS",
    "MOVEWINDOW", "FILEOPEN", "FILEREAD",   "FILEWRITE",    "FILECREATE",    "FILESEEK",
    "FILECLOSE",  "FILESIZE", "MEMALLOC",   "SYSE_DDINIT",  "SYSE_D3DINIT",
};

}  // namespace

const DDErrorRow* ErrorFindDD(int32_t code) {
    for (const DDErrorRow& r : kDDRows)
        if (r.code == code) return &r;
    return nullptr;
}

const D3DErrorRow* ErrorFindD3D(int32_t code) {
    for (const D3DErrorRow& r : kD3DRows)
        if (r.code == code) return &r;
    return nullptr;
}

const char* ErrorSysName(int32_t code) { return code >= 1 && code <= 16 ? kSysNames[code] : nullptr; }

int ErrorDDCount() { return static_cast<int>(sizeof kDDRows / sizeof kDDRows[0]); }
int ErrorD3DCount() { return static_cast<int>(sizeof kD3DRows / sizeof kD3DRows[0]); }
// The index is not checked: it must lie in 0 to ErrorDDCount() - 1.
const DDErrorRow& ErrorDDRow(int i) { return kDDRows[i]; }
const D3DErrorRow& ErrorD3DRow(int i) { return kD3DRows[i]; }
