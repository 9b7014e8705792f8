// The many-triangle effects ("COMPLEX", the glass grain and the grid warps) at a few settings,
// down to the bit: the frames are those these effects have always drawn (their checksums were
// taken from the drawing before their vertices were computed on the device's workers, or
// written straight into the device's strips), on one drawing thread and on several.
#include <functional>

#include "effects2d/complex_warp.h"
#include "effects2d/film_looks.h"
#include "effects2d/grid_warps.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using WarpFramesTest = FxTest;

// Each pixel goes in byte by byte from the low end, xor before multiply, so the sum depends on the
// order of the pixels as well as on their values, and not on the byte order of the machine.
uint64_t Checksum(const std::vector<uint32_t>& px) {
    // The start value and the multiplier are part of every checksum in the table below: change
    // either and all of them have to be taken again.
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        for (int k = 0; k < 4; k++) h = (h ^ ((p >> (8 * k)) & 0xFF)) * 1099511628211ull;
    return h;
}

// Detail at every texel, so that a texel read from a neighbour shows.
uint32_t Noise(int x, int y) {
    // Unsigned products wrap, so the pattern is the same on every run. Texel (0, 0) comes out as
    // 0.
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    // Brings the high bits down before the last multiply: the low 24 bits of a product depend only
    // on the low 24 bits of its factors, so the top byte would otherwise be lost to the mask.
    h ^= h >> 13;
    return (h * 0xC2B2AE3Du) & 0xFFFFFF;
}

TEST_F(WarpFramesTest, FramesAreTheOnesAlwaysDrawn) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Noise);
    // One effect with its settings. `set` gets the instance number and changes only what the case
    // needs; the one checksum has to hold for every thread count.
    struct Case {
        const char* name;
        int type;
        std::function<void(int)> set;
        uint64_t checksum;
    };
    // The two "defaults" rows carry the same checksum, as two different effects must both give
    // back the source picture.
    const Case cases[] = {
        {"complex defaults (the picture itself)", EFFECT_TYPE_COMPLEX, [](int) {}, 0xf8e87cc94cba9aa4ull},
        {"complex heavy", EFFECT_TYPE_COMPLEX,
         [this](int e) {
             Set(e, COMPLEX_STRENGTH, {0.8f});
             Set(e, COMPLEX_RESOLUTION, {4});
             Set(e, COMPLEX_COUNT, {5});
             Set(e, COMPLEX_CENTRE, {0.3f, 0.1f});
             Set(e, COMPLEX_SIN1_AMP, {0.2f, 0.1f});
             Set(e, COMPLEX_SIN2_AMP, {0.1f, 0.2f});
         },
         0x84f1745d90d7f2c1ull},
        {"complex reciprocal, mirrored", EFFECT_TYPE_COMPLEX,
         [this](int e) {
             Set(e, COMPLEX_STRENGTH, {1});
             Set(e, COMPLEX_MODE, {COMPLEX_RECIPROCAL});
             Set(e, COMPLEX_COUNT, {2});
             Set(e, COMPLEX_ADDRESS, {1});
             Set(e, COMPLEX_TEX_ROT, {0.1f});
         },
         0x1a07a10f7ab444fcull},
        {"complex julia, clamped", EFFECT_TYPE_COMPLEX,
         [this](int e) {
             Set(e, COMPLEX_STRENGTH, {0.9f});
             Set(e, COMPLEX_MODE, {COMPLEX_JULIA});
             Set(e, COMPLEX_ADDRESS, {2});
             Set(e, COMPLEX_RESOLUTION, {1});
         },
         0xd23ddbecf26b70aaull},
        {"glass defaults (the picture itself)", EFFECT_TYPE_GLASS_GRAIN, [](int) {}, 0xf8e87cc94cba9aa4ull},
        {"glass heavy", EFFECT_TYPE_GLASS_GRAIN,
         [this](int e) {
             Set(e, GLASS_STRENGTH, {1});
             Set(e, GLASS_RESOLUTION, {1});
             Set(e, GLASS_GRAIN_AMP, {1, 1});
             Set(e, GLASS_SEED, {0.3f});
         },
         0xb37d1715eac158e5ull},
        {"glass zoomed, shifted", EFFECT_TYPE_GLASS_GRAIN,
         [this](int e) {
             Set(e, GLASS_STRENGTH, {0.7f});
             Set(e, GLASS_ZOOM, {0.3f});
             Set(e, GLASS_RESOLUTION, {0.6f});
             Set(e, GLASS_GRID_POS, {0.37f, 0.61f});
             Set(e, GLASS_GRAIN_AMP, {2, 0.5f});
             Set(e, GLASS_SEED, {0.9f});
         },
         0x0100099af5136ab3ull},
        {"swirl heavy", EFFECT_TYPE_SWIRL,
         [this](int e) {
             Set(e, SWIRL_STRENGTH, {1});
             Set(e, SWIRL_RESOLUTION, {1});
             Set(e, SWIRL_SIN_AMP, {0.5f, 0.5f});
             Set(e, SWIRL_MODE, {1});
         },
         0x44e5ca78581fbf4full},
        {"swirl turned, coarse", EFFECT_TYPE_SWIRL,
         [this](int e) {
             Set(e, SWIRL_STRENGTH, {0.7f});
             Set(e, SWIRL_RESOLUTION, {0.3f});
             Set(e, SWIRL_CENTRE, {0.2f, -0.1f});
             Set(e, SWIRL_ROT_POS, {0.1f});
             Set(e, SWIRL_SIN_AMP, {0.3f, 0.2f});
         },
         0x9aadd7d75c80541cull},
        {"wave band, windowed", EFFECT_TYPE_WAVE_BAND,
         [this](int e) {
             Set(e, WAVE_AMPLITUDE, {1, 1});
             Set(e, WAVE_OMEGA, {0.5f, 0.5f});
             Set(e, WAVE_MODE, {3});
             Set(e, WAVE_RESOLUTION, {1});
         },
         0x1ddb4af4313f80a5ull},
    };
    for (const Case& c : cases) {
        // Both runs are held to the same checksum, so a frame that depends on how the drawing is
        // divided among threads fails here.
        for (int threads : {1, 4}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(threads);
            D3DSetRasterOptions({threads, true});
            // A new instance for each run, so nothing the one-thread run stored in the effect
            // reaches the four-thread run.
            const int e = Instance(c.type, src, dst);
            c.set(e);
            // Wipes the frame of the run before. Without this, a four-thread run that drew nothing
            // would still find the right picture left by the one-thread run and pass; texels an
            // effect leaves alone also get a fixed colour.
            Fill(dst, [](int, int) { return 0x123456u; });
            // Starts each render from the default state, so that a state left over from an earlier
            // case cannot change the frame.
            g_stateNext = g_stateDefault;
            ASSERT_TRUE(Render(e));
            const uint64_t sum = Checksum(Read(dst));
            EXPECT_EQ(sum, c.checksum);
            EffectDelete(e);
        }
    }
    // The raster options outlast the loop, so they are put back for the tests that run after this
    // one.
    D3DSetRasterOptions({});
}

}  // namespace
