// The demonstration show "music": in the module, frames on and off the beat differ where the
// light spots and the analyser view say they should; and the player runs it on a music file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "effects2d/complex_warp.h"
#include "effects2d/light_spots.h"
#include "effects2d/sound_view.h"
#include "pipes/sound.h"
#include "platform/ddraw/ddraw.h"
#include "tests/render/render_fixture.h"
#include "tests/support/test_env.h"

namespace {

class MusicDemoTest : public RenderTest {};

// A click a second on the host's waveform at a steady 30 frames a second. The analyser view's
// newest column of level rises is lit on the frame of each onset and black between the
// clicks; on the next frame the beat phase has turned over, the spots are at full strength
// and the picture away from them is dark; half a beat later it is bright again.
TEST_F(MusicDemoTest, SpotsAndAnalyserViewFollowTheBeat) {
    PlatformSetHostOption("demo", "music");
    Start();
    ASSERT_EQ(g_lines[0].count, 3);
    ASSERT_EQ(g_lines[1].count, 2);
    EffectInstance& lights = g_effects[g_lines[0].items[1]];
    EffectInstance& view = g_effects[g_lines[0].items[2]];
    ASSERT_EQ(lights.type, EFFECT_TYPE_LIGHTS);
    ASSERT_EQ(view.type, EFFECT_TYPE_SOUND_VIEW);
    ASSERT_EQ(g_effects[g_lines[1].items[1]].type, EFFECT_TYPE_COMPLEX);

    constexpr double dt = 1.0 / 30.0;
    g_visFrameSteps[1].run = [] {
        g_frameDtRaw = g_frameDt = static_cast<float>(dt);
        g_frameTime += static_cast<float>(dt);
        return TRUE;
    };
    // Mean brightness of the view's output, and the brightest red of the newest rise column.
    auto measure = [&](double* mean, int* newest) {
        const int id = view.output;
        ASSERT_TRUE(TexIsLive(id));
        const TextureSlot& t = g_tex[id];
        ASSERT_EQ(t.format, TEXFMT_A8R8G8B8);
        const int W = static_cast<int>(t.width), H = static_cast<int>(t.height);
        ASSERT_TRUE(SurfaceLock(id));
        auto at = [&](int x, int y) {
            uint32_t c;
            memcpy(&c, g_lockBits + static_cast<size_t>(y) * g_lockPitch + 4 * x, 4);
            return c;
        };
        double sum = 0;
        for (int y = 0; y < H; y += 2)
            for (int x = 0; x < W; x += 2) sum += Red(at(x, y)) + Green(at(x, y)) + Blue(at(x, y));
        *mean = sum / ((W / 2) * (H / 2) * 3.0);
        *newest = 0;
        for (int j = 0; j < 10; j++) *newest = std::max(*newest, Red(at(26 * W / 256, (60 - j) * H / 256)));
        ASSERT_TRUE(SurfaceUnlock(id));
    };
    double t = 0, onMean = 0, offMean = 0;
    int onFrames = 0, offFrames = 0, rises = 0;
    uint32_t onsets = 0;
    bool after = false;  // the frame after an onset, when the beat phase has turned over
    for (int f = 0; f < 30 * 8; f++) {
        for (int i = 0; i < SOUND_SAMPLES; i++) {
            const double in = std::fmod(t + i / 44100.0, 1.0);
            const double v = 100.0 * std::exp(-in * 60.0) * std::sin(2 * M_PI * 1500.0 * in);
            mod_->waveformData[0][i] = mod_->waveformData[1][i] =
                static_cast<unsigned char>(static_cast<signed char>(std::lround(v)));
        }
        VisRender(mod_);
        t += dt;
        const bool onset = g_sound.onsets != onsets;
        onsets = g_sound.onsets;
        const bool turned = after;
        after = onset;
        if (f < 30 * 3) continue;  // the analyser finds the tempo first
        const float phase = g_sound.beatCounter - std::floor(g_sound.beatCounter);
        double mean;
        int newest;
        measure(&mean, &newest);
        if (onset) {
            EXPECT_GE(newest, 200) << "the rise of the click at frame " << f;
            rises++;
        } else if (turned) {
            SCOPED_TRACE(testing::Message() << "beat at frame " << f);
            EXPECT_LT(phase, 0.15f);
            EXPECT_GE(lights.params[LIGHTS_STRENGTH]->current[0], 0.85f);
            onMean += mean, onFrames++;
        } else if (phase > 0.4f && phase < 0.6f) {
            SCOPED_TRACE(testing::Message() << "half a beat, frame " << f);
            EXPECT_NEAR(lights.params[LIGHTS_STRENGTH]->current[0], 1 - phase, 0.02f);
            EXPECT_EQ(newest, 0) << "no rise between the clicks";
            offMean += mean, offFrames++;
        }
    }
    EXPECT_GE(rises, 3);
    ASSERT_GE(onFrames, 3);
    ASSERT_GE(offFrames, 3);
    EXPECT_LT(onMean / onFrames, 0.7 * offMean / offFrames) << "dark on the beat but for the spots";
}

// A module that quits lets go of every surface it made, the device's target, depth buffer
// and bound textures too, so a host may load and unload it again and again.
TEST_F(MusicDemoTest, QuitLeavesNoSurfaceBehind) {
    PlatformSetHostOption("demo", "music");
    const int before = DDrawLiveSurfaces();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(testing::Message() << "start " << round + 1);
        Start();
        for (int f = 0; f < 5; f++) VisRender(mod_);
        VisQuit(mod_);
        EXPECT_EQ(DDrawLiveSurfaces(), before) << "surfaces left alive after the module quit";
    }
}

// The player itself: the show on a music file of clicks, headless, follows its beat.
TEST_F(MusicDemoTest, PlayerRunsTheShowOnAMusicFile) {
    constexpr uint32_t rate = 22050, seconds = 5;
    std::string w;
    const uint32_t bytes = rate * seconds;
    for (uint32_t i = 0; i < bytes; i++) {
        const double in = std::fmod(i / double(rate), 0.5);  // 120 beats a minute
        w.push_back(char(128 + std::lround(100 * std::exp(-in * 60) * std::sin(2 * M_PI * 1500 * in))));
    }
    WriteFile("clicks.wav", WavBytes(rate, 8, w));
    std::string out;
    const std::string cmd = std::string("timeout 300 ") + ZENTROVA_PLAYER_BIN + " --player-dir " + ZENTROVA_PLAYER_DIR +
                            " --headless --trace --demo music --music " + Path("clicks.wav") +
                            " --frames 240 --every 60 --out " + Path("frames");
    ASSERT_EQ(RunCommand(cmd, &out), 0) << out.substr(0, 4000);
    EXPECT_NE(out.find("demo music: LINE 1 holds effects"), std::string::npos);
    for (const char* name : {"effect COMPLEX", "effect _ZENETESZT", "effect ~F\xC3\x89NYEK_GPU"})
        EXPECT_EQ(out.find(name), std::string::npos) << name << " is still a stand-in";
    int onsets = 0;
    for (size_t at = out.find(" onset"); at != std::string::npos; at = out.find(" onset", at + 1)) onsets++;
    EXPECT_GE(onsets, 3) << "the clicks are found";
    EXPECT_NE(ReadFile("frames/frame_00060.png"), ReadFile("frames/frame_00180.png"));
}

}  // namespace
