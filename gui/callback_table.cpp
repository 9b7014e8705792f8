// The callbacks that show files store by number: the table index + 1, 0 for none.
#include "gui/later_steps.h"
#include "gui/pages.h"

GuiCallback g_guiCallbackTable[GUI_CALLBACKS_MAX] = {};
int g_guiCallbackCount = 0;

BOOL GuiCallbacksAppend() {
    const GuiCallback fill[] = {VersionCopyValueToAll, ParmPanelRotateCb2, ParmPanelRotateCb3, ParmPanelRotateCb};
    g_guiCallbackCount = 0;
    for (GuiCallback fn : fill) g_guiCallbackTable[g_guiCallbackCount++] = fn;
    return TRUE;
}

uint32_t GuiCallbackIndexOf(GuiCallback fn) {
    if (!fn) return 0;
    for (int i = 0; i < g_guiCallbackCount; i++)
        if (g_guiCallbackTable[i] == fn) return static_cast<uint32_t>(i + 1);
    return 0;
}

GuiCallback GuiCallbackFromIndex(uint32_t word) {
    if (word == 0 || word > static_cast<uint32_t>(g_guiCallbackCount)) return nullptr;  // a stored word is untrusted
    return g_guiCallbackTable[word - 1];
}
