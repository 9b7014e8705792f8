// The pass routines draw some passes merged, or leave out passes that change nothing, where
// that gives the same bytes: every byte of the filters' pictures, and of the routines' own,
// must be what drawing each pass as such gives, in 32- and 16-bit targets, at both texel
// alignments (whole texels and half-texel weights).
#include <random>

#include <string>

#include "effects2d/filters.h"
#include "effects2d/fx_pass.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

class PassMergeTest : public FxTest {
protected:
    void TearDown() override {
        g_passMerge = true;
        FxTest::TearDown();
    }
    // Every byte of a texture's rows.
    std::vector<uint8_t> Bytes(int id) {
        std::vector<uint8_t> out;
        EXPECT_TRUE(TexLock(id));
        const int rowBytes = N * (g_tex[id].format == TEXFMT_A8R8G8B8 ? 4 : 2);
        for (int y = 0; y < N; y++) {
            const uint8_t* row = g_texLockBits + y * g_texLockPitch;
            out.insert(out.end(), row, row + rowBytes);
        }
        EXPECT_TRUE(TexUnlock(id));
        return out;
    }
    void Noise(int id, uint32_t seed) {
        std::mt19937 rng(seed);
        // Mostly dark, some bright: sums both saturate and stay below 255.
        Fill(id, [&](int, int) { return rng() & (rng() % 3 ? 0x3F3F3Fu : 0xFFFFFFu); });
    }
    // draw() with the merges off, then on, from the same inputs: the bytes of dst and the
    // quads drawn each time.
    template <class Draw>
    void Compare(const char* what, const std::vector<int>& inputs, int dst, Draw draw, bool fewer) {
        SCOPED_TRACE(what);
        std::vector<uint8_t> bytes[2];
        int quads[2];
        for (int merge = 0; merge < 2; merge++) {
            for (size_t i = 0; i < inputs.size(); i++) Noise(inputs[i], 101 + static_cast<uint32_t>(i));
            Noise(dst, 7);
            g_passMerge = merge != 0;
            const int before = g_passQuads;
            ASSERT_TRUE(draw());
            quads[merge] = g_passQuads - before;
            bytes[merge] = Bytes(dst);
        }
        EXPECT_EQ(bytes[1], bytes[0]);
        if (fewer)
            EXPECT_LT(quads[1], quads[0]) << "nothing was merged";
        else
            EXPECT_EQ(quads[1], quads[0]);
    }
};

TEST_F(PassMergeTest, FiltersGiveTheBytesOfEveryPassDrawn) {
    struct Case {
        const char* name;
        int type;
        std::vector<std::pair<int, float>> params;
        bool fewer32, fewer16;  // merged (32-bit) or left out (both)
    } cases[] = {
        {"glowing edges", EFFECT_TYPE_GLOWING_EDGES, {}, true, true},
        {"glowing edges, strength 1", EFFECT_TYPE_GLOWING_EDGES, {{GLOW_STRENGTH, 1}}, true, true},
        {"glowing edges, half, shifted by a fraction", EFFECT_TYPE_GLOWING_EDGES,
         {{GLOW_STRENGTH, 0.5f}, {GLOW_SHIFT, 0.13f}}, true, false},
                // The contour's taps sum up from black without a clear (no quad fewer).
        {"contour", EFFECT_TYPE_CONTOUR, {}, false, false},
        {"contour, strength 1", EFFECT_TYPE_CONTOUR, {{CONTOUR_STRENGTH, 1}, {CONTOUR_WIDTH, 0.5f}}, false, false},
        {"find edges", EFFECT_TYPE_FIND_EDGES, {{FIND_STRENGTH, 1}}, true, true},
        {"find edges, gain 1", EFFECT_TYPE_FIND_EDGES, {{FIND_STRENGTH, 1}, {FIND_GAIN, 1}}, true, true},
        {"find edges, strength 0", EFFECT_TYPE_FIND_EDGES, {}, true, true},
        {"find edges, half, gain 0.8", EFFECT_TYPE_FIND_EDGES, {{FIND_STRENGTH, 0.5f}, {FIND_GAIN, 0.8f}}, false, false},
        {"find edges, turned", EFFECT_TYPE_FIND_EDGES, {{FIND_STRENGTH, 1}, {FIND_ROT_POS, 0.3f}}, true, true},
    };
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5})
        for (float align : {0.5f, 0.0f}) {
            g_texalign = align;
            const int src = Texture(format, true), dst = Texture(format, true);
            g_fxScratch[0] = Texture(format, true), g_fxScratch[1] = Texture(format, true);
            const bool wide = format == TEXFMT_A8R8G8B8;
            for (const Case& c : cases) {
                const int e = Instance(c.type, src, dst);
                for (const auto& [param, value] : c.params) Set(e, param, {value});
                const std::string what = std::string(c.name) + (wide ? ", 32-bit" : ", 16-bit") +
                                         (align == 0 ? ", whole texels" : ", half texels");
                Compare(what.c_str(), {src, g_fxScratch[0], g_fxScratch[1]}, dst, [&] { return Render(e) != 0; },
                        wide ? c.fewer32 : c.fewer16);
                EffectDelete(e);
            }
            TexFree(g_fxScratch[1]), TexFree(g_fxScratch[0]), TexFree(dst), TexFree(src);
        }
}

// The sums themselves, with the target among their inputs too.
TEST_F(PassMergeTest, SumsGiveTheBytesOfEveryPassDrawn) {
    for (int format : {TEXFMT_A8R8G8B8, TEXFMT_R5G6B5}) {
        const bool wide = format == TEXFMT_A8R8G8B8;
        const int a = Texture(format, true), b = Texture(format, true), dst = Texture(format, true);
        struct Sum {
            int texA;
            float wA;
            int texB;
            float wB;
            bool fewer32, fewer16;
        } sums[] = {
            {a, 1, b, 1, true, false},       // the filters' sums: one draw of two stages
            {a, 1, b, 0, true, true},        // B adds nothing
            {a, 0, b, 1, true, true},        // B covers A
            {a, 0.5f, b, 0.5f, false, false},
            {a, 0.3f, b, 0.3f, false, false},
            {dst, 1, b, 1, false, false},    // A is the target already
            {a, 1, dst, 1, false, false},    // ... the same, swapped
            {a, 1, dst, 0, false, false},
            {dst, 0, b, 1, false, false},
        };
        for (const Sum& c : sums) {
            const std::string what = "sum " + std::to_string(c.wA) + " " + std::to_string(c.wB) +
                                     (c.texA == dst ? ", A the target" : c.texB == dst ? ", B the target" : "") +
                                     (wide ? ", 32-bit" : ", 16-bit");
            Compare(what.c_str(), {a, b}, dst, [&] { return TexPassMulti(c.texA, c.wA, c.texB, c.wB, dst, 0, 1.0f) != 0; },
                    wide ? c.fewer32 : c.fewer16);
        }
        TexFree(dst), TexFree(b), TexFree(a);
    }
}

}  // namespace
