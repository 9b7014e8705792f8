// Keyboard camera navigation: while it is on, one 3D instance (a "~3D START" camera, an
// object, a curve, a fractal tree or a generator) is steered with the numeric keypad and the
// mouse, and every 3D bracket renders from an overview camera that orbits it, with a marker
// showing where the real camera is. The navigation writes into the base values of the steered
// instance's position, pose and exponent and into its rotation state words, so the result
// stays like any hand-set value. Render thread only.
#pragma once

#include "runtime/math.h"
#include "runtime/types.h"

struct EffectInstance;

// What the steered instance hands over each frame it runs: its world position and which of
// its parameters hold the position, the pose and the exponent. Only an instance that is still
// the bound one and ran since the last navigation step is trusted, so nothing is ever written
// through a stale record.
struct Nav3dPublished {
    float position[3];
    int posParam, poseParam, expParam;
};

struct Nav3dState {
    int mode;         // 0 off; otherwise 1 or 2, alternating every frame
    int boundEffect;  // index in g_effects of the steered instance, -1 none
    int boundType;    // its type when it was bound
    Nav3dPublished published;
    float recorded[3];  // the steered instance's last world position
    Xform overview;     // the overview camera: rows x right, y down, z along the view
    float orbit[3];
    float distance, focal, turnRate;
    int mouseSteering;  // the mouse steers too (set from the GUI)
};
extern Nav3dState g_nav3d;

// What navigation needs from the panel GUI, filled by it; null members mean "none".
struct Nav3dGuiHooks {
    bool (*textFocus)();  // a text field has the keys: navigation leaves them alone
    // The pointer's motion over the last frame and the left button.
    void (*mouse)(float* dx, float* dy, int* leftHeld);
    // Turns target by the trackball mapping of the pointer's last motion.
    void (*trackball)(RotVec* target, const RotVec* orientation);
};
extern Nav3dGuiHooks g_nav3dGui;

// Keypad scan codes read from the key-down table.
enum : int {
    NAV_KEY_NUMPAD7 = 0x47, NAV_KEY_NUMPAD8 = 0x48, NAV_KEY_NUMPAD9 = 0x49, NAV_KEY_NUMPAD4 = 0x4B,
    NAV_KEY_NUMPAD6 = 0x4D, NAV_KEY_NUMPAD1 = 0x4F, NAV_KEY_NUMPAD2 = 0x50, NAV_KEY_NUMPAD3 = 0x51,
    NAV_KEY_MULTIPLY = 0x37, NAV_KEY_DIVIDE = 0xB5, NAV_KEY_LSHIFT = 0x2A, NAV_KEY_RSHIFT = 0x36, NAV_KEY_ESCAPE = 0x01,
};

// The overview camera and the switches back to their start-up values; navigation off.
void Nav3dReset();
// Effect types that can be steered.
bool Nav3dSteerable(int type);
// Binds effect `index` and turns navigation on (mode 1); FALSE for an effect that cannot be
// steered. Nav3dOff turns it off and unbinds; the overview camera is kept for the next time.
BOOL Nav3dBind(int index);
void Nav3dOff();
// The bound effect is about to be freed.
void Nav3dForget(int index);

// Navigation is on and e is the steered instance.
bool Nav3dSteers(const EffectInstance* e);
// ... and this is the frame in which it is hidden (mode 2), so it blinks.
bool Nav3dHides(const EffectInstance* e);
// Called by a 3D effect each time it runs: when it is the steered instance, it hands over its
// world position and its parameters.
void Nav3dPublish(const EffectInstance* e, const float worldPos[3], int posParam, int poseParam, int expParam);
// The navigation takes the mouse (clicks go to the steering, not to the panel).
bool Nav3dTakesMouse();
// Shift+MULTIPLY and Shift+DIVIDE belong to the navigation while it is on.
bool Nav3dTakesKey(int code);

// Nav3dArmed and Nav3dKeys, once per frame from the effect manager, are declared with the
// show hooks (engine/show_hooks.h).
// Keeps the steered position and pose values in 0.1..1 by moving the exponent (-2..10).
void Nav3dRescale();
// The same on explicit values: six values and the exponent; the placed result
// 10^(exponent - 3) x value stays the same.
void Nav3dRescaleValues(float* pos3, float* pose3, float* exponent);

// Draws the camera marker at the real camera pose into a target of width x height (by the
// 3D start of the bracket).
BOOL Fx3dDrawCamMarker(float width, float height, const Xform& realCameraPose);
