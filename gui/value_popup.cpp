// The value pop-up (exact value, jog, copy and paste, "AddToMIX"), the two-axis pad and the
// trackball: opened over a fader, a parameter's "2" or "6" button or a fader-page entry,
// dragged by the pointer and drawn over every page.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/lines.h"
#include "engine/param_ref.h"
#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "engine/show_hooks.h"
#include "engine/versions.h"
#include "gui/controls.h"
#include "gui/editors.h"
#include "gui/fader_pages.h"
#include "gui/gui_draw.h"
#include "gui/later_steps.h"
#include "gui/pages.h"
#include "gui/pointer.h"
#include "gui/skin.h"
#include "gui/sys_panel.h"
#include "runtime/math.h"
#include "runtime/saturate.h"

// The editor, pad and trackball are permanent controls whose indices sit in g_valueEditor; opening
// one moves its rectangles onto the screen and closing the pad or trackball collapses its row.
// ValueEditShow is the entry for a fader and also closes whatever is already up. The pad keeps a
// direct pointer to two floats, while the trackball keeps only a kind and slot that
// TrackballTarget resolves on each drag, so the edited effect or current pipe must be chosen
// before it opens. GuiPadTrackballDrag writes the values, and the draw functions take their
// geometry from the same fader rectangles.
int g_padOpen = 0, g_trackballOpen = 0;
GuiPadState g_pad = {nullptr, 0, GUI_NO_REF};
GuiTrackballState g_trackball = {0, 0, {0, 0}, GUI_NO_REF};
// Holds the last copied value; it starts at 0, so a paste before any copy writes 0.
float g_valueCopy = 0;

namespace {

constexpr float PAD_X1 = 200, PAD_Y1 = 40, PAD_X2 = 800, PAD_Y2 = 640;
constexpr float BALL_X1 = 224, BALL_Y1 = 84, BALL_X2 = 824, BALL_Y2 = 684;
constexpr float EDITOR_H = 40;
// Both top bits set in a ref mean that it refers to nothing; one of them alone is still a
// reference.
constexpr uint32_t REF_NONE_BITS = 0xC0000000u;

GuiControl* FaderRow(int fader) {
    GuiFader* f = GuiFaderAt(fader);
    return f ? GuiRowAt(f->control) : nullptr;
}

// A fader and its control row each carry their own copy of the rectangle, so both are written
// together; otherwise the two would disagree about where the fader is.
void SetFaderRect(int fader, float x1, float y1, float x2, float y2) {
    GuiFader* f = GuiFaderAt(fader);
    if (!f) return;
    f->x1 = x1, f->y1 = y1, f->x2 = x2, f->y2 = y2;
    if (GuiControl* r = GuiRowAt(f->control)) r->x1 = x1, r->y1 = y1, r->x2 = x2, r->y2 = y2;
}

// Moves a button vertically and shows or hides it; its x range stays as built. An index outside
// the button table is ignored.
void ShowButton(int b, float y1, float y2, bool shown) {
    if (b < 0 || b >= g_guiCount.buttons) return;
    GuiButton& r = g_guiButtons[b];
    r.y1 = y1, r.y2 = y2;
    if (GuiControl* row = GuiRowAt(r.control)) {
        row->y1 = y1, row->y2 = y2;
        row->visible = shown ? 1 : 0;
    }
}

// Clearing the target stops GuiPadTrackballDrag from writing through it. The row becomes an empty
// rectangle, y2 = -1 below y1 = 0, so no point lies inside it; the fader's own rectangle is left
// alone until the next OpenPad.
void ClosePad() {
    g_padOpen = 0;
    g_pad.target = nullptr;
    if (GuiControl* r = FaderRow(g_valueEditor.padFader)) r->x1 = 0, r->y1 = 0, r->x2 = 0, r->y2 = -1;
}

void CloseTrackball() {
    g_trackballOpen = 0;
    if (GuiControl* r = FaderRow(g_valueEditor.trackballFader)) r->x1 = 0, r->y1 = 0, r->x2 = 0, r->y2 = -1;
}

// The target must point at two consecutive floats, since the drag writes both target[0] and
// target[1]. A steps value of -1 selects the range -1 to 1 on both axes, any other value 0 to 1.
// The caller sets g_pad.ref itself.
void OpenPad(float* target, int steps) {
    g_pad.target = target;
    g_pad.steps = steps;
    g_padOpen = 1;
    SetFaderRect(g_valueEditor.padFader, PAD_X1, PAD_Y1, PAD_X2, PAD_Y2);
    g_redrawAll = 1;
}

void OpenTrackball(int kind, int slot, uint32_t ref) {
    g_trackball.kind = kind;
    g_trackball.slot = slot;
    g_trackball.ref = ref;
    g_trackballOpen = 1;
    SetFaderRect(g_valueEditor.trackballFader, BALL_X1, BALL_Y1, BALL_X2, BALL_Y2);
    g_redrawAll = 1;
}

// The unsigned compare rejects any button number past the table, and such a caller gets
// GUI_NO_REF, which turns recording off for the drag.
uint32_t ButtonRef(uint32_t button) {
    return button < static_cast<uint32_t>(g_guiCount.buttons) ? g_guiButtons[button].ref : GUI_NO_REF;
}

// Goes from the position in the pipe order to the pipe index, and gives -1 when the position is
// out of range or the pipe there is not live.
int CurrentPipe() {
    if (g_pipeOrderPos < 0 || g_pipeOrderPos >= g_pipeCount) return -1;
    const int index = g_pipeOrder[g_pipeOrderPos];
    return PipeIsLive(index) ? index : -1;
}

}  // namespace

// The order of the tests matters: the editor's own fader and jog are ignored, so using them does
// not close it. The pad's and trackball's faders then close their pop-up. With the editor already
// open, a call for any other fader only closes it; a second call is needed to open it there.
void ValueEditShow(int fader) {
    GuiValueEditor& v = g_valueEditor;
    GuiFader* f = GuiFaderAt(fader);
    if (!f || fader == v.fader || fader == v.jog) return;
    g_redrawAll = 1;
    if (fader == v.padFader) {
        ClosePad();
        return;
    }
    if (fader == v.trackballFader) {
        CloseTrackball();
        return;
    }
    if (v.open) {
        ValueEditHide();
        return;
    }
    // Below the fader when the editor fits under it, else above it.
    const float y1 = GUI_HEIGHT >= f->y2 + g_charH + 44 ? f->y2 + 2 : f->y1 - 44 - g_charH;
    SetFaderRect(v.fader, 100, y1, 924, y1 + EDITOR_H);
    const float ry1 = y1 + EDITOR_H + 2, ry2 = ry1 + g_charH + 4;
    if (v.edit >= 0 && v.edit < g_guiCount.edits) GuiMoveControl(GUI_EDIT, v.edit, g_guiEdits[v.edit].x1, ry1, 0);
    SetFaderRect(v.jog, 690, ry1, 790, ry2);
    // The editor's fader takes over the source's value pointer, callback, mirror and ref, so an
    // edit there acts on the original parameter and not on a copy.
    g_faderTemplate = f;
    GuiFader* e = GuiFaderAt(v.fader);
    e->value = f->value;
    e->steps = f->steps;
    e->ref = f->ref;
    e->callback = f->callback;
    e->mirror = f->mirror;
    e->user = f->user;
    e->def = f->def;
    const bool refers = (f->ref & REF_NONE_BITS) != REF_NONE_BITS;
    // AddToMIX needs a parameter to refer to, so it stays hidden for a fader without a ref, and
    // also in panel mode 11.
    ShowButton(v.addToMix, ry1, ry2, g_panelMode != 11 && refers);
    ShowButton(v.remove, ry1, ry2, false);
    ShowButton(v.move, ry1, ry2, false);
    ShowButton(v.cpy, ry1, ry2, true);
    ShowButton(v.pas, ry1, ry2, true);
    if (GuiControl* jog = FaderRow(v.jog)) jog->visible = 1;
    // The size of 10 leaves nine characters and the terminator: 0.5 gives "0.5000000", while -0.5
    // loses its last digit and gives "-0.500000".
    if (f->value) std::snprintf(v.text, 10, "%0.7f", *f->value);
    v.jogValue = 0;
    v.open = 1;
    g_activeControl = f->control;
    g_activeRow = GuiRowAt(f->control);
}

// Acts only while the left button is down. 0 copies the edited value; any other number pastes,
// which also updates the mirror and the shown text so that all three agree.
BOOL GuiValueCopyPasteCb(uint32_t which) {
    if (!(g_mouseButtons & 1)) return TRUE;
    GuiFader* e = GuiFaderAt(g_valueEditor.fader);
    if (!e || !e->value) return TRUE;
    if (which == 0) {
        g_valueCopy = *e->value;
    } else {
        *e->value = g_valueCopy;
        if (e->mirror) *e->mirror = g_valueCopy;
        std::snprintf(g_valueEditor.text, 10, "%0.7f", g_valueCopy);
    }
    g_redrawAll = 1;
    return TRUE;
}

// The code packs two numbers: 1207 is button 12, whose ref is used for recording, and parameter 7.
// It does nothing while a pad or trackball is open.
BOOL GuiPadOpenEffectParam(uint32_t code) {
    if (g_padOpen || g_trackballOpen || !EffectIsLive(g_editEffect)) return TRUE;
    const int p = static_cast<int>(code % 100);
    EffectInstance& e = g_effects[g_editEffect];
    const EffectType* t = EffectTypeGet(e.type);
    if (!t || p >= t->paramCount || p >= EFFECT_PARAM_MAX || !e.params[p]) return TRUE;
    float* target = e.params[p]->base;
    // With versions present the pad edits the selected version's array instead of the parameter's
    // base. Two floats must fit from the offset: with valueCount 8, offset 6 is accepted and 7 is
    // refused.
    if (e.versions) {
        const int v = VersionSelected(e.versions->head);
        const int at = t->valueOffset[p];
        if (v < 0 || !e.versions->arrays[v] || at < 0 || at + 2 > t->valueCount) return TRUE;
        target = &e.versions->arrays[v][at];
    }
    g_pad.ref = ButtonRef(code / 100);
    OpenPad(target, e.params[p]->range);
    return TRUE;
}

BOOL GuiPadOpenPipeParam(uint32_t code) {
    if (g_padOpen) return TRUE;
    const int index = CurrentPipe(), p = static_cast<int>(code % 100);
    if (index < 0 || p >= PIPE_PARAM_MAX || !g_pipes[index].params[p]) return TRUE;
    g_pad.ref = ButtonRef(code / 100);
    OpenPad(g_pipes[index].params[p]->base, g_pipes[index].params[p]->range);
    return TRUE;
}

// Here the pad edits the pipe type's current value, not a base as for a pipe's own parameter.
BOOL GuiPadOpenPipeTypeParam(uint32_t code) {
    if (g_padOpen || !g_curPipeType) return TRUE;
    const int p = static_cast<int>(code % 100);
    if (p >= g_curPipeType->paramCount || p >= PIPE_TYPE_PARAM_MAX || !g_curPipeType->params[p]) return TRUE;
    OpenPad(g_curPipeType->params[p]->current, g_curPipeType->params[p]->range);
    return TRUE;
}

BOOL GuiPadOpenFaderIndex(uint32_t fader) {
    GuiFader* f = GuiFaderAt(static_cast<int>(fader));
    if (g_padOpen || g_trackballOpen || !f || !f->value) return TRUE;
    g_pad.ref = f->ref;
    OpenPad(f->value, f->steps);
    return TRUE;
}

// The low 16 bits of the code are the fader and the high 16 the button that supplies the ref. The
// pad starts one float before the fader's value, so it covers the first and second components.
BOOL GuiPadOpenFader(uint32_t code) {
    if (g_padOpen || g_trackballOpen) return TRUE;
    GuiFader* f = GuiFaderAt(static_cast<int>(code & 0xFFFF));
    // Only an entry on a second component has a first one before it.
    if (!f || !f->value || (f->ref & 15) != REF_FIELD_COMPONENT2) return TRUE;
    g_pad.ref = ButtonRef(code >> 16);
    OpenPad(f->value - 1, f->steps);
    return TRUE;
}

BOOL GuiTrackballOpenEffectParam(uint32_t code) {
    if (g_padOpen || g_trackballOpen) return TRUE;
    OpenTrackball(0, static_cast<int>(code % 100), ButtonRef(code / 100));
    return TRUE;
}

BOOL GuiTrackballOpenPipeParam(uint32_t code) {
    if (g_padOpen || g_trackballOpen) return TRUE;
    OpenTrackball(1, static_cast<int>(code % 100), ButtonRef(code / 100));
    return TRUE;
}

// Turns the fader's ref back into a live pipe or effect, then into the index that the type's
// sixIndex gives for that parameter; a negative entry means that it has no trackball.
BOOL GuiTrackballOpenFader(uint32_t code) {
    if (g_padOpen || g_trackballOpen) return TRUE;
    GuiFader* f = GuiFaderAt(static_cast<int>(code & 0xFFFF));
    if (!f) return TRUE;
    const ParamRefFields r = ParamRefUnpack(f->ref);
    const uint32_t ref = ButtonRef(code >> 16);
    if (r.pipe) {
        if (r.object > 255) return TRUE;
        const int index = g_pipeScopeLists[(f->ref >> 24) & 31][r.object];
        const PipeType* t = PipeIsLive(index) ? PipeTypeGet(g_pipes[index].type) : nullptr;
        if (!t) return TRUE;
        const int pos = g_pipeSlotPos[g_pipes[index].type][r.slot];
        if (pos < 0 || pos >= t->paramCount || t->sixIndex[pos] < 0) return TRUE;
        // TrackballTarget finds the pipe through g_pipeOrderPos, so this pipe has to become the
        // current one before the trackball opens.
        for (int k = 0; k < g_pipeCount; k++)
            if (g_pipeOrder[k] == index) g_pipeOrderPos = k;
        OpenTrackball(1, t->sixIndex[pos], ref);
        return TRUE;
    }
    if (r.line < 1 || r.line > 3 || r.object > 31 || r.group > 6) return TRUE;
    const int32_t* row = r.group == 0 ? g_lineSlots[r.line - 1] : g_groupSlots[(r.line - 1) * 6 + r.group - 1];
    const int index = row[r.object];
    const EffectType* t = EffectIsLive(index) ? EffectTypeGet(g_effects[index].type) : nullptr;
    if (!t) return TRUE;
    const int pos = g_effectSlotPos[g_effects[index].type][r.slot];
    if (pos < 0 || pos >= t->paramCount || t->sixIndex[pos] < 0) return TRUE;
    // TrackballTarget works on g_editEffect, so the effect found here becomes the edited one.
    g_editEffect = index;
    OpenTrackball(0, t->sixIndex[pos], ref);
    return TRUE;
}

// Each slot is three consecutive floats: slot 2 of an effect is state words 6 to 8. The edit
// template is accepted though it need not be live. A pipe has slots 0 and 1 only, both in its
// first output. Null means there is nothing to turn.
float* TrackballTarget() {
    if (g_trackball.kind == 0) {
        const int k = g_trackball.slot;
        if (!EffectIsLive(g_editEffect) && g_editEffect != EFFECT_EDIT_TEMPLATE) return nullptr;
        if (g_editEffect < 0 || g_effects[g_editEffect].type < 0 || k < 0 || 3 * k + 3 > EFFECT_STATE_WORDS)
            return nullptr;
        return &g_effects[g_editEffect].state[3 * k].f;
    }
    const int index = CurrentPipe(), k = g_trackball.slot;
    if (index < 0 || k < 0 || k > 1 || !g_pipes[index].outputs[0]) return nullptr;
    return &g_pipes[index].outputs[0]->current[3 * k];
}

// A nonzero first marks the start of a drag, which matters only to the trackball, as the pad is
// positioned absolutely.
void GuiPadTrackballDrag(int fader, int first) {
    if (fader == g_valueEditor.padFader && g_padOpen && g_pad.target) {
        float t = std::clamp((g_mouseX - PAD_X1) / (PAD_X2 - PAD_X1), 0.0f, 1.0f);
        float ty = std::clamp((g_mouseY - PAD_Y1) / (PAD_Y2 - PAD_Y1), 0.0f, 1.0f);
        // At pointer x 350, t is 150 / 600 = 0.25, which becomes -0.5 on the signed range. PadDraw
        // applies the inverse.
        if (g_pad.steps == -1) t = 2 * t - 1, ty = 2 * ty - 1;
        if (g_mouseButtons & 2) {
            // The right button puts the pad to the middle and ends the drag.
            t = ty = 0;
            g_mouseButtons = 0;
            g_pointer.repeatButton = 0;
        }
        const bool changed = g_pad.target[0] != t || g_pad.target[1] != ty;
        g_pad.target[0] = t;
        g_pad.target[1] = ty;
        // The recorder takes one value an event: the first of the two.
        if (changed && g_guiRecording && g_pad.ref != GUI_NO_REF && g_guiHooks.recordEvent)
            g_guiHooks.recordEvent(11, g_pad.ref, t);
        g_redrawAll = 1;
        return;
    }
    if (fader != g_valueEditor.trackballFader || !g_trackballOpen) return;
    const float pointer[2] = {g_mouseX, g_mouseY};
    float p[2];
    GuiArcballMap(pointer, p);
    const bool recording = g_guiRecording && g_trackball.ref != GUI_NO_REF && g_guiHooks.recordEvent;
    if (recording) g_guiHooks.recordEvent(12, g_trackball.ref, p[0]);
    // A rotation needs two points, so the first call only stores the starting one.
    if (first) {
        g_trackball.last[0] = p[0], g_trackball.last[1] = p[1];
        return;
    }
    float* target = TrackballTarget();
    if (target) {
        auto* r = reinterpret_cast<RotVec*>(target);
        if (g_mouseButtons & 2) {
            target[0] = target[1] = target[2] = 0;
            g_mouseButtons &= ~2;
            if (recording) g_guiHooks.recordEvent(5, g_trackball.ref, 0);
        } else if (g_trackball.kind == 1) {
            GuiArcballRotate(r, g_trackball.last, p, TRUE, nullptr);
        } else {
            const EffectInstance& e = g_effects[g_editEffect];
            const EffectType* t = EffectTypeGet(e.type);
            // The effect's orientation is read from the last three of its state words: with 9
            // words, from 6 to 8. With fewer than 3 a zero rotation stands in.
            const int words = t ? std::clamp(t->stateWords, 0, EFFECT_STATE_WORDS) : 0;
            const RotVec none{0, 0, 0};
            const RotVec* orientation = words >= 3 ? reinterpret_cast<const RotVec*>(&e.state[words - 3].f) : &none;
            const BOOL flip = e.type == FX_TYPE_3D_START && !Nav3dArmed();
            GuiArcballRotate(r, g_trackball.last, p, flip, orientation);
        }
    }
    // The point moves on even when no target was found, so each step turns only by the movement
    // since the previous call.
    g_trackball.last[0] = p[0], g_trackball.last[1] = p[1];
    g_redrawAll = 1;
}

namespace {
bool RowVisible(int control) {
    const GuiControl* r = GuiRowAt(control);
    return r && r->visible;
}
}  // namespace

BOOL ValueEditDrawButtons() {
    const GuiValueEditor& v = g_valueEditor;
    for (int b : {v.cpy, v.pas, v.addToMix, v.remove, v.move})
        if (b >= 0 && b < g_guiCount.buttons && RowVisible(g_guiButtons[b].control) &&
            !GuiDrawControl(GUI_BUTTON, b, TRUE))
            return FALSE;
    return TRUE;
}

BOOL ValueEditDrawFader() {
    const GuiValueEditor& v = g_valueEditor;
    if (!GuiDrawControl(GUI_FADER, v.fader, TRUE)) return FALSE;
    if (v.edit >= 0 && v.edit < g_guiCount.edits && !GuiDrawControl(GUI_EDIT, v.edit, TRUE)) return FALSE;
    return GuiDrawControl(GUI_FADER, v.jog, TRUE);
}

BOOL PadDraw() {
    const GuiFader* f = GuiFaderAt(g_valueEditor.padFader);
    if (!f) return TRUE;
    const float x1 = std::trunc(f->x1), y1 = std::trunc(f->y1);
    const float w = std::trunc(f->x2) - x1, h = std::trunc(f->y2) - y1;
    // For the 600-wide pad the frame is 19 pixels thick, 0.032 * 600 = 19.2 cut to a whole number.
    const float e = std::trunc(0.032f * w);
    const GuiSkinRegion& s = skin::PAD_FRAME;
    auto sprite = [&](float a, float b, float c, float d) {
        return GuiDrawSprite(a, b, c, d, s.u1, s.v1, s.u2, s.v2, GUI_WHITE, 1.0f);
    };
    if (!sprite(x1, y1, x1 + w, y1 + e) || !sprite(x1, y1 + h - e, x1 + w, y1 + h) ||
        !sprite(x1 + w - e, y1, x1 + w, y1 + h) || !sprite(x1, y1, x1 + e, y1 + h))
        return FALSE;
    if (!g_pad.target) return TRUE;
    float vx = g_pad.target[0], vy = g_pad.target[1];
    // Brings a signed value back to 0 to 1 for the screen: -0.5 is drawn at a quarter of the
    // width.
    if (g_pad.steps == -1) vx = (vx + 1) / 2, vy = (vy + 1) / 2;
    const float px = x1 + vx * w, py = y1 + vy * h, half = 0.016f * w;
    return sprite(px - half, py - half, px + half, py + half);
}

BOOL TrackballDraw() {
    const GuiFader* f = GuiFaderAt(g_valueEditor.trackballFader);
    if (!f) return TRUE;
    const float x1 = f->x1, y1 = f->y1, w = f->x2 - f->x1, h = f->y2 - f->y1;
    // The radius leaves room for the 16-pixel dot, because x and y are its top left corner: at
    // width 600 it is 292, and the rightmost dot ends at 292 + 292 + 16 = 600.
    const float r = std::trunc((w - 16) / 2);
    const float cx = x1 + r, cy = y1 + std::trunc((h - 16) / 2);
    const GuiSkinRegion& s = skin::TRACKBALL_DOT;
    for (int i = 0; i < 24; i++) {
        const float a = static_cast<float>(i) * 6.283f / 24;
        const float x = std::trunc(cx + r * std::sin(a)), y = std::trunc(cy + r * std::cos(a));
        if (!GuiDrawSprite(x, y, x + 16, y + 16, s.u1, s.v1, s.u2, s.v2, GUI_WHITE, 1.0f)) return FALSE;
    }
    return TRUE;
}
