// The open dialogs as the presenters see them, and what a presenter does for the user.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/dialogs.h"

struct DialogItem {
    HWND wnd = nullptr;
    DialogControl def{};
    bool checked = false;
    std::vector<std::string> items;  // combo boxes
    std::vector<LRESULT> itemData;   // CB_SETITEMDATA values, one per row (0 until set)
    int sel = -1;
    int limit = DIALOG_ITEM_TEXT_MAX;  // editable text
    bool disabled = false;             // EnableWindow(FALSE): takes no input, drawn grey
};

struct DialogRecord {
    HWND wnd = nullptr;
    const DialogTemplate* tpl = nullptr;
    DLGPROC proc = nullptr;
    HWND owner = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<DialogItem> items;
    bool modeless = false;  // made by CreateDialog: lives until DestroyWindow
    bool serving = false;   // a presenter is taking the user's input for it
    bool gone = false;      // destroyed; the record goes once no presenter holds it
};

DialogItem* DialogItemById(DialogRecord* dlg, int id);
// The presenter stops: a modal dialog has ended, a modeless one is hidden or destroyed.
bool DialogDone(const DialogRecord* dlg);
std::string DialogItemText(const DialogItem& item);  // the control's window text

// What the user does; each sends the procedure what the real controls would.
void DialogUserClick(DialogRecord* dlg, DialogItem* item);  // buttons, radios, check boxes
void DialogUserSelect(DialogRecord* dlg, DialogItem* item, int row);
void DialogUserEdit(DialogRecord* dlg, DialogItem* item, const char* text);
void DialogUserClose(DialogRecord* dlg);  // the close box or Escape
void DialogUserEnter(DialogRecord* dlg);  // Enter: the default button

struct DialogBitmap {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
const DialogBitmap* DialogBitmapById(int id);

// A presenter runs the modal loop until the dialog has ended; false when it cannot show
// it at all (then the next one is tried).
struct DialogPresenter {
    const char* name;
    bool (*run)(DialogRecord* dlg);
};
extern const DialogPresenter g_sdlDialogPresenter;
extern const DialogPresenter g_headlessDialogPresenter;
