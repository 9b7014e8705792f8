// The start-up step that creates the registries and the lines.
#include "engine/wingui.h"

#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "runtime/app.h"

int32_t g_targetFormat = 16;

namespace {

// Makes a second start-up or a shutdown without a start-up do nothing.
bool g_winGuiUp = false;

constexpr int32_t FORMAT_R5G6B5 = 2;
constexpr int32_t FORMAT_A8R8G8B8 = 16;

// The stores shut down before the type registries are released, because instances refer to their
// types by index.
void Release() {
    EffectStoreShutdown();
    PipeStoreShutdown();
    LinesInit();
    EffectTypesRelease();
    PipeTypesRelease();
}

}  // namespace

BOOL WinGui(int mode) {
    if (mode == MODE_INIT) {
        if (g_winGuiUp) return TRUE;
        EffectStoreInit();
        PipeStoreInit();
        // A failed effect registration skips the pipe types; Release then undoes whatever was
        // made.
        if (EffectTypesRegister() != TRUE || PipeTypesRegister() != TRUE) {
            Release();
            return FALSE;
        }
        g_targetFormat = g_displayBpp == 16 ? FORMAT_R5G6B5 : FORMAT_A8R8G8B8;
        LinesInit();
        // Set last, so a failed start-up can be tried again.
        g_winGuiUp = true;
        return TRUE;
    }
    if (mode == MODE_SHUTDOWN) {
        if (!g_winGuiUp) return TRUE;
        Release();
        g_winGuiUp = false;
    }
    return TRUE;
}
