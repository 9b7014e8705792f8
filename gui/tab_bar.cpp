// The tab bar along the top: one framed caption per page, the current page marked green,
// and a left click on a tab enters its page.
#include <cstring>

#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "gui/skin.h"

int GuiTabAt(float x, float y) {
    for (int i = 0; i < GUI_PAGE_COUNT; i++) {
        const GuiPageTab& t = g_guiPageTabs[i];
        if (x >= t.x1 && x <= t.x2 && y >= t.y1 && y <= t.y2) return i;
    }
    return -1;
}

BOOL GuiTabClick(int tab) {
    if (tab < 0 || tab >= GUI_PAGE_COUNT) return FALSE;
    return GuiSetPage(g_guiPageTabs[tab].page);
}

BOOL GuiDrawTabBar() {
    const GuiSkinRegion& frame = skin::BUTTON_FRAME;
    for (const GuiPageTab& t : g_guiPageTabs) {
        if (!GuiDrawSprite(t.x1, t.y1, t.x2, t.y2, frame.u1, frame.v1, frame.u2, frame.v2, 0xFFFFFF, 1.0f))
            return FALSE;
        const float len = static_cast<float>(strlen(t.caption));
        const float x = (t.x1 + t.x2 - len * g_charW) / 2, y = (t.y1 + t.y2 - g_charH) / 2;
        if (!GuiDrawText(x, y, t.caption, 16, 0xFFFFFF, 1, 1, TRUE)) return FALSE;
        if (t.page == g_guiCurrentPage && !GuiDrawRect(t.x1, t.y1, t.x2, t.y2, 0x00FF00, 0.4f)) return FALSE;
    }
    return TRUE;
}
