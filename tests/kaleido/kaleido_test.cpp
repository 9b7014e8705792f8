// The kaleidoscope against the pixels of a small target: the mirror symmetries of each
// tiling, the source square of mode "4", the cross-fade by the strength, the turning view.
#include <cmath>
#include <functional>
#include <string>

#include "effects2d/fx_device.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/render_targets.h"
#include "engine/wingui.h"
#include "tests/kaleido/kaleido_fixture.h"

namespace {

// A point of the target mapped to its mirror image; false when the image is not a pixel
// that the symmetry covers.
using Mirror = std::function<bool(int x, int y, int* mx, int* my)>;
constexpr int N = KaleidoTest::N, H = N / 2;

bool Horizontal(int x, int y, int* mx, int* my) {  // across y = N / 2
    *mx = x, *my = N - y;
    return y > 0;
}
bool Vertical(int x, int y, int* mx, int* my) {  // across x = N / 2
    *mx = N - x, *my = y;
    return x > 0;
}

struct SymmetryCase {
    int mode;
    const char* axis;
    Mirror mirror;
};

const SymmetryCase SYMMETRIES[] = {
    {KALEIDO_MODE_3, "quadrants left-right", Vertical},
    {KALEIDO_MODE_3, "quadrants top-bottom", Horizontal},
    {KALEIDO_MODE_3, "diagonal of each quadrant",
     [](int x, int y, int* mx, int* my) { return *mx = y, *my = x, true; }},
    {KALEIDO_MODE_6, "bands top-bottom", Horizontal},
    // Three vertices along, the strip repeats upside down within its band.
    {KALEIDO_MODE_6, "glide along the upper band",
     [](int x, int y, int* mx, int* my) { return *mx = x + H, *my = H - y, x < H && y > 0 && y < H; }},
    {KALEIDO_MODE_8, "halves top-bottom", Horizontal},
    {KALEIDO_MODE_8, "within the left half",
     [](int x, int y, int* mx, int* my) { return *mx = H - x, *my = y, x > 0 && x < H; }},
    {KALEIDO_MODE_8, "left half repeated",
     [](int x, int y, int* mx, int* my) { return *mx = x + H, *my = y, x < H; }},
    {KALEIDO_MODE_4, "quadrants left-right", Vertical},
    {KALEIDO_MODE_4, "quadrants top-bottom", Horizontal},
};

TEST_F(KaleidoTest, PatternIsMirrorSymmetricInEveryMode) {
    for (const SymmetryCase& c : SYMMETRIES) {
        SCOPED_TRACE(std::string("mode ") + std::to_string(c.mode) + ": " + c.axis);
        // A source region off-centre and turned, so that only the tiling makes symmetries.
        ASSERT_TRUE(FxKaleidoscopeDraw(src_, dst_, scratch0_, 0.0f, scratch1_, 0.4f, 1.0f, 0.3f, 0.7f, 0.45f,
                                       0.55f, c.mode));
        std::vector<uint32_t> p = Read(scratch1_);
        int worst = 0, checked = 0, flat = 0;
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                int mx, my;
                if (!c.mirror(x, y, &mx, &my) || mx < 0 || mx >= N || my < 0 || my >= N) continue;
                worst = std::max(worst, Diff(p[y * N + x], p[my * N + mx]));
                checked++;
                flat += Diff(p[y * N + x], p[0]) <= 2;
            }
        EXPECT_GT(checked, N * N / 5);
        EXPECT_LE(worst, 3);
        EXPECT_LT(flat, checked / 2) << "the pattern is nearly uniform: the symmetry shows nothing";
    }
}

// Mode "4" with no turn, half-size 0.5, centred: each quadrant is the whole source at half
// size, mirrored into its neighbours.
TEST_F(KaleidoTest, Mode4ShowsTheWholeSourceInEachQuadrant) {
    const float noTurn = (2 * 0.5f + 1) * KALEIDO_ANGLE_FACTOR;
    ASSERT_TRUE(FxKaleidoscopeDraw(src_, dst_, scratch0_, 0.0f, scratch1_, 0.4f, 0.0f, 0.5f, noTurn, 0.5f, 0.5f,
                                   KALEIDO_MODE_4));
    std::vector<uint32_t> p = Read(scratch1_);
    for (int y = 1; y < H; y++)
        for (int x = 1; x < H; x++) {
            // Pixel x samples the source at u = 2x / N: halfway between texels 2x - 1 and 2x.
            const float sx = 2 * x - 0.5f, sy = 2 * y - 0.5f;
            const uint32_t px = p[y * N + x];
            ASSERT_NEAR(static_cast<float>(px >> 16 & 0xFF), 20 + 3 * sx, 2.0f) << x << "," << y;
            ASSERT_NEAR(static_cast<float>(px >> 8 & 0xFF), 10 + 3 * sy, 2.0f) << x << "," << y;
            ASSERT_LE(Diff(px, p[y * N + (N - x)]), 1);
            ASSERT_LE(Diff(px, p[(N - y) * N + x]), 1);
        }
}

// blend is the share of the untouched source: 1 (strength 0) gives the source, 0 the view
// of scratch 0; values outside 0..1 are clamped, and a NaN strength shows the source.
TEST_F(KaleidoTest, StrengthCrossFadesWithTheUntouchedSource) {
    const std::vector<uint32_t> source = Read(src_);
    const struct {
        float blend;
        bool kaleidoscope;
    } cases[] = {{1.0f, false}, {3.0f, false}, {NAN, false}, {0.0f, true}, {-2.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blend);
        ASSERT_TRUE(FxKaleidoscopeDraw(src_, dst_, scratch0_, c.blend, scratch1_, 0.4f, 1.0f, 0.3f, 0.7f, 0.45f,
                                       0.55f, KALEIDO_MODE_6));
        const std::vector<uint32_t> out = Read(dst_), view = Read(scratch0_);
        const std::vector<uint32_t>& want = c.kaleidoscope ? view : source;
        int worst = 0, fromOther = 0;
        for (int i = 0; i < N * N; i++) {
            worst = std::max(worst, Diff(out[i], want[i]));
            fromOther += Diff(view[i], source[i]) > 8;
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(fromOther, N * N / 2) << "view and source must differ for the case to mean anything";
    }
    // Half strength lies between the two.
    ASSERT_TRUE(FxKaleidoscopeDraw(src_, dst_, scratch0_, 0.5f, scratch1_, 0.4f, 1.0f, 0.3f, 0.7f, 0.45f, 0.55f,
                                   KALEIDO_MODE_6));
    const std::vector<uint32_t> out = Read(dst_), view = Read(scratch0_);
    for (int i = 0; i < N * N; i += 7)
        for (int s = 0; s < 24; s += 8) {
            const int a = source[i] >> s & 0xFF, b = view[i] >> s & 0xFF, o = out[i] >> s & 0xFF;
            ASSERT_NEAR(o, (a + b) / 2.0, 2.0) << i;
        }
}

// A forced list target (set by "~RENDER_OPS") takes the cross-fade instead of the output.
TEST_F(KaleidoTest, ForcedListTargetTakesTheCrossFade) {
    const int list = Target();
    ASSERT_GE(list, 0);
    Fill(dst_, [](int, int) { return 0x123456u; });
    g_listTarget = list;
    g_stateNext.words[sbw::FORCE_TARGET] = 1;
    const BOOL ok = FxKaleidoscopeDraw(src_, dst_, scratch0_, 1.0f, scratch1_, 0.4f, 1, 0.3f, 0.7f, 0.5f, 0.5f, 0);
    g_stateNext.words[sbw::FORCE_TARGET] = 0;
    g_listTarget = -1;
    ASSERT_TRUE(ok);
    const std::vector<uint32_t> source = Read(src_), out = Read(list), untouched = Read(dst_);
    for (int i = 0; i < N * N; i++) {
        ASSERT_LE(Diff(out[i], source[i]), 1) << i;
        ASSERT_EQ(untouched[i], 0x123456u) << i;
    }
}

TEST_F(KaleidoTest, MissingTexturesFailWithoutDrawing) {
    EXPECT_FALSE(FxKaleidoscopeDraw(-1, dst_, scratch0_, 0.0f, scratch1_, 0.4f, 1, 0.3f, 0.7f, 0.5f, 0.5f, 0));
    EXPECT_FALSE(FxKaleidoscopeDraw(src_, dst_, -1, 0.0f, scratch1_, 0.4f, 1, 0.3f, 0.7f, 0.5f, 0.5f, 0));
    EXPECT_FALSE(FxKaleidoscopeDraw(src_, dst_, scratch0_, 0.0f, 63, 0.4f, 1, 0.3f, 0.7f, 0.5f, 0.5f, 0));
    EXPECT_FALSE(FxKaleidoscopeDraw(src_, -1, scratch0_, 0.0f, scratch1_, 0.4f, 1, 0.3f, 0.7f, 0.5f, 0.5f, 0));
}

// The render function on a registered instance: "Rot.seb" 0.5 over half a second of frame
// time advances "Rot.poz" by a quarter, and the view turns by a quarter turn, so the pixel
// at (x, y) is the one that was at (y, N - x).
class KaleidoEffectTest : public KaleidoTest {
protected:
    void SetUp() override {
        KaleidoTest::SetUp();
        WinGui(MODE_SHUTDOWN);
        ASSERT_TRUE(WinGui(MODE_INIT));
        ASSERT_FALSE(EffectTypeIsStub(EFFECT_TYPE_KALEIDOSCOPE));
        ASSERT_TRUE(EffectNew(EFFECT_TYPE_KALEIDOSCOPE, &index_));
        EffectReset(index_);  // the type's defaults
        EffectInstance& e = g_effects[index_];
        e.inputs[0] = src_;
        e.output = dst_;
        g_fxScratch[0] = scratch0_;
        g_fxScratch[1] = scratch1_;
        g_frameDt = 0.0f;
    }
    void TearDown() override {
        g_frameDt = 0.0f;
        g_fxScratch[0] = g_fxScratch[1] = -1;
        WinGui(MODE_SHUTDOWN);
        KaleidoTest::TearDown();
    }
    ParamRecord& Par(int i) { return *g_effects[index_].params[i]; }
    // As the list renderer does: the parameters' current values, then the render function.
    int Render() {
        EffectRefreshParams(index_);
        return g_effectTypes[EFFECT_TYPE_KALEIDOSCOPE].renderFn(MODE_RUN, &g_effects[index_]);
    }
    int index_ = -1;
};

TEST_F(KaleidoEffectTest, RotationPhaseTurnsTheView) {
    Par(KALEIDO_STRENGTH).base[0] = 1.0f;
    Par(KALEIDO_ROT_POS).base[0] = 0.1f;
    // Mode "4": the tiling of "3" would look the same after a quarter turn.
    Par(KALEIDO_MODE).base[0] = KALEIDO_MODE_4;
    ASSERT_TRUE(Render());
    const std::vector<uint32_t> before = Read(dst_);
    EXPECT_FLOAT_EQ(Par(KALEIDO_ROT_POS).base[0], 0.1f) << "a frozen clock must not turn the view";

    Par(KALEIDO_ROT_SPEED).base[0] = 0.5f;
    g_frameDt = 0.5f;
    ASSERT_TRUE(Render());
    EXPECT_NEAR(Par(KALEIDO_ROT_POS).current[0], 0.35f, 1e-6f);
    const std::vector<uint32_t> after = Read(dst_);
    int worst = 0, moved = 0;
    for (int y = 0; y < N; y++)
        for (int x = 1; x < N; x++) {
            worst = std::max(worst, Diff(after[y * N + x], before[(N - x) * N + y]));
            moved += Diff(after[y * N + x], before[y * N + x]) > 8;
        }
    EXPECT_LE(worst, 3);
    EXPECT_GT(moved, N * N / 4);

    // Other modes than MODE_RUN draw nothing and succeed.
    EXPECT_TRUE(g_effectTypes[EFFECT_TYPE_KALEIDOSCOPE].renderFn(MODE_INIT, nullptr));
}

}  // namespace
