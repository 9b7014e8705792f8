// "COMPLEX": the grid sizes, the undistorted grid at strength 0, where the centres sit, the
// two columns around each centre in the logarithmic mode, and the Julia mode's use of the
// first centre only, the same frame from a grid computed on one thread or many, and from the
// function's values kept from the frame before or computed afresh.
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "device/d3d_device.h"
#include "effects2d/complex_warp.h"
#include "engine/pipe_store.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

class ComplexTest : public FxTest {
protected:
    void SetUp() override {
        FxTest::SetUp();
        src_ = Texture(TEXFMT_A8R8G8B8, true);
        dst_ = Texture(TEXFMT_A8R8G8B8, true);
        Fill(src_, Gradient);
        e_ = Instance(EFFECT_TYPE_COMPLEX, src_, dst_);
    }
    void TearDown() override {
        if (pipeUsed_) {
            Par(e_, COMPLEX_CENTRE).sourcePipe = -1;
            g_pipes[PIPE_TABLE_SIZE - 1] = saved_;
        }
        FxTest::TearDown();
    }
    // The clipboard pipe's slot as an array of 2-component elements driving "Centerpoz".
    void CentrePipe(std::vector<float>* values) {
        PipeInstance& P = g_pipes[PIPE_TABLE_SIZE - 1];
        saved_ = P;
        pipeUsed_ = true;
        P.type = 0;
        P.dims = 2;
        P.count = static_cast<int>(values->size() / 2);
        P.values = values->data();
        Par(e_, COMPLEX_CENTRE).sourcePipe = PIPE_TABLE_SIZE - 1;
        Par(e_, COMPLEX_CENTRE).scale = 1;
    }
    int src_ = -1, dst_ = -1, e_ = -1;
    PipeInstance saved_{};
    bool pipeUsed_ = false;
};

TEST_F(ComplexTest, ResolutionGivesTheGridAndEveryRegularColumn) {
    struct Case {
        float resolution;
        int n;
    } cases[] = {{0, 32}, {1, 45}, {2, 64}, {3, 90}, {4, 128}, {2.9f, 87}, {-3, 32}, {1e30f, 128}, {NAN, 64}};
    Set(e_, COMPLEX_MODE, {COMPLEX_RECIPROCAL});  // no columns added
    Set(e_, COMPLEX_STRENGTH, {0.5f});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution);
        EXPECT_EQ(FxComplexGridSize(c.resolution), c.n);
        Set(e_, COMPLEX_RESOLUTION, {c.resolution});
        ASSERT_TRUE(Render(e_));
        EXPECT_EQ(g_complex.n, c.n);
        ASSERT_EQ(g_complex.columns, c.n + 1);
        EXPECT_FLOAT_EQ(g_complex.columnX[0], 0);
        EXPECT_NEAR(g_complex.columnX[c.n], N, 1e-3f);
    }
    EXPECT_FLOAT_EQ(g_complex.e, 0.125f);  // "Ero" 0.5 cubed
}

TEST_F(ComplexTest, StrengthZeroIsTheUndistortedGrid) {
    // Whatever the function does, strength 0 leaves u + 0.5 + ta and v / aspect + 0.5 + ta.
    Set(e_, COMPLEX_COUNT, {3});
    Set(e_, COMPLEX_CENTRE, {0.2f, 0.1f});
    Set(e_, COMPLEX_SIN1_AMP, {0.5f, 0.5f});
    Set(e_, COMPLEX_TEX_ZOOM, {0.7f});
    for (float aspect : {1.0f, 0.5f}) {
        SCOPED_TRACE(aspect);
        g_tex[src_].aspect = aspect;
        ASSERT_TRUE(Render(e_));
        const int n = g_complex.n, last = n & 1;  // the last column's slots
        const float ta = 0.5f / N;
        for (int j = 0; j <= n; j++) {
            const TlVertex& v = g_complexStrip[2 * j + last];
            EXPECT_NEAR(v.x, N, 1e-3f);
            EXPECT_NEAR(v.y, j * float(N) / n, 1e-3f);
            EXPECT_NEAR(v.u, 1 + ta, 1e-5f);
            EXPECT_NEAR(v.v, (-0.5f + float(j) / n) / aspect + 0.5f + ta, 1e-5f) << j;
        }
    }
    g_tex[src_].aspect = 1;
    ASSERT_TRUE(Render(e_));
    EXPECT_LE(WorstDiff(Read(src_), Read(dst_)), 2);
}

TEST_F(ComplexTest, CentresSitEvenlyOnTheCircleOrComeFromTheArray) {
    Set(e_, COMPLEX_STRENGTH, {1});
    Set(e_, COMPLEX_CENTRE, {0.4f, 0});
    Set(e_, COMPLEX_COUNT, {0});
    ASSERT_TRUE(Render(e_));
    EXPECT_EQ(g_complex.m, 1);

    Set(e_, COMPLEX_COUNT, {2});
    ASSERT_TRUE(Render(e_));
    ASSERT_EQ(g_complex.m, 3);
    const float degrees[3] = {60, 180, 300};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(std::hypot(g_complex.cx[k], g_complex.cy[k]), 0.4f, 1e-5f) << k;
        const float a = std::atan2(g_complex.cy[k], g_complex.cx[k]) * 180 / float(M_PI);
        EXPECT_NEAR(a < 0 ? a + 360 : a, degrees[k], 0.05f) << k;
    }

    Set(e_, COMPLEX_COUNT, {40});  // a pipe's value past the list: six centres at most
    ASSERT_TRUE(Render(e_));
    EXPECT_EQ(g_complex.m, COMPLEX_CENTRES_MAX);

    std::vector<float> elements = {0.1f, 0.2f, -0.3f, 0.4f};
    CentrePipe(&elements);
    Set(e_, COMPLEX_CENTRE, {0, 0});  // the base adds to the elements
    Set(e_, COMPLEX_COUNT, {3});  // four centres from two elements: k mod 2
    ASSERT_TRUE(Render(e_));
    ASSERT_EQ(g_complex.m, 4);
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(g_complex.cx[k], elements[2 * (k % 2)]) << k;
        EXPECT_FLOAT_EQ(g_complex.cy[k], elements[2 * (k % 2) + 1]) << k;
    }
    EXPECT_EQ(g_paramElement, 0);
}

TEST_F(ComplexTest, LogarithmicModeAddsTwoColumnsOnePixelEitherSideOfEachCentre) {
    // A wide target, so that a column step is 8 pixels and the added columns stand apart.
    constexpr int W = 512;
    ASSERT_TRUE(TexCreate(W, W, TEXFMT_A8R8G8B8, TEXF_RENDERTARGET, FALSE));
    g_effects[e_].output = g_texLastCreated;
    Set(e_, COMPLEX_STRENGTH, {1});
    Set(e_, COMPLEX_COUNT, {2});
    Set(e_, COMPLEX_CENTRE, {0.4f, 0.1f});  // grid u of the centres about 0.113, -0.4, 0.287
    for (int mode : {COMPLEX_LOG, COMPLEX_RECIPROCAL, COMPLEX_JULIA}) {
        SCOPED_TRACE(mode);
        Set(e_, COMPLEX_MODE, {float(mode)});
        ASSERT_TRUE(Render(e_));
        const int n = g_complex.n, extra = mode == COMPLEX_LOG ? 6 : 0;
        ASSERT_EQ(g_complex.columns, n + 1 + extra);
        int regular = 0, beside[3] = {};
        for (int i = 0; i < g_complex.columns; i++) {
            const float x = g_complex.columnX[i];
            bool isExtra = false;
            for (int k = 0; k < 3 && mode == COMPLEX_LOG; k++) {
                const float at = (g_complex.cx[k] + 0.5f) * W;
                if (std::fabs(std::fabs(x - at) - 1) < 1e-2f) isExtra = true, beside[k]++;
            }
            if (!isExtra) {
                EXPECT_NEAR(x, regular * float(W) / n, 1e-2f) << i;
                regular++;
            }
        }
        EXPECT_EQ(regular, n + 1) << "the regular columns run from x = 0 to x = W";
        for (int k = 0; k < 3 && mode == COMPLEX_LOG; k++) EXPECT_EQ(beside[k], 2) << k;
    }
}

TEST_F(ComplexTest, JuliaModeReadsOnlyTheFirstCentreAndIteratesDbTimes) {
    std::vector<float> elements = {0.3f, -0.2f, 0.5f, 0.5f, -0.1f, 0.6f};
    CentrePipe(&elements);
    Set(e_, COMPLEX_STRENGTH, {1});
    Set(e_, COMPLEX_MODE, {COMPLEX_JULIA});
    Set(e_, COMPLEX_COUNT, {2});
    auto strip = [&] {
        EXPECT_TRUE(Render(e_));
        return std::vector<TlVertex>(g_complexStrip, g_complexStrip + 2 * g_complex.n + 2);
    };
    auto same = [](const std::vector<TlVertex>& a, const std::vector<TlVertex>& b) {
        for (size_t i = 0; i < a.size(); i++)
            if (a[i].u != b[i].u || a[i].v != b[i].v) return false;
        return true;
    };
    const std::vector<TlVertex> first = strip();
    elements[2] = -0.7f, elements[5] = 0.1f;  // centres 1 and 2
    EXPECT_TRUE(same(first, strip()));
    Set(e_, COMPLEX_COUNT, {4});  // more iterations
    EXPECT_FALSE(same(first, strip()));
}

TEST_F(ComplexTest, AddressModeFollowsTheOptionList) {
    struct Case {
        float value;
        DWORD address;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {9, 4}, {-2, 1}};
    for (const Case& c : cases) {
        Set(e_, COMPLEX_ADDRESS, {c.value});
        g_stateNext = g_stateDefault;
        ASSERT_TRUE(Render(e_));
        EXPECT_EQ(g_stateNext.words[sbw::S0_ADDRESS], c.address) << c.value;
        EXPECT_EQ(g_stateCurrent.words[sbw::S0_ADDRESS], c.address) << c.value;  // sent to the device
    }
}

TEST_F(ComplexTest, FrameIsTheSameWithTheGridComputedOnOneThreadOrMany) {
    // The columns' vertices are computed on the device's workers: each mode, with the added
    // columns of the logarithmic one, gives the frame of a single thread.
    Set(e_, COMPLEX_STRENGTH, {0.8f});
    Set(e_, COMPLEX_RESOLUTION, {4});
    Set(e_, COMPLEX_COUNT, {5});
    Set(e_, COMPLEX_CENTRE, {0.3f, 0.1f});
    Set(e_, COMPLEX_SIN1_AMP, {0.2f, 0.1f});
    Set(e_, COMPLEX_SIN2_AMP, {0.1f, 0.2f});
    for (int mode : {COMPLEX_LOG, COMPLEX_RECIPROCAL, COMPLEX_JULIA}) {
        SCOPED_TRACE(mode);
        Set(e_, COMPLEX_MODE, {float(mode)});
        std::vector<uint32_t> frames[2];
        for (int threads : {1, 4}) {
            D3DSetRasterOptions({threads, true});
            ASSERT_TRUE(Render(e_));
            frames[threads == 4] = Read(dst_);
        }
        EXPECT_EQ(frames[0], frames[1]);
    }
    D3DSetRasterOptions({});
}

TEST_F(ComplexTest, KeptFunctionValuesGiveTheFramesOfComputingThemEveryFrame) {
    // Each step changes something and draws a frame with the values kept from the step
    // before where they still hold, then the same frame computing them all: the two match to
    // the bit, whether the change keeps the function (the waves, the strength, the texture)
    // or moves it (the grid, the centres, a pipe driving them, the mode, the count).
    std::vector<float> pipe = {0.3f, 0.1f, -0.2f, 0.25f, 0.05f, -0.3f};
    Set(e_, COMPLEX_STRENGTH, {0.8f});
    Set(e_, COMPLEX_COUNT, {5});
    Set(e_, COMPLEX_CENTRE, {0.3f, 0.1f});
    Set(e_, COMPLEX_SIN1_AMP, {0.2f, 0.1f});
    Set(e_, COMPLEX_SIN2_AMP, {0.1f, 0.2f});
    float phase = 0.1f;
    struct Step {
        const char* what;
        std::function<void()> change;
        int kept;  // whether the values are kept from before (-1: either)
    };
    const Step steps[] = {
        {"first frame", [] {}, -1},
        {"the waves move on", [&] { phase += 0.05f; }, 1},
        {"strength and texture turn", [&] { Set(e_, COMPLEX_STRENGTH, {0.6f}), Set(e_, COMPLEX_TEX_ROT, {0.1f}); }, 1},
        {"the centres move", [&] { Set(e_, COMPLEX_CENTRE, {0.25f, 0.15f}); }, 0},
        {"fewer centres", [&] { Set(e_, COMPLEX_COUNT, {2}); }, 0},
        {"grid scale", [&] { Set(e_, COMPLEX_SCALE, {0.2f}); }, 0},
        {"grid shift", [&] { Set(e_, COMPLEX_SHIFT, {0.1f, -0.05f}); }, 0},
        {"resolution", [&] { Set(e_, COMPLEX_RESOLUTION, {3}); }, 0},
        {"reciprocal", [&] { Set(e_, COMPLEX_MODE, {float(COMPLEX_RECIPROCAL)}); }, 0},
        {"Julia", [&] { Set(e_, COMPLEX_MODE, {float(COMPLEX_JULIA)}); }, 0},
        {"logarithmic again (a grid still kept)", [&] { Set(e_, COMPLEX_MODE, {float(COMPLEX_LOG)}); }, 1},
        {"centres from a pipe", [&] { CentrePipe(&pipe); }, 0},
        {"a centre moves across", [&] { pipe[2] += 0.1f; }, 0},
        {"another moves up", [&] { pipe[5] += 0.1f; }, 0},
        {"the pipe holds still", [] {}, 1},
    };
    std::vector<uint32_t> before;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        std::vector<uint32_t> frames[2];
        for (bool keep : {true, false}) {
            g_complexKeepFunction = keep;
            Set(e_, COMPLEX_SIN_PHASE, {phase, 2 * phase});
            ASSERT_TRUE(Render(e_));
            frames[keep] = Read(dst_);
            if (keep && s.kept >= 0) { EXPECT_EQ(g_complex.kept, s.kept == 1); }
        }
        g_complexKeepFunction = true;
        EXPECT_EQ(frames[true], frames[false]);
        if (!before.empty() && std::string(s.what) != "the pipe holds still") { EXPECT_NE(frames[true], before); }
        before = frames[true];
    }
}

TEST_F(ComplexTest, TwoEffectsOfAFrameEachKeepTheirGrid) {
    // Two "COMPLEX" effects with different centres, drawn in turn frame after frame: from the
    // second frame on each reuses its own values, and draws what computing them gives.
    const int other = Texture(TEXFMT_A8R8G8B8, true), e2 = Instance(EFFECT_TYPE_COMPLEX, src_, other);
    Set(e_, COMPLEX_STRENGTH, {0.8f});
    Set(e2, COMPLEX_STRENGTH, {0.8f});
    Set(e2, COMPLEX_CENTRE, {-0.2f, 0.3f});
    Set(e2, COMPLEX_COUNT, {3});
    for (int frame = 0; frame < 3; frame++) {
        for (auto [e, target] : {std::pair{e_, dst_}, std::pair{e2, other}}) {
            SCOPED_TRACE(frame);
            std::vector<uint32_t> frames[2];
            for (bool keep : {true, false}) {
                g_complexKeepFunction = keep;
                Set(e, COMPLEX_SIN_PHASE, {0.1f * frame, 0.2f});
                ASSERT_TRUE(Render(e));
                if (keep && frame > 0) { EXPECT_TRUE(g_complex.kept); }
                frames[keep] = Read(target);
            }
            g_complexKeepFunction = true;
            EXPECT_EQ(frames[true], frames[false]);
        }
    }
    EffectDelete(e2);
}

}  // namespace
