// The pointer (see pointer.h): buffered mouse events into motion and clicks, the click
// dispatch, the repeat of a held button and the drag of the pressed fader.
#include "gui/pointer.h"
#include "gui/scene_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/input.h"
#include "engine/effect_manager.h"
#include "engine/gui_hooks.h"
#include "engine/lines.h"
#include "engine/show_hooks.h"
#include "gui/editors.h"
#include "gui/fader_pages.h"
#include "gui/keyboard.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/sources_panel.h"
#include "platform/diag/trace.h"
#include "platform/win32/win32.h"
#include "render3d/navigation.h"
#include "runtime/math.h"
#include "runtime/settings.h"

// Turns buffered mouse events into a pointer position, clicks and fader drags. GuiPointer runs
// once through GuiInputFrame, which reads the events, and GuiInputEvents, which lets GuiMouseRead
// apply them and then serves a held button. A press goes through GuiOnClick to Dispatch, which
// picks the control under the pointer; while g_guiDrag.fader names a fader, GuiFaderDrag writes
// its value. The held button, its timer and the state of the running drag are shared in g_pointer.
// A FALSE from a click ends the pass and is handed up to the caller.
int g_mouseMoved = 0;
int g_mouseLeftDown = 0, g_mouseRightDown = 0;
// Nonzero only during the GuiOnClick call made for a press event. Repeats of a held button run
// with 0, which is how Dispatch tells the two apart.
int g_mouseFreshPress = 0;
float g_mouseDeltaX = 0, g_mouseDeltaY = 0;
int g_mouseFine = 0;
GuiPointerState g_pointer = {0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, 0};
BOOL (*g_fileSelDoubleClick)(int fileSel) = nullptr;

namespace {

// Field numbers in the low four bits of a fader's reference. From 11 on a drag is relative and
// wraps; 13 is axis 0, so 15 is axis 2.
constexpr uint32_t FIELD_WRAP = 11, FIELD_ROTATE = 13;
constexpr uint32_t EVENT_SET = 1, EVENT_DRAG = 0x10000001;

void StartRepeat(uint32_t button) {
    g_pointer.repeatButton = button;
    g_pointer.repeatDelay = MOUSE_REPEAT_FIRST_MS;
    g_pointer.repeatTime = GetTickCount();
}

void MakeActive(int row) {
    if (row == g_activeControl) return;
    const GuiControl* active = GuiRowAt(g_activeControl);
    // The list is closed while it is still the active control, before g_activeControl moves on.
    if (active && active->kind == GUI_LIST) GuiListClose();
    g_activeControl = row;
    g_activeRow = GuiRowAt(row);
    g_editCursor = GuiEditCursor{};  // the cursor belonged to the edit that was active
    GuiTextEntryReset();             // and so did the text that Escape would put back
}

int FaderRowOf(int fader) {
    const GuiFader* f = GuiFaderAt(fader);
    return f ? f->control : -1;
}

int ButtonRowOf(int button) {
    return button >= 0 && button < g_guiCount.buttons ? g_guiButtons[button].control : -1;
}

// A row belongs to the value editor: its fader, edit, jog or buttons.
bool ValueEditorOwns(int row) {
    // Dispatch asks only about rows that were hit, so the -1 given for an absent control matches
    // nothing.
    const GuiValueEditor& v = g_valueEditor;
    if (row == FaderRowOf(v.fader) || row == FaderRowOf(v.jog)) return true;
    if (v.edit >= 0 && v.edit < g_guiCount.edits && row == g_guiEdits[v.edit].control) return true;
    for (int b : {v.cpy, v.pas, v.addToMix, v.remove, v.move})
        if (row == ButtonRowOf(b)) return true;
    return false;
}

BOOL Dispatch() {
    const uint32_t now = GetTickCount();
    const bool press = g_mouseFreshPress != 0;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10
    // ms. The count check keeps the first press of all from passing as a second one.
    const bool quick = press && g_pointer.pressCount > 0 && now - g_pointer.lastPressTime < MOUSE_DOUBLE_CLICK_MS_GUI;
    if (press) g_pointer.lastPressTime = now, g_pointer.pressCount++;
    if (quick && g_pointer.clickFileSel >= 0) {
        const int sel = g_pointer.clickFileSel;
        // Cleared before the callback, so a third quick press is not taken as another double click
        // on the same entry.
        g_pointer.clickFileSel = -1;
        return g_fileSelDoubleClick ? g_fileSelDoubleClick(sel) : TRUE;
    }
    g_pointer.clickFileSel = -1;
    g_guiDrag.text = nullptr;
    g_guiDrag.list = -1;
    g_saveError = 0;
    if (g_pickedUpFader >= 0) PickedUpFaderDrop();
    if (g_panelMode == 10 && press) SourcesPanelPick(g_mouseX, g_mouseY);
    g_guiDrag.grabOffset = 0;

    const int tab = GuiTabAt(g_mouseX, g_mouseY);
    // Only a fresh left press switches tabs; repeats and the right button are swallowed here and
    // do not reach a control behind the tab.
    if (tab >= 0) return (g_mouseButtons & 1) && press ? GuiTabClick(tab) : TRUE;
    const int row = GuiHitTest(0);
    if (row < 0 || Nav3dTakesMouse()) {
        if (g_valueEditor.open) ValueEditHide();
        const GuiControl* active = GuiRowAt(g_activeControl);
        if (active && active->kind == GUI_LIST) {
            const GuiList* l = GuiListAt(active->index);
            if (l && l->open) GuiListClose();
        }
        return TRUE;
    }
    const GuiControl* c = GuiRowAt(row);
    if (!c || !c->visible) return TRUE;
    if (g_mouseButtons & 1) {
        // Clicking the control that is already active skips MakeActive, which would reset the edit
        // cursor and the text kept for Escape.
        if (row != g_activeControl) {
            // Rows after the value editor's "PAS" button are other panels' controls.
            if (g_valueEditor.open && row > ButtonRowOf(g_valueEditor.pas) && !ValueEditorOwns(row)) ValueEditHide();
            MakeActive(row);
        }
        return GuiClickControl(row, FALSE, press ? TRUE : FALSE);
    }
    MakeActive(row);
    // A right click on a fader leaves the value editor open, whichever fader it is; other controls
    // outside the editor close it.
    if (g_valueEditor.open && !ValueEditorOwns(row) && c->kind != GUI_FADER) ValueEditHide();
    return GuiClickControl(row, TRUE, press ? TRUE : FALSE);
}

}  // namespace

void GuiPointerReset() {
    g_pointer = GuiPointerState{0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, -1, 0};
    g_mouseX = 512, g_mouseY = 384;
    g_mouseButtons = 0;
    g_mouseLeftDown = g_mouseRightDown = g_mouseFreshPress = 0;
    g_mouseMoved = 0;
    g_mouseFine = 0;
    g_guiDrag.fader = -1;
}

// Speeds up fast motion and keeps its sign. The curve is centred on 1000 counts per second: 20
// counts in 0.01 s are 2000 per second, so the sigmoid gets 3. A frame time of zero, below zero or
// NaN returns d unchanged and avoids the division.
float GuiPointerGain(float d, float dt) {
    if (!(dt > 0)) return d;
    const float speed = std::fabs(d) / dt;
    return d * (1.0f + 2.0f * MathSigmoid((speed - 1000.0f) * 0.003f));
}

BOOL GuiMouseRead() {
    // Motion is summed over the whole batch and applied after the loop, so a click within it uses
    // the position from before the batch.
    float dx = 0, dy = 0;
    const int count = std::clamp(g_mouseEventCount, 0, INPUT_EVENT_MAX);
    for (int i = 0; i < count; i++) {
        const InputEvent& e = g_mouseEvents[i];
        const bool down = (e.dwData & 0x80) != 0;
        switch (e.dwOfs) {
            case MOUSE_OFS_X:
                g_mouseMoved = 1;
                // The data field is unsigned, so it goes through a signed type first; otherwise a
                // move to the left would become a huge positive number.
                dx += static_cast<float>(static_cast<int32_t>(e.dwData));
                break;
            case MOUSE_OFS_Y:
                g_mouseMoved = 1;
                dy += static_cast<float>(static_cast<int32_t>(e.dwData));
                break;
            case MOUSE_OFS_LEFT:
                if (down) {
                    g_mouseButtons |= 1;
                    g_mouseLeftDown = 1;
                    g_mouseFreshPress = 1;
                    g_pointer.firstDragFrame = 1;
                    const BOOL ok = GuiOnClick(-1, -1);
                    // Cleared before the result is tested, so a failed click cannot leave the flag
                    // set for later repeats.
                    g_mouseFreshPress = 0;
                    if (ok != TRUE) return FALSE;
                    StartRepeat(MOUSE_OFS_LEFT);
                } else {
                    // Keeps only the right button's bit. The repeat is stopped only if it belongs
                    // to the button being released.
                    g_mouseButtons &= 2;
                    g_mouseLeftDown = 0;
                    if (g_pointer.repeatButton == MOUSE_OFS_LEFT) g_pointer.repeatButton = 0;
                }
                break;
            case MOUSE_OFS_RIGHT:
                g_autoLoad.sinceStart = 0;  // the user is there: automatic loading waits
                if (down) {
                    g_mouseRightDown = 1;
                    g_mouseFreshPress = 1;
                    g_mouseButtons |= 2;
                    // With the left button held the press starts no click of its own.
                    const BOOL ok = (g_mouseButtons & 1) ? TRUE : GuiOnClick(-1, -1);
                    g_mouseFreshPress = 0;
                    if (ok != TRUE) return FALSE;
                    StartRepeat(MOUSE_OFS_RIGHT);
                } else {
                    g_mouseButtons &= 1;
                    g_mouseRightDown = 0;
                    if (g_pointer.repeatButton == MOUSE_OFS_RIGHT) g_pointer.repeatButton = 0;
                }
                break;
            default: break;
        }
    }
    // Fine mode takes a tenth of the motion, 30 counts moving 3 units, and skips the gain. The
    // gain is also off while the value editor, pad or trackball is open.
    if (g_mouseFine) {
        dx *= 0.1f;
        dy *= 0.1f;
    } else if (g_frameDtRaw > 0 && !g_valueEditor.open && !g_padOpen && !g_trackballOpen) {
        dx = GuiPointerGain(dx, g_frameDtRaw);
        dy = GuiPointerGain(dy, g_frameDtRaw);
    }
    g_mouseX = std::clamp(g_mouseX + dx, 0.0f, GUI_WIDTH);
    g_mouseY = std::clamp(g_mouseY + dy, 0.0f, GUI_HEIGHT);
    return TRUE;
}

// The pair -1, -1 means the current pointer position. Any other position is set just for the
// dispatch and the real one put back, also when the click fails.
BOOL GuiOnClick(float x, float y) {
    const bool moved = x != -1 || y != -1;
    const float keepX = g_mouseX, keepY = g_mouseY;
    if (moved) g_mouseX = x, g_mouseY = y;
    const BOOL ok = Dispatch();
    if (moved) g_mouseX = keepX, g_mouseY = keepY;
    return ok;
}

void GuiFaderDrag() {
    GuiFader* fp = GuiFaderAt(g_guiDrag.fader);
    if (!fp) return;
    GuiFader& f = *fp;
    // Read and cleared at once, before the early returns, so only the first drag step after a
    // press counts as first.
    const int first = g_pointer.firstDragFrame;
    g_pointer.firstDragFrame = 0;
    if (g_guiDrag.fader == g_valueEditor.padFader || g_guiDrag.fader == g_valueEditor.trackballFader) {
        if (g_padOpen || g_trackballOpen) GuiPadTrackballDrag(g_guiDrag.fader, first);
        return;
    }
    float t;
    if (!GuiFaderPointerT(g_guiDrag.fader, g_guiDrag.grabOffset + g_mouseX, &t)) return;  // no width
    if (!f.value) return;  // nothing to write
    const uint32_t field = f.ref & 15;
    const float old = *f.value;
    float v;
    // Maps the place t along the fader to a value. With steps -1, t = 0.75 gives 0.5; with 7
    // steps, t = 0.5 gives floor(4.0) = 4; otherwise t is the value.
    if (f.steps == -1) v = 2 * t - 1;
    else if (f.steps > 0) v = std::floor(static_cast<float>(f.steps) * t + 0.5f);
    else v = t;
    GuiFader* editor = GuiFaderAt(g_valueEditor.fader);
    // True when a different fader in the value editor shows the same float, so its text has to
    // follow this drag.
    const bool editorShows = g_valueEditor.open && editor && editor->value == f.value && editor != &f;
    if (field < FIELD_WRAP) {
        *f.value = v;
        if (v != old) SceneFaderSet(g_guiDrag.fader, v);
        // Changes are recorded only while recording and with a reference. The first step and
        // stepped faders go out as EVENT_SET, later steps of a continuous fader as EVENT_DRAG.
        if (v != old && g_guiRecording && f.ref != GUI_NO_REF && g_guiHooks.recordEvent)
            g_guiHooks.recordEvent(!first && f.steps < 1 ? EVENT_DRAG : EVENT_SET, f.ref, v);
        if (f.mirror) *f.mirror = v;
        if (editorShows) std::snprintf(g_valueEditor.text, 10, "%0.7f", v);
    } else {
        const float u = 2 * t - 1;
        if (first) g_pointer.lastDrag = u;  // the press itself moves nothing
        // Relative drag: the value moves by the pointer's travel and wraps into -1 to 1, so 0.9
        // plus 0.3 becomes -0.8.
        const float delta = u - g_pointer.lastDrag;
        g_pointer.lastDrag = u;
        // The step, axis, mirror and reference are left in g_pointer before the callback below,
        // which is passed only f.user.
        g_pointer.dragDelta = delta;
        *f.value = std::remainder(old + delta, 2.0f);
        g_pointer.axis = static_cast<int>(field) - static_cast<int>(FIELD_ROTATE);
        g_pointer.dragMirror = f.mirror;
        g_pointer.dragRef = f.ref;
        // Shows the travel since the drag began, not the wrapped value.
        if (editorShows) std::snprintf(g_valueEditor.text, 10, "%0.7f", u - g_guiDrag.dragStart);
    }
    if (*f.value != old) Trace("    fader %d dragged to %g", g_guiDrag.fader, *f.value);
    if (f.callback && *f.value != old) f.callback(f.user);
    g_redrawAll = 1;
}

BOOL GuiInputFrame() {
    if (!MouseReadEvents()) {
        // A lost mouse is acquired again on the next read; its buttons count as released.
        g_mouseButtons = 0;
        g_mouseLeftDown = g_mouseRightDown = 0;
        g_pointer.repeatButton = 0;
        g_guiDrag.fader = -1;
        return TRUE;
    }
    return GuiInputEvents();
}

BOOL GuiInputEvents() {
    if (g_mouseEventCount > 0 && GuiMouseRead() != TRUE) return FALSE;
    // With no button held, or while 3D navigation has the mouse, the drag ends and no repeat click
    // is made.
    if (g_pointer.repeatButton == 0 || Nav3dTakesMouse()) {
        g_guiDrag.fader = -1;
        return TRUE;
    }
    const uint32_t now = GetTickCount();
    if (now - g_pointer.repeatTime > g_pointer.repeatDelay) {
        // A fader being dragged is not clicked again, though the repeat timer keeps running. For
        // other controls the first wait is the longer-named MOUSE_REPEAT_FIRST_MS and later ones
        // MOUSE_REPEAT_NEXT_MS.
        if (g_guiDrag.fader < 0 && GuiOnClick(-1, -1) != TRUE) return FALSE;
        g_pointer.repeatDelay = MOUSE_REPEAT_NEXT_MS;
        g_pointer.repeatTime = now;
    }
    if (g_guiDrag.fader >= 0) GuiFaderDrag();
    return TRUE;
}

BOOL GuiPointer(int, int) {
    Trace("    pointer input");
    g_mouseMoved = 0;
    const float x = g_mouseX, y = g_mouseY;
    if (GuiInputFrame() != TRUE) return FALSE;
    // Measured after gain and clamping, so pushing against the screen edge gives 0. If the input
    // pass fails, the deltas of the previous call remain.
    g_mouseDeltaX = g_mouseX - x;
    g_mouseDeltaY = g_mouseY - y;
    return TRUE;
}
