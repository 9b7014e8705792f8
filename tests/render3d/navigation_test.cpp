// Keyboard camera navigation: the exponent rescale, the keypad with and without Shift, the
// mouse drag and trackball, what leaves the steered values alone (navigation off, a focused
// text field, an instance that no longer runs or is gone), the blinking and the overview
// camera of the bracket; and the symmetry drawing a handed-on fractal tree.
#include <cmath>
#include <cstring>
#include <vector>

#include "device/input.h"
#include "engine/effect_store.h"
#include "engine/show_hooks.h"
#include "pipes/pipe_inputs.h"
#include "render3d/bracket.h"
#include "render3d/effects3d.h"
#include "render3d/generators.h"
#include "render3d/ifs.h"
#include "render3d/navigation.h"
#include "runtime/settings.h"
#include "tests/render3d/bracket_fixture.h"

TEST(Nav3dRescale, KeepsThePlacedValueAndItsBounds) {
    struct Case {
        float pos0, exp;
        float wantPos0, wantExp;
    } cases[] = {
        {2.0f, 4, 0.2f, 5},     // too large: one decade up
        {0.05f, 4, 0.5f, 3},    // too small: one decade down
        {0.5f, 4, 0.5f, 4},     // in range: kept
        {3.0f, 10, 3.0f, 10},   // the exponent stops at 10
        {0.001f, -2, 0.001f, -2},  // and at -2
        {-1.5f, 0, -0.15f, 1},  // the sign does not matter
    };
    for (const Case& c : cases) {
        float pos[3] = {c.pos0, 0, 0}, pose[3] = {0, 0, 0}, e = c.exp;
        Nav3dRescaleValues(pos, pose, &e);
        EXPECT_FLOAT_EQ(pos[0], c.wantPos0) << c.pos0 << " at " << c.exp;
        EXPECT_FLOAT_EQ(e, c.wantExp) << c.pos0 << " at " << c.exp;
        EXPECT_NEAR(std::pow(10.0f, e - 3) * pos[0], std::pow(10.0f, c.exp - 3) * c.pos0,
                    1e-5f * std::fabs(std::pow(10.0f, c.exp - 3) * c.pos0));
    }
    // The pose's position counts as much as the position, and both are scaled together.
    float pos[3] = {0.3f, 0, 0}, pose[3] = {0, 0, -1.2f}, e = 4;
    Nav3dRescaleValues(pos, pose, &e);
    EXPECT_FLOAT_EQ(e, 5);
    EXPECT_FLOAT_EQ(pos[0], 0.03f);
    EXPECT_FLOAT_EQ(pose[2], -0.12f);
}

namespace {

bool s_textFocus = false;
float s_dx = 0, s_dy = 0;
int s_left = 0, s_trackballCalls = 0;
const RotVec* s_trackballTarget = nullptr;

class Nav3dTest : public Bracket3dTest {
protected:
    void SetUp() override {
        Bracket3dTest::SetUp();
        Nav3dReset();
        saved_ = g_nav3dGui;
        g_nav3dGui = Nav3dGuiHooks{[] { return s_textFocus; },
                                   [](float* dx, float* dy, int* left) { *dx = s_dx, *dy = s_dy, *left = s_left; },
                                   [](RotVec* target, const RotVec*) {
                                       ++s_trackballCalls;
                                       s_trackballTarget = target;
                                   }};
        s_textFocus = false;
        s_dx = s_dy = 0;
        s_left = s_trackballCalls = 0;
        std::memset(g_keyDown, 0, sizeof g_keyDown);
        g_frameDt = 0.1f;
        object_ = NewEffect(FX_TYPE_3D_OBJECT);
        EffectReset(object_);
        float* pos = Pos();
        pos[0] = pos[1] = pos[2] = 0.5f;
        List({start_, object_, end_});
    }
    void TearDown() override {
        Nav3dReset();
        g_nav3dGui = saved_;
        std::memset(g_keyDown, 0, sizeof g_keyDown);
        g_keyEventCount = 0;
        Bracket3dTest::TearDown();
    }
    float* Pos() { return g_effects[object_].params[2]->base; }
    float Exponent() { return g_effects[object_].params[4]->base[0]; }
    // One frame: the navigation step, then the bracket.
    void Frame() {
        if (Nav3dArmed()) Nav3dKeys();
        ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    }
    // Binds the object and runs a frame, so that it has published itself.
    void Steer() {
        ASSERT_TRUE(Nav3dBind(object_));
        ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    }
    Nav3dGuiHooks saved_{};
    int object_ = -1;
};

}  // namespace

TEST_F(Nav3dTest, KeypadMovesAlongTheOverviewRows) {
    // step = 10^(3 - 4) x focal 0.4 x distance 100 x a 0.1 x 0.1; rows (1,0,0), (0,-1,0), (0,0,-1).
    const float step = 0.1f * 0.4f * 100 * 0.1f * 0.1f;
    struct Case {
        int key;
        float d[3];
    } cases[] = {
        {NAV_KEY_NUMPAD4, {-step, 0, 0}}, {NAV_KEY_NUMPAD6, {step, 0, 0}}, {NAV_KEY_NUMPAD8, {0, step, 0}},
        {NAV_KEY_NUMPAD2, {0, -step, 0}}, {NAV_KEY_NUMPAD7, {0, 0, step}}, {NAV_KEY_NUMPAD9, {0, 0, -step}},
    };
    Steer();
    for (const Case& c : cases) {
        const float before[3] = {Pos()[0], Pos()[1], Pos()[2]};
        g_keyDown[c.key] = 1;
        Frame();
        g_keyDown[c.key] = 0;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Pos()[i] - before[i], c.d[i], 1e-6f) << "key " << c.key << " axis " << i;
        EXPECT_FLOAT_EQ(Exponent(), 4);
    }
}

TEST_F(Nav3dTest, ShiftTurnsAndScalesTheOverviewInstead) {
    Steer();
    const float a = 0.1f;
    g_keyDown[NAV_KEY_LSHIFT] = 1;
    g_keyDown[NAV_KEY_NUMPAD4] = 1;  // about the overview's y axis by +a
    Frame();
    g_keyDown[NAV_KEY_NUMPAD4] = 0;
    EXPECT_FLOAT_EQ(Pos()[0], 0.5f);
    const float* m = g_nav3d.overview.rot.m;
    EXPECT_NEAR(m[0], std::cos(a), 1e-6f);
    EXPECT_NEAR(m[2], std::sin(a), 1e-6f);  // c row0 - s row2, row2 = (0, 0, -1)
    // The orbit keeps the steered object straight ahead at the overview distance.
    const float* t = g_nav3d.overview.t;
    const float toTarget[3] = {g_nav3d.recorded[0] - t[0], g_nav3d.recorded[1] - t[1], g_nav3d.recorded[2] - t[2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(toTarget[i], 100 * m[6 + i], 1e-3f);

    g_keyDown[NAV_KEY_MULTIPLY] = 1;
    Frame();
    g_keyDown[NAV_KEY_MULTIPLY] = 0;
    Frame();  // the next frame measures the orbit it left
    EXPECT_NEAR(g_nav3d.distance, 100 * std::exp(a), 1e-3f);
    // The focal grows while below 2, and stops there.
    g_keyDown[NAV_KEY_NUMPAD1] = 1;
    for (int i = 0; i < 40; ++i) Frame();
    EXPECT_GE(g_nav3d.focal, 2.0f);
    EXPECT_LT(g_nav3d.focal, 2.0f * std::exp(a) + 1e-4f);
    const float top = g_nav3d.focal;
    Frame();
    EXPECT_FLOAT_EQ(g_nav3d.focal, top);
    // Without Shift the same key does nothing to the focal, and moves nothing.
    g_keyDown[NAV_KEY_LSHIFT] = 0;
    const float x = Pos()[0];
    Frame();
    EXPECT_FLOAT_EQ(g_nav3d.focal, top);
    EXPECT_FLOAT_EQ(Pos()[0], x);
    // Shift+* belongs to the navigation, not to the beat tap.
    g_keyDown[NAV_KEY_RSHIFT] = 1;
    EXPECT_TRUE(Nav3dTakesKey(NAV_KEY_MULTIPLY));
    g_keyDown[NAV_KEY_RSHIFT] = 0;
    EXPECT_FALSE(Nav3dTakesKey(NAV_KEY_MULTIPLY));
}

TEST_F(Nav3dTest, MouseDragMovesAndPlainMotionTurnsThroughTheTrackball) {
    Steer();
    g_nav3d.mouseSteering = 1;
    EXPECT_TRUE(Nav3dTakesMouse());
    s_dx = 10, s_dy = -5, s_left = 1;
    Frame();
    const float k = 0.1f * 2 * 0.4f * 100 / 1024;
    EXPECT_NEAR(Pos()[0], 0.5f - 10 * k, 1e-5f);   // -dx along row 0 = (1, 0, 0)
    EXPECT_NEAR(Pos()[1], 0.5f - 5 * k, 1e-5f);    // -dy along row 1 = (0, -1, 0)
    EXPECT_EQ(s_trackballCalls, 0);
    s_left = 0;
    Frame();
    EXPECT_EQ(s_trackballCalls, 1);
    EXPECT_EQ(s_trackballTarget, reinterpret_cast<const RotVec*>(&g_effects[object_].state[0].f));
    // Mouse steering off: the mouse is the panel's again.
    g_nav3d.mouseSteering = 0;
    Frame();
    EXPECT_EQ(s_trackballCalls, 1);
    EXPECT_FALSE(Nav3dTakesMouse());
}

TEST_F(Nav3dTest, WhatLeavesTheSteeredValuesAlone) {
    g_keyDown[NAV_KEY_NUMPAD6] = 1;
    // Navigation off.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FLOAT_EQ(Pos()[0], 0.5f);
    // A text field with the focus keeps its keys.
    Steer();
    s_textFocus = true;
    Frame();
    EXPECT_FLOAT_EQ(Pos()[0], 0.5f);
    EXPECT_FALSE(Nav3dTakesKey(NAV_KEY_MULTIPLY));
    s_textFocus = false;
    Frame();
    EXPECT_GT(Pos()[0], 0.5f);
    // An instance that no longer runs is not written to.
    List({start_, end_});
    for (int i = 0; i < 3; ++i) Frame();
    const float x = Pos()[0];
    Frame();
    EXPECT_FLOAT_EQ(Pos()[0], x);
    // One that is freed ends the navigation.
    List({start_, object_, end_});
    Frame();
    ASSERT_TRUE(EffectFree(object_));
    object_ = NewEffect(FX_TYPE_3D_OBJECT);  // a new instance, maybe at the same place
    EXPECT_FALSE(Nav3dArmed());
    // Escape ends it too.
    Steer();
    g_keyDown[NAV_KEY_ESCAPE] = 1;
    Frame();
    EXPECT_FALSE(Nav3dArmed());
}

TEST_F(Nav3dTest, ATapOfEscapeWithinOneFrameEndsIt) {
    // Pressed and released between two frames: the held table is clear, the events tell.
    g_keyEvents[0] = InputEvent{NAV_KEY_ESCAPE, 0x80, 0, 1};
    g_keyEvents[1] = InputEvent{NAV_KEY_ESCAPE, 0x00, 0, 2};
    g_keyEventCount = 2;
    Steer();
    s_textFocus = true;  // the tap went to the text field
    Frame();
    EXPECT_TRUE(Nav3dArmed());
    s_textFocus = false;
    Frame();
    EXPECT_FALSE(Nav3dArmed());
    g_keyEventCount = 0;
}

TEST_F(Nav3dTest, TheSteeredObjectBlinksAndTheBracketLooksThroughTheOverview) {
    Steer();
    std::vector<float> scales;
    for (int i = 0; i < 4; ++i) {
        Frame();
        scales.push_back(g_obj3dContext.scale);
        const Xform& cam = g_bracket3dScene.cameraPose;
        EXPECT_EQ(std::memcmp(&cam, &g_nav3d.overview, sizeof cam), 0);
    }
    EXPECT_EQ(scales[0], 0.0f);  // mode 2
    EXPECT_EQ(scales[1], 1.0f);
    EXPECT_EQ(scales[2], 0.0f);
    EXPECT_EQ(scales[3], 1.0f);
    // The overview stands behind the object's world position (10^(4 - 3) x 0.5 each axis).
    EXPECT_NEAR(g_nav3d.overview.t[0], 5, 1e-4f);
    EXPECT_NEAR(g_nav3d.overview.t[2], 5 + 100, 1e-3f);
    Nav3dOff();
    Frame();
    EXPECT_EQ(g_obj3dContext.scale, 1.0f);
}

TEST_F(Nav3dTest, SteeringTheCameraDrawsItsMarkerFromTheOverview) {
    // The overview looks at the real camera from 100 behind: its marker covers the centre.
    g_effects[start_].params[13]->base[0] = 1;  // ClearBB: the fog colour first
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    const uint32_t empty = Pixel(SURF_BACK, g_renderWidth / 2, g_renderHeight / 2);
    ASSERT_TRUE(Nav3dBind(start_));
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    Nav3dKeys();  // mode 2: the steered camera's marker blinks off
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_EQ(Pixel(SURF_BACK, g_renderWidth / 2, g_renderHeight / 2), empty);
    Nav3dKeys();
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    EXPECT_NE(Pixel(SURF_BACK, g_renderWidth / 2, g_renderHeight / 2), empty);
}

namespace {

int s_nodes = 0;
void CountNode(const Xform&, float) { ++s_nodes; }

}  // namespace

TEST_F(Bracket3dTest, SymmetryDrawsAHandedOnTreeAtEveryCopy) {
    const int param = NewEffect(FX_TYPE_3D_IFS_PARAM), tree = NewEffect(FX_TYPE_3D_IFS_RENDER);
    const int sym = NewEffect(FX_TYPE_3D_SYMMETRY);
    for (int e : {param, tree, sym}) EffectReset(e);
    g_ifs3dNodeObserver = CountNode;
    List({start_, param, tree, end_});
    s_nodes = 0;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    const int one = s_nodes;
    ASSERT_GT(one, 0);
    g_effects[tree].params[15]->base[0] = 1;  // hand the tree on
    SetParamValue(sym, 4, 2);                  // four copies about x
    List({start_, param, tree, sym, end_});
    s_nodes = 0;
    ASSERT_TRUE(EffectListRender(-1, SURF_BACK));
    g_ifs3dNodeObserver = nullptr;
    EXPECT_GT(s_nodes, one);  // culling may drop a few nodes of a turned copy
    EXPECT_LE(s_nodes, 4 * one);
    EXPECT_EQ(g_ifs3dHandOn, 0);
}
