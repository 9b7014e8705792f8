// The road of one beat end to end: the player's synthetic beat drives a "Ritmfazis" pipe,
// whose phase turns the kaleidoscope of LINE 1 from frame to frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects2d/kaleidoscope.h"
#include "pipes/sound.h"
#include "runtime/settings.h"
#include "tests/render/render_fixture.h"
#include "tests/support/test_env.h"

namespace {

class BeatDemoTest : public TempDirTest {};

TEST_F(BeatDemoTest, KaleidoscopeTurnsWithTheBeat) {
    std::string out;
    const std::string cmd = std::string(ZENTROVA_PLAYER_BIN) + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo beat --frames 120 --every 30 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out;
    EXPECT_NE(out.find("beat counter"), std::string::npos) << out;
    EXPECT_EQ(out.find("effect KALEIDOSZK"), std::string::npos) << "the kaleidoscope is still the stand-in";
    std::string previous;
    for (const char* name : {"frames/frame_00000.png", "frames/frame_00030.png", "frames/frame_00060.png",
                             "frames/frame_00090.png"}) {
        SCOPED_TRACE(name);
        std::string png = ReadFile(name);
        ASSERT_FALSE(png.empty());
        if (!previous.empty()) {
            EXPECT_NE(png, previous);
        }
        previous = png;
    }
}

// In the module itself: a click every second on the host's waveform, and the
// kaleidoscope's view rotation must turn with the analyser's beat phase: above its slow
// drift it is the phase, a sawtooth that turns over once a beat. A broken link (the
// parameter not linked, the pipe not run, the wrong line) leaves the drift alone.
class BeatRotationTest : public RenderTest {};

TEST_F(BeatRotationTest, RotationFollowsTheBeatPhase) {
    PlatformSetHostOption("demo", "beat");
    Start();
    ASSERT_EQ(g_lines[0].count, 2);
    EffectInstance& kaleido = g_effects[g_lines[0].items[1]];
    ASSERT_EQ(kaleido.type, EFFECT_TYPE_KALEIDOSCOPE);
    ParamRecord* rot = kaleido.params[KALEIDO_ROT_POS];
    ASSERT_NE(rot, nullptr);

    // A steady 30 frames a second, whatever the machine's speed.
    constexpr double dt = 1.0 / 30.0, beat = 1.0;
    g_visFrameSteps[1].run = [] {
        g_frameDtRaw = g_frameDt = static_cast<float>(dt);
        g_frameTime += static_cast<float>(dt);
        return TRUE;
    };
    double t = 0;
    int turns = 0, frames = 0;
    float last = 0;
    for (int f = 0; f < 30 * 8; f++) {
        for (int i = 0; i < SOUND_SAMPLES; i++) {
            const double in = std::fmod(t + i / 44100.0, beat);
            const double v = 100.0 * std::exp(-in * 150.0) * std::sin(2 * M_PI * 2000.0 * in);
            mod_->waveformData[0][i] = mod_->waveformData[1][i] =
                static_cast<unsigned char>(static_cast<signed char>(std::lround(v)));
        }
        VisRender(mod_);
        t += dt;
        if (f < 30 * 2) continue;  // the analyser finds the tempo first
        const float above = rot->current[0] - rot->base[0];
        const float phase = g_sound.beatCounter - std::floor(g_sound.beatCounter);
        const float apart = std::fabs(above - phase);
        EXPECT_LT(std::min(apart, 1 - apart), 0.01f) << "frame " << f << ": rotation " << above << ", phase " << phase;
        if (frames++ > 0 && above < last - 0.5f) turns++;
        last = above;
    }
    EXPECT_GE(turns, 5) << "one turn a beat over six seconds";
}

}  // namespace
