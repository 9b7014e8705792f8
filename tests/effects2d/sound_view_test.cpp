// "_ZENETESZT" on 256 x 256 plain textures, where the view's space is the pixel grid: silence
// is a straight line over a copy, a click train fills the history, the onset bars and the
// equaliser where the analyser's rings say, and what it must leave alone.
#include <cmath>
#include <cstring>
#include <vector>

#include "device/display.h"
#include "effects2d/sound_view.h"
#include "pipes/sound.h"
#include "runtime/saturate.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

// Checks the sound view pixel by pixel against positions and colours worked out here from the
// analyser's global state. A test paints a source texture, sets up g_sound by hand or by analysing
// a made-up sound, renders, and reads the raw pixels back. The painted picture avoids the extreme
// channel values, so overlay pixels in white or black can be told from copied ones. g_sound is
// shared by all the tests, so the fixture resets it before and after each.
constexpr int S = 256;

class SoundViewTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        SoundReset();
        ASSERT_TRUE(SoundInit());
        g_sound.sampleCount = SOUND_SAMPLES;
    }
    void TearDown() override {
        SoundReset();
        FxTest::TearDown();
    }
    int Plain(int format, int size = S) {
        // The new id is only found in g_texLastCreated, so it has to be read before another
        // texture is made. A failed creation gives -1.
        if (!TexCreate(size, size, format, 0, FALSE)) return -1;
        return g_texLastCreated;
    }
    // A picture of the input: never pure white nor black, so every drawn pixel shows.
    void Paint(int id) {
        // A failed assertion here leaves Paint only, and the calling test runs on.
        ASSERT_TRUE(SurfaceLock(id));
        const TextureSlot& t = g_tex[id];
        for (uint32_t y = 0; y < t.height; y++)
            for (uint32_t x = 0; x < t.width; x++) {
                uint8_t* p = g_lockBits + y * g_lockPitch;
                if (t.format == TEXFMT_A8R8G8B8) {
                    // Red runs over 40..167 and green over 60..187, blue is 90, and alpha is full
                    // so that a copy can be compared with all 32 bits.
                    const uint32_t v = 0xFF000000u | (40 + x % 128) << 16 | (60 + y % 128) << 8 | 90;
                    memcpy(p + 4 * x, &v, 4);
                } else {
                    // Red runs over 5..20 of 31 and green over 9..40 of 63. The 1-5-5-5 textures
                    // get the same bit patterns, which is enough where only an exact copy is
                    // checked.
                    const uint16_t v = static_cast<uint16_t>((5 + x % 16) << 11 | (9 + y % 32) << 5 | 11);
                    memcpy(p + 2 * x, &v, 2);
                }
            }
        ASSERT_TRUE(SurfaceUnlock(id));
    }
    std::vector<uint32_t> Raw(int id) {
        const TextureSlot& t = g_tex[id];
        std::vector<uint32_t> px(t.width * t.height);
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(SurfaceLock(id));
        for (uint32_t y = 0; y < t.height; y++)
            for (uint32_t x = 0; x < t.width; x++) {
                const uint8_t* p = g_lockBits + y * g_lockPitch;
                uint32_t v = 0;
                // Pixels keep their own format and alpha. A 16-bit pixel fills the low half of v,
                // whose high half stays 0, so white is 0xFFFF there and not 0xFFFFFF.
                if (t.format == TEXFMT_A8R8G8B8) memcpy(&v, p + 4 * x, 4);
                else memcpy(&v, p + 2 * x, 2);
                px[y * t.width + x] = v;
            }
        EXPECT_TRUE(SurfaceUnlock(id));
        return px;
    }
};

TEST_F(SoundViewTest, SilenceIsAStraightLineOverACopy) {
    for (int format : {TEXFMT_R5G6B5, TEXFMT_A8R8G8B8}) {
        SCOPED_TRACE(format);
        const int src = Plain(format), dst = Plain(format);
        Paint(src);
        // An aspect set by hand, so that finding it on the target shows it was handed on with the
        // picture.
        g_tex[src].aspect = 0.75f;
        const int e = Instance(EFFECT_TYPE_SOUND_VIEW, src, dst);
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> in = Raw(src), out = Raw(dst);
        const uint32_t white = format == TEXFMT_A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu;
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++)
                ASSERT_EQ(out[y * S + x], y == 128 ? white : in[y * S + x]) << x << "," << y;
        EXPECT_FLOAT_EQ(g_tex[dst].aspect, 0.75f);
        EffectDelete(e);
    }
}

TEST_F(SoundViewTest, CopiesOnlyWhenTheAnalyserIsOffOrTheFormatHasNoOverlay) {
    const int src = Plain(TEXFMT_A8R8G8B8), dst = Plain(TEXFMT_A8R8G8B8);
    Paint(src);
    const int e = Instance(EFFECT_TYPE_SOUND_VIEW, src, dst);
    // With the analyser off even the straight line of silence must be missing, so the two textures
    // have to match in every bit.
    g_sound.analyserOn = 0;
    ASSERT_TRUE(Render(e));
    EXPECT_EQ(Raw(src), Raw(dst));
    g_sound.analyserOn = 1;

    const int src4 = Plain(TEXFMT_A1R5G5B5), dst4 = Plain(TEXFMT_A1R5G5B5);
    Paint(src4);
    // Drawn directly, because the effect instance is still tied to the 32-bit textures. A format
    // without an overlay counts as success, with the plain copy as its result.
    EXPECT_TRUE(FxSoundTestDraw(src4, dst4, &g_effects[e]));
    EXPECT_EQ(Raw(src4), Raw(dst4));

    // Unequal textures: nothing is drawn, and the effect still hands on.
    const int small = Plain(TEXFMT_A8R8G8B8, 64), other = Plain(TEXFMT_R5G6B5);
    // The small texture was never painted, so its content is recorded first and compared after the
    // refused draws. One pair differs in size, the other in format only.
    const std::vector<uint32_t> before = Raw(small);
    EXPECT_FALSE(FxSoundTestDraw(src, small, &g_effects[e]));
    EXPECT_FALSE(FxSoundTestDraw(src, other, &g_effects[e]));
    EXPECT_EQ(Raw(small), before);
    g_effects[e].output = small;
    EXPECT_TRUE(Render(e));
}

TEST_F(SoundViewTest, RampRunsThroughRedYellowWhiteAndRoundAgain) {
    struct Case {
        // Each run of 256 uses the low byte of v: 300 is 44 into the second run, so green is 0x2C.
        // From 768 on red falls instead, and starts again at 255 every 256: 1000 is 232 into its
        // run and leaves 23, or 0x17.
        int v;
        uint32_t rgb;
    } cases[] = {{-5, 0},          {0, 0},           {255, 0xFF0000},  {256, 0xFF0000}, {300, 0xFF2C00},
                 {511, 0xFFFF00},  {512, 0xFFFF00},  {767, 0xFFFFFF},  {768, 0xFFFFFF}, {1000, 0x17FFFF},
                 {1024, 0xFFFFFF}, {1100, 0xB3FFFF}, {INT32_MAX, 0x00FFFF}};
    for (const Case& c : cases) EXPECT_EQ(FxSoundRamp(c.v), c.rgb) << c.v;
}

// A click a second through the analyser: the rows of each click show in the history, the
// onset bars and the equaliser at the places the rings give.
TEST_F(SoundViewTest, ClickTrainFillsHistoryBarsAndEqualiser) {
    std::vector<int16_t> sound(SOUND_ROW_SIZE * 120);
    for (size_t i = 0; i < sound.size(); i++) {
        // Time since the last click. The tone of 1500 Hz decays by e^-60 a second, so after 0.1 s
        // only about 50 of the 20000 are left and the rest of the second is nearly silent.
        const double t = std::fmod(i / 22100.0, 1.0);
        sound[i] = static_cast<int16_t>(20000 * std::exp(-t * 60) * std::sin(2 * M_PI * 1500 * t));
    }
    SoundAnalyse(static_cast<int>(sound.size()), sound.data());
    // The last row written. Adding the ring's length first keeps the remainder from going negative
    // when writeRow is 0.
    g_sound.displayRow = (g_sound.writeRow - 1 + SOUND_RING_ROWS) % SOUND_RING_ROWS;
    memset(g_sound.samples, 0, sizeof g_sound.samples);  // the waveform keeps to y = 128

    const int src = Plain(TEXFMT_A8R8G8B8), dst = Plain(TEXFMT_A8R8G8B8);
    Paint(src);
    const int e = Instance(EFFECT_TYPE_SOUND_VIEW, src, dst);
    Set(e, SOUNDVIEW_PATTERN, {1});
    Set(e, SOUNDVIEW_EQ, {1});
    Set(e, SOUNDVIEW_YZOOM, {0.1f});
    ASSERT_TRUE(Render(e));
    const std::vector<uint32_t> in = Raw(src), out = Raw(dst);
    auto at = [&](int x, int y) { return out[y * S + x] & 0xFFFFFF; };
    auto colour = [](float v) {
        // The 0.1 is the y zoom set above. The history shows only the top five bits of each
        // channel, so a ramp colour of 0xFF2C00 is drawn as 0xF82800.
        const uint32_t c = FxSoundRamp(SatTrunc(v * 0.1f * 20000));
        return ((c >> 19 & 31) << 19) | ((c >> 11 & 31) << 11) | ((c >> 3 & 31) << 3);
    };
    int beats = 0, quiet = 0;
    for (int i = 0; i < 400; i++) {
        // The newest row is at x = 26 and older ones follow to the right. After 200 columns the
        // history goes on in a second band 12 pixels lower: the flux rows cover y 51..60 and then
        // 63..72, the level rows 32 pixels further down.
        const int row = (g_sound.displayRow - i + 400) % 400, x = i % 200 + 26, base = i < 200 ? 60 : 72;
        for (int j = 0; j < 10; j++) {
            ASSERT_EQ(at(x, base - j), colour(g_sound.fluxRing[row][j])) << i << " band " << j;
            ASSERT_EQ(at(x, base + 32 - j), colour(g_sound.levelRing[row][j])) << i << " band " << j;
        }
        // The onset bars cover only the newest 200 rows; the older half of the ring has none.
        if (i >= 200) continue;
        // A bar grows upwards from y = 50 and is at most 50 high. With n = 3 the rows 48, 49 and
        // 50 are white, and above them the input must show through.
        const int n = std::min(SatTrunc(0.1f * g_sound.fluxRing[row][SOUND_FLUX_ONSET] * 100), 50);
        for (int y = 1; y <= 50; y++)
            ASSERT_EQ(at(x, y), y > 50 - n ? 0xFFFFFFu : in[y * S + x] & 0xFFFFFF) << i << ", y " << y;
        n >= 3 ? beats++ : n == 0 ? quiet++ : 0;
    }
    EXPECT_GE(beats, 2) << "the clicks stand out";
    EXPECT_GE(quiet, 100) << "between the clicks the bars are empty";
    for (int j = 0; j < 10; j++) {
        const float level = g_sound.levelRing[g_sound.displayRow][j];
        // Louder bands sit higher: a level of 0.5 gives 500, then 50, so y = 150. Each band is a
        // white dash eight pixels wide, from x = 88..95 for the first to 160..167 for the last.
        const int y = std::clamp(SatTrunc(200 - SatTrunc(0.1f * level * 10000) * 0.1f), 0, 255);
        for (int x = 88 + 8 * j; x <= 95 + 8 * j; x++) EXPECT_EQ(at(x, y), 0xFFFFFFu) << "band " << j;
    }
}

TEST_F(SoundViewTest, WaveformModesAndSampleSteps) {
    // The ramp gives each sample its own height, so reading the wrong sample shows as a wrong y.
    // The last value, 575 x 40 = 23000, still fits in 16 bits.
    for (int i = 0; i < SOUND_SAMPLES; i++) g_sound.samples[i] = static_cast<int16_t>(i * 40);  // a ramp
    g_sound.gain = 1;
    const int src = Plain(TEXFMT_A8R8G8B8), dst = Plain(TEXFMT_A8R8G8B8);
    Paint(src);
    const int e = Instance(EFFECT_TYPE_SOUND_VIEW, src, dst);
    Set(e, SOUNDVIEW_YZOOM, {1});
    struct Case {
        float xzoom;
        int pixels;
    } cases[] = {{0.25f, 0}, {1, 1}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "xzoom " << c.xzoom << ", mode " << c.pixels);
        Set(e, SOUNDVIEW_XZOOM, {c.xzoom});
        Set(e, SOUNDVIEW_PIXELS, {float(c.pixels)});
        ASSERT_TRUE(Render(e));
        const std::vector<uint32_t> out = Raw(dst);
        for (int i = 0; i < 256; i++) {
            // A step of 4 x xzoom samples per column. At 0.25 column 100 reads sample 100, whose
            // value 4000 gives y = 16 + 128 = 144; at 1 column 144 reaches 576 and starts again at
            // sample 0.
            const int k = SatTrunc(i * 4 * c.xzoom) % SOUND_SAMPLES;  // wraps round the 576 samples
            const int y = std::clamp(SatTrunc(k * 40 * 0.004f + 128), 0, 255);
            // Mode 0 draws in white, mode 1 puts a black pixel at the sample, and mode 2 adds a
            // white one just below it, which needs a row below to exist.
            if (c.pixels == 0) {
                ASSERT_EQ(out[y * S + i], 0xFFFFFFFFu) << i;
            } else {
                ASSERT_EQ(out[y * S + i], 0xFF000000u) << i;
                if (c.pixels == 2 && y < 255) { ASSERT_EQ(out[(y + 1) * S + i], 0xFFFFFFFFu) << i; }
            }
        }
    }
}

}  // namespace
