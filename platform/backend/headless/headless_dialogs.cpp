// Headless dialogs: the answers come from the host's "dialog" option (--dialog "...").
//
// The answers are a comma-separated list, applied in order to the dialog that is open:
//   key=value   sets the control whose answer key is key:
//                 radio buttons   the one whose answer value is value ("resolution=800x600")
//                 check boxes     checked when value is the box's answer value, else cleared
//                 drop-down list  a row number from 0, or an item's text ("driver=1")
//                 editable list   an item's text selects it; any other text is typed in
//   word        presses the button whose answer word is word ("ok", "exit", "default")
//   #ID         presses the control with that id; #ID=value sets it as above
// Keys and words ignore case. When the list is used up and the dialog is still open, its
// default button is pressed (for the start-up dialog: Start, so no option at all means the
// stored settings and Start). Answers that match nothing, or a disabled control, are
// reported on standard error.
// The start-up dialog's keys: resolution=640x480|800x600|1024x768, driver=ROW,
// texture=low|medium|high, offscreen=on|off, lines=FOLDER; words ok (start), default,
// exit, readme, connect. The configure dialog's: connect, cancel (ok, exit). The folder
// browser's: folder=NAME (as listed, "Set/Sub"), ok, cancel. The older start-up dialog's:
// mode=windowed|vsync|full16|full32, analysis=on|off, ok, exit. The panel's: fullscreen,
// close.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/codepage.h"
#include "platform/win32/dialog_internal.h"

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Whether word is one of the '|'-separated alternatives.
bool OneOf(const char* alternatives, const std::string& word) {
    if (!alternatives) return false;
    std::string all = alternatives;
    size_t start = 0;
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        std::string alt = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!alt.empty() && strcasecmp(alt.c_str(), word.c_str()) == 0) return true;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return false;
}

bool IsButton(DialogControlKind k) { return k == DialogControlKind::PushButton || k == DialogControlKind::DefPushButton; }

bool RowNumber(const std::string& v, int* row) {
    char* end = nullptr;
    long n = strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 0 || n > 100000) return false;
    *row = static_cast<int>(n);
    return true;
}

// Sets one control to value; false when the value fits none of its choices.
bool SetControl(DialogRecord* dlg, DialogItem* it, const std::string& value, const std::string& key) {
    switch (it->def.kind) {
        case DialogControlKind::RadioButton: {
            // the radio of this key whose value matches
            for (DialogItem& r : dlg->items) {
                if (r.def.kind != DialogControlKind::RadioButton) continue;
                bool sameKey = key.empty() ? &r == it : OneOf(r.def.answerKey, key);
                if (sameKey && (key.empty() || OneOf(r.def.answerValue, value))) {
                    DialogUserClick(dlg, &r);
                    return true;
                }
            }
            return false;
        }
        case DialogControlKind::CheckBox: {
            bool want = OneOf(it->def.answerValue, value) || (!it->def.answerValue && value == "1");
            if (want != it->checked) DialogUserClick(dlg, it);
            return true;
        }
        case DialogControlKind::ComboList: {
            int row;
            if (!RowNumber(value, &row)) {
                row = -1;
                std::string text = Utf8ToCp1250(value.c_str());
                for (size_t i = 0; i < it->items.size() && row < 0; ++i)
                    if (strcasecmp(it->items[i].c_str(), text.c_str()) == 0) row = static_cast<int>(i);
            }
            if (row < 0 || row >= static_cast<int>(it->items.size())) return false;
            DialogUserSelect(dlg, it, row);
            return true;
        }
        case DialogControlKind::ComboEdit: {
            std::string text = Utf8ToCp1250(value.c_str());
            for (size_t i = 0; i < it->items.size(); ++i)
                if (it->items[i] == text) {
                    DialogUserSelect(dlg, it, static_cast<int>(i));
                    return true;
                }
            DialogUserEdit(dlg, it, text.c_str());
            return true;
        }
        default:
            if (IsButton(it->def.kind) && value.empty()) {
                DialogUserClick(dlg, it);
                return true;
            }
            return false;
    }
}

void Answer(DialogRecord* dlg, const std::string& answer) {
    size_t eq = answer.find('=');
    std::string key = Trim(answer.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(answer.substr(eq + 1));
    const char* caption = dlg->tpl->caption;
    if (!key.empty() && key[0] == '#') {
        int id;
        DialogItem* it = RowNumber(key.substr(1), &id) ? DialogItemById(dlg, id) : nullptr;
        if (!it) {
            fprintf(stderr, "dialog answers: \"%s\" has no control %s\n", caption, key.c_str());
            return;
        }
        if (it->disabled) {
            fprintf(stderr, "dialog answers: %s is disabled in \"%s\"\n", key.c_str(), caption);
            return;
        }
        if (eq == std::string::npos && !IsButton(it->def.kind) && it->def.kind != DialogControlKind::CheckBox &&
            it->def.kind != DialogControlKind::RadioButton) {
            fprintf(stderr, "dialog answers: %s needs a value\n", key.c_str());
            return;
        }
        if (eq == std::string::npos) DialogUserClick(dlg, it);
        else if (!SetControl(dlg, it, value, std::string()))
            fprintf(stderr, "dialog answers: %s cannot take \"%s\"\n", key.c_str(), value.c_str());
        return;
    }
    for (DialogItem& it : dlg->items) {
        if (!OneOf(it.def.answerKey, key)) continue;
        if (it.disabled) {
            fprintf(stderr, "dialog answers: %s is disabled in \"%s\"\n", key.c_str(), caption);
            return;
        }
        if (eq == std::string::npos) {
            if (!IsButton(it.def.kind)) continue;
            DialogUserClick(dlg, &it);
            return;
        }
        if (IsButton(it.def.kind)) continue;
        if (!SetControl(dlg, &it, value, key))
            fprintf(stderr, "dialog answers: %s cannot be \"%s\" in \"%s\"\n", key.c_str(), value.c_str(), caption);
        return;
    }
    fprintf(stderr, "dialog answers: \"%s\" has nothing called \"%s\"\n", caption, key.c_str());
}

bool Run(DialogRecord* dlg) {
    std::string answers = PlatformHostOption("dialog");
    size_t start = 0;
    while (!DialogDone(dlg) && start < answers.size()) {
        size_t comma = answers.find(',', start);
        std::string a = Trim(answers.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!a.empty()) Answer(dlg, a);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!DialogDone(dlg)) DialogUserEnter(dlg);
    if (!DialogDone(dlg)) DialogUserClose(dlg);
    return true;
}

}  // namespace

extern const DialogPresenter g_headlessDialogPresenter = {"headless", Run};
