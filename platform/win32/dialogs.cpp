// The dialog manager: templates and bitmaps by id, the dialog and control windows, the
// control messages, and the modal run through a presenter.
#include "platform/win32/dialogs.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/backend/backend.h"
#include "platform/win32/dialog_internal.h"
#include "platform/win32/window_internal.h"

namespace {

std::map<int, const DialogTemplate*> g_templates;
std::map<int, DialogBitmap> g_bitmaps;
// Owns the records. Each sits behind its own pointer, so a DialogRecord* stays valid when a nested
// dialog makes the vector grow.
std::vector<std::unique_ptr<DialogRecord>> g_open;  // innermost last
const char kDialogClass[] = "ZentrovaDialog";
const char kItemClass[] = "ZentrovaDialogItem";

DialogRecord* RecordOf(HWND dlg) {
    for (auto& d : g_open)
        if (d->wnd == dlg) return d.get();
    return nullptr;
}

DialogItem* ItemOf(HWND ctl, DialogRecord** owner = nullptr) {
    for (auto& d : g_open)
        for (DialogItem& it : d->items)
            if (it.wnd == ctl) {
                if (owner) *owner = d.get();
                return &it;
            }
    return nullptr;
}

bool IsCombo(const DialogItem& it) {
    return it.def.kind == DialogControlKind::ComboList || it.def.kind == DialogControlKind::ComboEdit;
}

bool IsButtonLike(const DialogItem& it) {
    switch (it.def.kind) {
        case DialogControlKind::PushButton:
        case DialogControlKind::DefPushButton:
        case DialogControlKind::RadioButton:
        case DialogControlKind::CheckBox: return true;
        default: return false;
    }
}

// Cuts the text to the item's limit, counted in bytes. Only typed text comes through here; rows
// picked from the list and WM_SETTEXT set the window text directly.
void SetText(DialogItem& it, const std::string& text) {
    std::string t = text.substr(0, static_cast<size_t>(std::max(0, it.limit)));
    SetWindowText(it.wnd, t.c_str());
}

// Window procedure of every control. State lives in the DialogItem, the visible text in the window
// itself, so a combo's selection has to be kept in step in both places.
LRESULT ItemProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    DialogRecord* dlg = nullptr;
    DialogItem* it = ItemOf(wnd, &dlg);
    // While Build is still creating the control its item is not in the record yet, so those
    // messages take the default route.
    if (!it) return DefWindowProc(wnd, msg, wp, lp);
    switch (msg) {
        case WM_SETTEXT: return SetWindowText(wnd, reinterpret_cast<const char*>(lp));
        case WM_GETTEXT: return GetWindowText(wnd, reinterpret_cast<char*>(lp), static_cast<int>(wp));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(wnd->title.size());
        case BM_GETCHECK: return it->checked ? BST_CHECKED : BST_UNCHECKED;
        // Sets this one item only: other radios of the group keep their state and the dialog
        // procedure is not told.
        case BM_SETCHECK: it->checked = wp == BST_CHECKED; return 0;
        // Takes the same path as a real click, so a disabled item ignores it and the procedure
        // gets BN_CLICKED.
        case BM_CLICK: DialogUserClick(dlg, it); return 0;
        default: break;
    }
    if (!IsCombo(*it)) return DefWindowProc(wnd, msg, wp, lp);
    // The row count before the message acts; the cases below rely on it staying the old count
    // after they change the list.
    auto rows = static_cast<LRESULT>(it->items.size());
    switch (msg) {
        case CB_ADDSTRING: {
            const char* s = reinterpret_cast<const char*>(lp);
            std::string t = s ? s : "";
            if (t.size() > DIALOG_ITEM_TEXT_MAX) t.resize(DIALOG_ITEM_TEXT_MAX);
            it->items.push_back(t);
            it->itemData.resize(it->items.size(), 0);
            // The old count is the new row's index: the first string added returns 0.
            return rows;
        }
        case CB_DELETESTRING:
            if (static_cast<LRESULT>(wp) >= rows) return CB_ERR;
            it->items.erase(it->items.begin() + static_cast<ptrdiff_t>(wp));
            // items is already one shorter, so + 1 restores the old row count and the erase below
            // has an element at wp.
            it->itemData.resize(it->items.size() + 1, 0);
            it->itemData.erase(it->itemData.begin() + static_cast<ptrdiff_t>(wp));
            // The selection follows its row: with row 3 selected, deleting row 1 makes it 2, and
            // deleting row 3 itself leaves nothing selected.
            if (it->sel == static_cast<int>(wp)) it->sel = -1;
            else if (it->sel > static_cast<int>(wp)) --it->sel;
            return rows - 1;
        case CB_GETCOUNT: return rows;
        case CB_RESETCONTENT:
            it->items.clear();
            it->itemData.clear();
            it->sel = -1;
            SetWindowText(wnd, "");
            return 0;
        case CB_GETCURSEL: return it->sel;
        case CB_SETITEMDATA:
            if (static_cast<LRESULT>(wp) >= rows) return CB_ERR;
            it->itemData.resize(it->items.size(), 0);
            it->itemData[wp] = lp;
            return TRUE;
        case CB_GETITEMDATA:
            if (static_cast<LRESULT>(wp) >= rows) return CB_ERR;
            return wp < it->itemData.size() ? it->itemData[wp] : 0;
        case CB_SETCURSEL: {
            auto row = static_cast<LRESULT>(static_cast<intptr_t>(wp));
            // Row -1 is the way to clear the selection; it returns CB_ERR as well, although the
            // clearing has been done.
            if (row < 0 || row >= rows) {
                it->sel = -1;
                SetWindowText(wnd, "");
                return CB_ERR;
            }
            it->sel = static_cast<int>(row);
            SetWindowText(wnd, it->items[static_cast<size_t>(row)].c_str());
            return row;
        }
        case CB_GETLBTEXTLEN:
            return static_cast<LRESULT>(wp) < rows ? static_cast<LRESULT>(it->items[wp].size()) : CB_ERR;
        case CB_GETLBTEXT: {
            // No buffer size is passed, so the caller's buffer must hold the length from
            // CB_GETLBTEXTLEN plus one byte for the terminator.
            if (static_cast<LRESULT>(wp) >= rows || !lp) return CB_ERR;
            const std::string& s = it->items[wp];
            memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
            return static_cast<LRESULT>(s.size());
        }
        case CB_FINDSTRINGEXACT: {
            const char* s = reinterpret_cast<const char*>(lp);
            // The search begins after row wp and wraps round, ending with wp itself: with 3 rows
            // and wp 1 the order is 2, 0, 1. A negative wp starts at row 0. Case is ignored.
            LRESULT start = static_cast<intptr_t>(wp) < 0 ? 0 : static_cast<LRESULT>(wp) + 1;
            for (LRESULT i = 0; s && i < rows; ++i) {
                LRESULT r = (start + i) % rows;
                if (strcasecmp(it->items[static_cast<size_t>(r)].c_str(), s) == 0) return r;
            }
            return CB_ERR;
        }
        // Zero asks for the largest limit; larger values are capped so that the limit fits an int.
        case CB_LIMITTEXT: it->limit = wp == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFE)); return TRUE;
        default: return DefWindowProc(wnd, msg, wp, lp);
    }
}

// Frees the record, so pointers to it or its items are dead afterwards. The record must still be
// in g_open, since the search result is erased unchecked.
void Forget(DialogRecord* dlg) {
    g_open.erase(std::find_if(g_open.begin(), g_open.end(), [&](auto& d) { return d.get() == dlg; }));
}

// Window procedure of the dialogs: hands messages to the dialog's own procedure, then does the
// manager's part for WM_DESTROY and WM_CLOSE.
LRESULT DialogProcOf(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    DialogRecord* dlg = RecordOf(wnd);
    // With no record a close is swallowed, because the default handling would destroy the window.
    if (!dlg || !dlg->proc) return msg == WM_CLOSE ? 0 : DefWindowProc(wnd, msg, wp, lp);
    INT_PTR r = dlg->proc(wnd, msg, wp, lp);
    // Only modeless dialogs are taken down here; DialogBoxParam destroys a modal one's controls
    // and record itself. The gone flag is set first, so the cleanup runs once.
    if (msg == WM_DESTROY && dlg->modeless && !dlg->gone) {
        dlg->gone = true;
        for (DialogItem& it : dlg->items) DestroyWindow(it.wnd);
        // A presenter still holds the pointer while serving; DialogServe then frees the record
        // after the presenter returns.
        if (!dlg->serving) Forget(dlg);
        return r;
    }
    // Zero from the procedure means it did not handle the close. The Cancel command goes straight
    // to it, without the disabled check a click would get.
    if (msg == WM_CLOSE && !r && !DialogDone(dlg)) {
        // As the system's dialogs do: closing means Cancel, when there is one.
        if (DialogItem* cancel = DialogItemById(dlg, IDCANCEL))
            dlg->proc(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel->wnd));
    }
    return r;
}

void RegisterClasses() {
    // Both classes are registered once, at the first dialog built; later calls return at once.
    static bool done = false;
    if (done) return;
    WNDCLASS wc{};
    wc.lpfnWndProc = DialogProcOf;
    wc.lpszClassName = kDialogClass;
    RegisterClass(&wc);
    wc.lpfnWndProc = ItemProc;
    wc.lpszClassName = kItemClass;
    RegisterClass(&wc);
    done = true;
}

// Sends WM_COMMAND with the id in the low word, the notification code in the high word and the
// control's window in lParam. Callers update the item first, so the procedure reads the new state.
// A dialog that is done hears nothing more.
void Command(DialogRecord* dlg, const DialogItem* it, WORD code) {
    if (DialogDone(dlg)) return;
    dlg->proc(dlg->wnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(it->def.id), code), reinterpret_cast<LPARAM>(it->wnd));
}

}  // namespace

void DialogTemplateRegister(const DialogTemplate* tpl) {
    // Only the pointer is kept, so the template must outlive its use. Registering the same id
    // again replaces the earlier one.
    if (tpl) g_templates[tpl->id] = tpl;
}

void BitmapResourceRegister(int id, int width, int height, const uint32_t* pixels) {
    // Bad sizes and null pixels are ignored, leaving any bitmap already under this id as it was.
    // Otherwise the pixels are copied, and the caller may free its own.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !pixels) return;
    DialogBitmap& b = g_bitmaps[id];
    b.width = width;
    b.height = height;
    b.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
}

const DialogBitmap* DialogBitmapById(int id) {
    auto it = g_bitmaps.find(id);
    return it == g_bitmaps.end() ? nullptr : &it->second;
}

DialogItem* DialogItemById(DialogRecord* dlg, int id) {
    // An id of -1 never finds a control, even one that carries it. When several controls share
    // another id, the first in template order wins.
    if (!dlg || id == -1) return nullptr;
    for (DialogItem& it : dlg->items)
        if (it.def.id == id) return &it;
    return nullptr;
}

std::string DialogItemText(const DialogItem& item) { return IsWindow(item.wnd) ? item.wnd->title : std::string(); }

bool DialogDone(const DialogRecord* dlg) {
    // A hidden modeless dialog counts as done, so the DialogUser calls ignore it until it is
    // shown. A modal one depends on EndDialog alone.
    return dlg->ended || dlg->gone || (dlg->modeless && !IsWindowVisible(dlg->wnd));
}

// Changes the check state before the command goes out. Push buttons have no state and only send
// BN_CLICKED; controls that are no buttons do nothing.
void DialogUserClick(DialogRecord* dlg, DialogItem* it) {
    if (!dlg || !it || it->disabled || DialogDone(dlg)) return;
    if (it->def.kind == DialogControlKind::CheckBox) {
        it->checked = !it->checked;
    } else if (it->def.kind == DialogControlKind::RadioButton) {
        // the group: back to its first radio, then forward to the next group
        size_t i = static_cast<size_t>(it - dlg->items.data());
        size_t first = i;
        while (first > 0 && !(dlg->items[first].def.flags & DLG_GROUP) &&
               dlg->items[first - 1].def.kind == DialogControlKind::RadioButton)
            --first;
        // With radios A (DLG_GROUP), B, C and D (DLG_GROUP), clicking C goes back to A, clears A
        // and B, checks C and stops at D. Any other kind of control ends the group too.
        for (size_t k = first; k < dlg->items.size(); ++k) {
            DialogItem& r = dlg->items[k];
            if (r.def.kind != DialogControlKind::RadioButton || (k > first && (r.def.flags & DLG_GROUP))) break;
            r.checked = &r == it;
        }
    } else if (!IsButtonLike(*it)) {
        return;
    }
    Command(dlg, it, BN_CLICKED);
}

// Picks a row for the user. Unlike CB_SETCURSEL, a row out of range changes nothing, and a valid
// one notifies the procedure, even when it was selected already.
void DialogUserSelect(DialogRecord* dlg, DialogItem* it, int row) {
    if (!dlg || !it || it->disabled || !IsCombo(*it) || DialogDone(dlg)) return;
    if (row < 0 || row >= static_cast<int>(it->items.size())) return;
    it->sel = row;
    SetWindowText(it->wnd, it->items[static_cast<size_t>(row)].c_str());
    Command(dlg, it, CBN_SELCHANGE);
}

void DialogUserEdit(DialogRecord* dlg, DialogItem* it, const char* text) {
    if (!dlg || !it || it->disabled || it->def.kind != DialogControlKind::ComboEdit || DialogDone(dlg)) return;
    SetText(*it, text ? text : "");
    // The limit may have shortened the text, so the rows are compared with what the window now
    // holds.
    std::string now = DialogItemText(*it);
    it->sel = -1;
    // A typed text equal to a row selects it, otherwise nothing is selected. The match is exact,
    // case included, and of equal rows the last one wins.
    for (size_t i = 0; i < it->items.size(); ++i)
        if (it->items[i] == now) it->sel = static_cast<int>(i);
    Command(dlg, it, CBN_EDITCHANGE);
}

void DialogUserClose(DialogRecord* dlg) {
    if (dlg && !DialogDone(dlg)) SendMessage(dlg->wnd, WM_CLOSE, 0, 0);
}

// Presses the first default push button. If that one is disabled nothing happens; IDOK is tried
// only when the template has no default button.
void DialogUserEnter(DialogRecord* dlg) {
    if (!dlg || DialogDone(dlg)) return;
    for (DialogItem& it : dlg->items)
        if (it.def.kind == DialogControlKind::DefPushButton) {
            DialogUserClick(dlg, &it);
            return;
        }
    if (DialogItem* ok = DialogItemById(dlg, IDOK)) DialogUserClick(dlg, ok);
}

INT_PTR DialogBox(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, templateId, owner, proc, 0);
}

namespace {

// The dialog and its controls, sent WM_INITDIALOG; null when it cannot be made.
DialogRecord* Build(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM initParam, bool modeless) {
    auto found = g_templates.find(templateId);
    if (found == g_templates.end() || !proc) return nullptr;
    const DialogTemplate* tpl = found->second;
    RegisterClasses();

    int fx = GetSystemMetrics(SM_CXFIXEDFRAME), fy = GetSystemMetrics(SM_CYFIXEDFRAME), cap = GetSystemMetrics(SM_CYCAPTION);
    // The template gives the inner size; frame and caption are added around it. With a 3 pixel
    // frame, a width of 300 becomes 306, and on an 800 pixel screen x is 247.
    int w = tpl->width + 2 * fx, h = tpl->height + cap + 2 * fy;
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    HWND wnd = CreateWindowEx(0, kDialogClass, tpl->caption, WS_CAPTION | WS_SYSMENU, x, y, w, h, owner, nullptr,
                              instance, nullptr);
    if (!wnd) return nullptr;
    auto rec = std::make_unique<DialogRecord>();
    DialogRecord* dlg = rec.get();
    dlg->wnd = wnd;
    dlg->tpl = tpl;
    dlg->proc = proc;
    dlg->owner = owner;
    dlg->modeless = modeless;
    // The record goes in before the controls and WM_INITDIALOG, because calls such as GetDlgItem
    // find the dialog through g_open.
    g_open.push_back(std::move(rec));
    // Room for every control up front keeps item addresses steady while the list is filled.
    dlg->items.reserve(static_cast<size_t>(std::max(0, tpl->controlCount)));
    HWND firstFocus = nullptr;
    for (int i = 0; i < tpl->controlCount; ++i) {
        const DialogControl& c = tpl->controls[i];
        bool combo = c.kind == DialogControlKind::ComboList || c.kind == DialogControlKind::ComboEdit;
        // A combo starts empty, since its window text stands for the selected or typed value.
        HWND cw = CreateWindowEx(0, kItemClass, combo ? "" : (c.text ? c.text : ""), WS_CHILD, c.x, c.y, c.width,
                                 c.height, wnd, nullptr, instance, nullptr);
        DialogItem it;
        it.wnd = cw;
        it.def = c;
        dlg->items.push_back(it);
        if (!firstFocus && (IsButtonLike(it) || combo)) firstFocus = cw;
    }

    // The first button or combo box in template order is offered as the focus. A nonzero answer
    // accepts it; zero means the procedure has chosen for itself. It may also call EndDialog here
    // already.
    INT_PTR r = proc(wnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), initParam);
    if (r && !DialogDone(dlg) && firstFocus) SetFocus(firstFocus);
    return dlg;
}

// The presenters take the user's input until the dialog is done: the SDL one when there
// is a display, else (or when it cannot open a window) the headless answers.
void Present(DialogRecord* dlg) {
    bool shown = !PlatformIsHeadless() && g_sdlDialogPresenter.run(dlg);
    if (!shown) g_headlessDialogPresenter.run(dlg);
}

}  // namespace

// Runs a modal dialog from building to teardown and returns the EndDialog result, or -1 when it
// could not be built or answered.
INT_PTR DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc, LPARAM initParam) {
    // Read before Build, which may move the focus to a control of the new dialog.
    HWND focusBefore = GetFocus();
    DialogRecord* dlg = Build(instance, templateId, owner, proc, initParam, false);
    if (!dlg) return -1;
    HWND wnd = dlg->wnd;
    // A dialog ended during WM_INITDIALOG is never shown; its result is returned directly.
    if (!dlg->ended) {
        ShowWindow(wnd, SW_SHOWNORMAL);
        Present(dlg);
        if (!dlg->ended) {
            fprintf(stderr, "dialog \"%s\" could not be answered\n", dlg->tpl->caption);
            dlg->ended = true;
            dlg->result = -1;
        }
    }
    // Copied now, because Forget frees the record. The record has to last through DestroyWindow so
    // that the procedure can still be reached.
    INT_PTR result = dlg->result;
    for (DialogItem& it : dlg->items) DestroyWindow(it.wnd);
    DestroyWindow(wnd);
    Forget(dlg);
    if (IsWindow(focusBefore)) SetFocus(focusBefore);
    else if (IsWindow(owner)) SetFocus(owner);
    return result;
}

// Builds the dialog without showing it or taking input: the caller shows the window, then calls
// DialogServe.
HWND CreateDialog(HINSTANCE instance, int templateId, HWND owner, DLGPROC proc) {
    DialogRecord* dlg = Build(instance, templateId, owner, proc, 0, true);
    return dlg ? dlg->wnd : nullptr;
}

// Takes input for a modeless dialog until it is hidden or destroyed. It returns at once when the
// dialog is not visible or is being served already.
void DialogServe(HWND wnd) {
    DialogRecord* dlg = RecordOf(wnd);
    if (!dlg || !dlg->modeless || dlg->serving || DialogDone(dlg)) return;
    HWND focusBefore = GetFocus();
    // While this is set, destroying the dialog from its own procedure leaves the record for the
    // code below to free.
    dlg->serving = true;
    Present(dlg);
    dlg->serving = false;
    if (dlg->gone) {
        Forget(dlg);
    } else if (!DialogDone(dlg)) {
        fprintf(stderr, "dialog \"%s\" could not be answered\n", dlg->tpl->caption);
        // Hiding makes DialogDone true, so a caller waiting for the dialog to finish does not wait
        // forever.
        ShowWindow(wnd, SW_HIDE);
    }
    if (IsWindow(focusBefore)) SetFocus(focusBefore);
}

// Works on dialog controls only; other windows are left alone and give FALSE. The return value is
// TRUE when the control was disabled before.
BOOL EnableWindow(HWND control, BOOL enable) {
    DialogItem* it = ItemOf(control);
    if (!it) return FALSE;
    BOOL was = it->disabled ? TRUE : FALSE;
    it->disabled = !enable;
    return was;
}

BOOL IsWindowEnabled(HWND wnd) {
    DialogItem* it = ItemOf(wnd);
    // A window that is no dialog control counts as enabled as long as it exists.
    return it ? !it->disabled : IsWindow(wnd);
}

// Only marks the dialog as ended; the windows stay until DialogBoxParam tears them down, so the
// procedure may go on using them. A second call replaces the result.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    DialogRecord* d = RecordOf(dlg);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dlg, int id) {
    DialogItem* it = DialogItemById(RecordOf(dlg), id);
    return it ? it->wnd : nullptr;
}

int GetDlgCtrlID(HWND control) {
    DialogItem* it = ItemOf(control);
    return it ? it->def.id : 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wp, lp) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, const char* text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, char* text, int size) {
    if (!text || size <= 0) return 0;
    // Emptied first, so the caller gets an empty string when the control does not exist.
    text[0] = 0;
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(GetWindowText(c, text, size)) : 0;
}

BOOL CheckRadioButton(HWND dlg, int firstId, int lastId, int checkId) {
    DialogRecord* d = RecordOf(dlg);
    if (!d) return FALSE;
    // With ids 10 to 12 and checkId 11, 10 and 12 are cleared and 11 is set; a checkId outside the
    // range clears them all. It goes by id, not by DLG_GROUP, and sends no command.
    for (DialogItem& it : d->items)
        if (it.def.id >= firstId && it.def.id <= lastId && IsButtonLike(it)) it.checked = it.def.id == checkId;
    return TRUE;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    DialogItem* it = DialogItemById(RecordOf(dlg), id);
    if (!it || !IsButtonLike(*it)) return FALSE;
    // Other radios of the group are not cleared; CheckRadioButton does that.
    it->checked = check == BST_CHECKED;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    DialogItem* it = DialogItemById(RecordOf(dlg), id);
    return it && it->checked ? BST_CHECKED : BST_UNCHECKED;
}
