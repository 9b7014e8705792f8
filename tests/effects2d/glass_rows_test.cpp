// The glass look draws all its tiles with one kept quad-list call: the frames and the
// generator's state are those of drawing every tile with a call of its own, on one device
// thread and in bands.
#include "effects2d/film_looks.h"
#include "platform/crt/crt.h"
#include "platform/d3d/d3d7.h"
#include "tests/effects2d/fx_fixture.h"

namespace {

using GlassRowsTest = FxTest;

TEST_F(GlassRowsTest, RowDrawsMatchTileDraws) {
    const int src = Texture(TEXFMT_A8R8G8B8, true), dst = Texture(TEXFMT_A8R8G8B8, true);
    Fill(src, Gradient);
    const int e = Instance(EFFECT_TYPE_GLASS_GRAIN, src, dst);
    struct Case {
        float strength, zoom, resolution, gridX, gridY, ampX, ampY, seed;
    };
    const Case cases[] = {
        {0.5f, 0, 0.5f, 0, 0, 0, 0, 0},             // the defaults' shape
        {1, 0.3f, 0.5f, 0.1f, 0.2f, 1, 1, 0.3f},    // zoomed, shifted, grained
        {1, -0.2f, 1, 0.37f, 0.61f, 1, 0.5f, 0.7f},  // 128 tiles across: many tiles in bands
        {0.7f, 0.1f, 0.2f, 0, 0, 2, 2, 0.9f},       // few large tiles, strong grain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        Set(e, GLASS_STRENGTH, {c.strength});
        Set(e, GLASS_ZOOM, {c.zoom});
        Set(e, GLASS_RESOLUTION, {c.resolution});
        Set(e, GLASS_GRID_POS, {c.gridX, c.gridY});
        Set(e, GLASS_GRAIN_AMP, {c.ampX, c.ampY});
        Set(e, GLASS_SEED, {c.seed});
        auto frame = [&](bool oneByOne, int* next) {
            g_glassTilesOneByOne = oneByOne;
            Fill(dst, [](int, int) { return 0x123456u; });
            EXPECT_TRUE(Render(e));
            g_glassTilesOneByOne = false;
            *next = crt::rand();
            return Read(dst);
        };
        D3DSetRasterOptions({1, true});
        int nTiles = 0;
        const std::vector<uint32_t> tiles = frame(true, &nTiles);
        const int drawn = g_glassTilesDrawn;
        for (int threads : {1, 4, 15}) {
            SCOPED_TRACE(threads);
            D3DSetRasterOptions({threads, true});
            int nRows = 0;
            EXPECT_EQ(frame(false, &nRows), tiles);
            EXPECT_EQ(g_glassTilesDrawn, drawn);
            EXPECT_EQ(nRows, nTiles);
        }
    }
    D3DSetRasterOptions({});
    EffectDelete(e);
}

}  // namespace
