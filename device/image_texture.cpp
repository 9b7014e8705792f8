// Images onto texture slots. Waits for the texture store (slot table, locks); until then
// these are stand-ins.
#include "device/image.h"
#include "platform/diag/trace.h"

BOOL TexUploadPixels(int, const void*, int, int, int, int, int, int, int) {
    TraceNotBuilt("TexUploadPixels");
    return FALSE;
}

BOOL TexLoadImage(const char* path, int) {
    TraceNotBuilt("TexLoadImage");
    (void)path;
    return TRUE;
}
