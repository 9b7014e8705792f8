// The direct device calls of the render path that go through DirectDraw.
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "runtime/errors.h"

BOOL FxDevColorKey(int texture, uint32_t low, uint32_t high) {
    if (!TexIsLive(texture) || !g_tex[texture].surface) return FALSE;
    DDCOLORKEY key = {low, high};
    g_ddResult = g_tex[texture].surface->SetColorKey(DDCKEY_SRCBLT, &key);
    return g_ddResult == DD_OK ? TRUE : FALSE;
}
