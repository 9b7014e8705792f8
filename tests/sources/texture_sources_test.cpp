// Texture sources on the started module: ids per line, the crop window and its aspect, what
// is uploaded when, the playlist edits and the page's rows and buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/avi.h"
#include "device/blits.h"
#include "runtime/files.h"
#include "gui/controls.h"
#include "gui/sources_panel.h"
#include "engine/editor_modes.h"
#include "engine/texture_sources.h"
#include "runtime/errors.h"
#include "tests/gui/recording_backend.h"
#include "tests/images/image_fixtures.h"
#include "tests/render/render_fixture.h"

namespace {

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

class Sources : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Start();
        g_frameDt = 0;
        for (int p = 0; p < SOURCE_PLAYLISTS; ++p) Playlist(p, {});
    }
    void TearDown() override {
        SourcePlaylistsFree();
        RenderTest::TearDown();
    }
    // A 24-bit TGA, top row first, with the four quadrants in the given colours (TL, TR,
    // BL, BR).
    std::string Quadrants(const std::string& name, int w, int h, const uint32_t (&c)[4]) {
        Bytes b = TgaHeader(2, w, h, 24, true);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = c[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
                b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v >> 16));
            }
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        return WinPath(name);
    }
    std::string Picture(const std::string& name, uint32_t colour) {
        return Quadrants(name, 8, 8, {colour, colour, colour, colour});
    }
    std::string Clip() {
        std::filesystem::copy_file(ZENTROVA_PLAYER_DIR "/DATAS/clip.avi", Path("clip.avi"));
        return WinPath("clip.avi");
    }
    // Playlist p := paths, every slot of it back on its own position.
    static void Playlist(int p, const std::vector<std::string>& paths) {
        SourceListFree(p);
        for (size_t i = 0; i < paths.size(); ++i) SourceListAddItem(p, int(i), paths[i].c_str());
        for (int s = g_sourceRanges[p].first; s < g_sourceRanges[p].end; ++s) SourceSlotInit(p, s);
        g_sourceSelection[p] = 0;
    }
    static void Set(ParamRecord& r, float a, float b = 0) { r.base[0] = a, r.base[1] = b; }
    uint32_t At(int slot, float u, float v) {
        const int id = g_slotTextures[slot];
        return Pixel(id, int(u * (g_tex[id].width - 1)), int(v * (g_tex[id].height - 1)));
    }
    static bool Near(uint32_t a, uint32_t b) {
        return std::abs(Red(a) - Red(b)) < 24 && std::abs(Green(a) - Green(b)) < 24 && std::abs(Blue(a) - Blue(b)) < 24;
    }
    int LogLines(const std::string& text) {
        std::ifstream in(Path("errorlog.txt"));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(Sources, IdsNameTheSlotsOfTheLineBeingRendered) {
    struct Case {
        int line, id, slot;
    };
    const Case cases[] = {{0, 1, 0}, {0, 4, 3}, {0, 5, 4}, {0, 7, 6}, {0, 10, 9}, {2, 1, 0}, {2, 7, 6},
                          {1, 1, 6}, {1, 4, 9}, {1, 5, 4}, {1, 6, 5}, {1, 7, 0}, {1, 10, 3}};
    for (const Case& c : cases) {
        g_renderLine = c.line;
        EXPECT_EQ(SourceResolve(c.id, -7), g_slotTextures[c.slot]) << "line " << c.line << " id " << c.id;
    }
    for (int line = 0; line < 3; ++line) {
        g_renderLine = line;
        EXPECT_EQ(SourceResolve(0, -7), -7);
        EXPECT_EQ(SourceResolve(11, -7), g_rememberTargets[2 * line]);
        EXPECT_EQ(SourceResolve(12, -7), g_rememberTargets[2 * line + 1]);
        for (int id = 13; id <= 16; ++id) EXPECT_EQ(SourceResolve(id, -7), g_poolTable[id - 13]);
        for (int id : {-1, 17, 1000, INT32_MIN}) EXPECT_EQ(SourceResolve(id, -7), -7) << id;
    }
    g_renderLine = 7;  // a line past the table reads the remember targets of LINE 1
    EXPECT_EQ(SourceResolve(11, -7), g_rememberTargets[0]);
    g_renderLine = 0;
}

TEST_F(Sources, TheCropWindowAndItsAspect) {
    Playlist(0, {Quadrants("q.tga", 8, 4, {RED, GREEN, BLUE, WHITE})});
    struct Case {
        float cx, cy, zx, zy, stretch;
        uint32_t topLeft, bottomRight;
        float aspect;
    };
    const Case cases[] = {
        {0, 0, 1, 1, 0, RED, WHITE, 0.5f},            // the whole picture, H / W
        {0, 0, 1, 1, 1, RED, WHITE, 0.75f},           // stretch 1: x 1.5
        {1, 1, 0.5f, 0.5f, 0, WHITE, WHITE, 0.5f},    // the bottom-right quarter
        {-1, -1, 0.5f, 0.5f, 0, RED, RED, 0.5f},      // the top-left quarter
        {1, -1, 0.5f, 0.5f, 0, GREEN, GREEN, 0.5f},   // the top-right quarter
        {-5, 9, 0.5f, 0.5f, 0, BLUE, BLUE, 0.5f},     // centres past the edges act as the edges
        {0, 0, 3, 2, 0, RED, WHITE, 0.5f},            // sizes above 1 act as 1
        {0, 0, 0.5f, 1, 0, RED, WHITE, 1.0f},         // half as wide: twice the aspect
    };
    for (const Case& c : cases) {
        SourceSlot& s = g_sourceSlots[0];
        Set(s.cropCentre, c.cx, c.cy), Set(s.cropSize, c.zx, c.zy), Set(s.stretch, c.stretch);
        ASSERT_TRUE(SourceFrame());
        const auto where = ::testing::Message() << "centre " << c.cx << "," << c.cy << " size " << c.zx << "," << c.zy;
        EXPECT_TRUE(Near(At(0, 0.02f, 0.02f), c.topLeft)) << where << std::hex << " " << At(0, 0.02f, 0.02f);
        EXPECT_TRUE(Near(At(0, 0.98f, 0.98f), c.bottomRight)) << where << std::hex << " " << At(0, 0.98f, 0.98f);
        EXPECT_NEAR(g_tex[g_slotTextures[0]].aspect, c.aspect, 1e-4) << where;
    }
    // A width of 0 draws a zero-wide window and divides the aspect by 0.001, not by 0; a
    // size that is not a number counts as 0.
    Set(g_sourceSlots[0].cropSize, 0, 1);
    ASSERT_TRUE(SourceFrame());
    EXPECT_NEAR(g_tex[g_slotTextures[0]].aspect, 0.5f * 0.5f / 0.001f, 0.01f);
    Set(g_sourceSlots[0].cropSize, NAN, 1);
    Set(g_sourceSlots[0].stretch, INFINITY);
    ASSERT_TRUE(SourceFrame());
    EXPECT_TRUE(std::isfinite(g_tex[g_slotTextures[0]].aspect));
}

TEST_F(Sources, AStillIsUploadedOnceAClipEveryFrame) {
    Playlist(0, {Picture("a.tga", RED), Clip()});
    Set(g_sourceSlots[1].playSpeed, 0);  // slot 1 shows the clip, held at one position
    ASSERT_TRUE(SourceFrame());
    EXPECT_TRUE(Near(At(0, 0.5f, 0.5f), RED));
    EXPECT_EQ(g_sourceSlots[1].isAvi, 1);
    EXPECT_NE(g_aviClips[1].file, nullptr);
    // Paint over both: the still is not uploaded again while nothing changes; the clip slot
    // is refreshed every frame (a paused clip does not decode again).
    TexFill(g_slotTextures[0], 0);
    g_frameDt = 0.1f;
    Set(g_sourceSlots[1].playSpeed, 1);
    const float before = g_sourceSlots[1].playPos.base[0];
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(SourceFrame());
    EXPECT_EQ(At(0, 0.5f, 0.5f), 0u);
    EXPECT_NEAR(g_sourceSlots[1].playPos.base[0], before + 3 * 0.1f / g_aviClips[1].duration, 1e-4);
    // Any change of crop, zoom, stretch or selection uploads the still again.
    Set(g_sourceSlots[0].stretch, 0.25f);
    ASSERT_TRUE(SourceFrame());
    EXPECT_TRUE(Near(At(0, 0.5f, 0.5f), RED));
}

TEST_F(Sources, AClipIsDrawnUprightAndItsCropWindowFollowsThePicture) {
    Playlist(0, {Clip()});
    SourceSlot& s = g_sourceSlots[0];
    Set(s.playSpeed, 0);
    Set(s.playPos, 0.99f);  // near the end: the progress bar along the bottom is full
    ASSERT_TRUE(SourceFrame());
    const auto isBar = [](uint32_t c) { return Red(c) > 180 && Green(c) < 110 && Blue(c) < 110; };
    EXPECT_TRUE(isBar(At(0, 0.1f, 0.99f)));
    EXPECT_FALSE(isBar(At(0, 0.1f, 0.01f)));
    // The bottom fifth of the picture: the bar fills the lower part of the texture.
    Set(s.cropCentre, 0, 1), Set(s.cropSize, 1, 0.2f);
    ASSERT_TRUE(SourceFrame());  // the paused frame is drawn again for the new window
    EXPECT_TRUE(isBar(At(0, 0.1f, 0.95f)));
    EXPECT_FALSE(isBar(At(0, 0.1f, 0.05f)));
}

TEST_F(Sources, SelectorsPickByRemainderAndEmptyPlaylistsSelectNothing) {
    EXPECT_EQ(SourcePositionOf(5.9f, 4), 1);
    EXPECT_EQ(SourcePositionOf(-1.2f, 4), 3);
    EXPECT_EQ(SourcePositionOf(NAN, 4), 0);
    EXPECT_EQ(SourcePositionOf(1e30f, 4), SourcePositionOf(float(INT32_MAX), 4));
    EXPECT_EQ(SourcePositionOf(3, 0), -1);
    // An empty playlist refreshes nothing and keeps the slot's picture.
    TexFill(g_slotTextures[4], 0x123456);
    EXPECT_TRUE(SourceFrame());
    EXPECT_TRUE(SourceSlotRefresh(2 * 65536 + 4));
    EXPECT_EQ(At(4, 0.5f, 0.5f), 0x123456u);
    // "INS" on it places the file at position 0, which every slot of it then shows.
    StrCopy(g_sourceBrowserPath, Picture("g.tga", GREEN).c_str(), sizeof g_sourceBrowserPath);
    g_sourceSelection[2] = 5;
    ASSERT_TRUE(SourceListInsert(2));
    EXPECT_EQ(g_sourceCount[2], 1);
    EXPECT_EQ(g_sourceOrder[2][0], 0);
    EXPECT_EQ(g_sourceSelection[2], 0);
    ASSERT_TRUE(SourceFrame());
    EXPECT_TRUE(Near(At(4, 0.5f, 0.5f), GREEN));
    EXPECT_TRUE(Near(At(5, 0.5f, 0.5f), GREEN));
}

TEST_F(Sources, InsertAndDeleteKeepSlotsOnTheirItems) {
    const std::string a = Picture("a.tga", RED), b = Picture("b.tga", GREEN), c = Picture("c.tga", BLUE);
    Playlist(0, {a, b, c});
    // Slot 0 shows position 0, slot 1 position 2 (c).
    Set(g_sourceSlots[1].selector, 2);
    ASSERT_TRUE(SourceFrame());
    const auto shown = [](int slot) {
        const SourceItem* item = SourceItemAt(0, SourcePositionOf(g_sourceSlots[slot].selector.base[0], g_sourceCount[0]));
        return item ? std::string(item->path) : std::string();
    };
    // Insert after position 0: c moves to position 3 and slot 1 follows it.
    StrCopy(g_sourceBrowserPath, Picture("n.tga", WHITE).c_str(), sizeof g_sourceBrowserPath);
    g_sourceSelection[0] = 0;
    ASSERT_TRUE(SourceListInsert(0));
    EXPECT_EQ(g_sourceCount[0], 4);
    EXPECT_EQ(g_sourceSelection[0], 1);
    EXPECT_EQ(g_sourceSlots[0].selector.range, 3);
    EXPECT_EQ(g_sourceSlots[1].selector.base[0], 3.0f);
    EXPECT_EQ(shown(0), a);
    EXPECT_EQ(shown(1), c);
    // Delete the new item: slot 1 goes back to position 2, still on c.
    ASSERT_TRUE(SourceListDelete(0));
    EXPECT_EQ(g_sourceCount[0], 3);
    EXPECT_EQ(g_sourceSelection[0], 0);
    EXPECT_EQ(g_sourceSlots[1].selector.base[0], 2.0f);
    EXPECT_EQ(shown(1), c);
    ASSERT_TRUE(SourceFrame());
    EXPECT_TRUE(Near(At(1, 0.5f, 0.5f), BLUE));
    // "DEL" stops at one item, "INS" at 64.
    Playlist(0, {a});
    EXPECT_TRUE(SourceListDelete(0));
    EXPECT_EQ(g_sourceCount[0], 1);
    std::vector<std::string> many(SOURCE_ITEMS_MAX, a);
    Playlist(0, many);
    EXPECT_TRUE(SourceListInsert(0));
    EXPECT_EQ(g_sourceCount[0], SOURCE_ITEMS_MAX);
    // Positions and paths that do not fit are refused or cut.
    SourceListAddItem(0, SOURCE_ITEMS_MAX, a.c_str());
    SourceListAddItem(0, -1, a.c_str());
    EXPECT_EQ(g_sourceCount[0], SOURCE_ITEMS_MAX);
    Playlist(0, {std::string(1000, 'x')});
    EXPECT_EQ(std::strlen(g_sourceItems[0][0].path), size_t(SOURCE_PATH_SIZE - 1));
}

TEST_F(Sources, ChangeReplacesTheSelectedItemInThePlaceOfItsSlots) {
    Playlist(0, {Picture("a.tga", RED), Picture("b.tga", GREEN)});
    ASSERT_TRUE(SourceFrame());
    StrCopy(g_sourceBrowserPath, Clip().c_str(), sizeof g_sourceBrowserPath);
    g_sourceSelection[0] = 0;
    EXPECT_TRUE(SourceListChange(0));
    EXPECT_EQ(g_sourceItems[0][0].isAvi, 1);
    EXPECT_EQ(g_sourceSlots[0].isAvi, 1);  // slot 0 showed position 0 and plays the clip now
    EXPECT_EQ(g_sourceSlots[1].isAvi, 0);
    EXPECT_FALSE(Near(At(0, 0.5f, 0.5f), RED));
}

TEST_F(Sources, ClipsAndStillsByTheirExtension) {
    struct Case {
        const char* name;
        bool clip;
    };
    const Case cases[] = {{"C:\\x\\a.Avi", true}, {"a.AVI", true},       {"a.avi.jpg", false},
                          {"a.mp4", true},        {"folder.avi\\a.jpg", false}, {"avi", false},
                          {"a.webm", true},       {"a.aviX", false},     {"", false}};
    for (const Case& c : cases) EXPECT_EQ(SourceIsClipName(c.name), c.clip) << c.name;
    SourceItem item = {};
    StrCopy(item.path, "x\\missing.Avi", sizeof item.path);
    EXPECT_TRUE(SourceItemLoad(&item));
    EXPECT_EQ(item.isAvi, 1);
    EXPECT_EQ(item.used, 1);
    SourceItem still = {};
    StrCopy(still.path, Picture("p.avi.tga", RED).c_str(), sizeof still.path);
    EXPECT_TRUE(SourceItemLoad(&still));
    EXPECT_EQ(still.isAvi, 0);
    EXPECT_EQ(still.width, 8);
    MemFree(&still.pixels);
}

TEST_F(Sources, ABadItemKeepsThePictureAndIsLoggedOnce) {
    WriteFile("damaged.jpg", "not a picture at all");
    WriteFile("damaged.avi", "RIFF....AVI nothing");
    Playlist(0, {WinPath("missing.tga"), WinPath("damaged.jpg"), WinPath("damaged.avi")});
    for (int s = 0; s < 3; ++s) TexFill(g_slotTextures[s], 0x00FF00);
    for (int i = 0; i < 5; ++i) {
        SourceFrame();
        for (int s = 0; s < 3; ++s) g_sourceSlots[s].stale = 1;  // ask again every frame
    }
    for (int s = 0; s < 3; ++s) EXPECT_TRUE(Near(At(s, 0.5f, 0.5f), GREEN)) << s;
    EXPECT_EQ(LogLines("missing.tga"), 1);
    EXPECT_EQ(LogLines("damaged.jpg"), 1);
    EXPECT_EQ(LogLines("damaged.avi"), 1);
}

TEST_F(Sources, PageRowsAndButtons) {
    const float rows[SOURCE_SLOTS] = {40, 88, 136, 184, 252, 300, 368, 416, 464, 512};
    for (int s = 0; s < SOURCE_SLOTS; ++s) {
        const int label = g_sourceSlots[s].nameLabel;
        ASSERT_GE(label, 0);
        EXPECT_EQ(g_guiLabels[label].y1, rows[s]) << s;
        EXPECT_EQ(g_guiButtons[g_sourceSlots[s].prevButton].y1, rows[s]);
        EXPECT_EQ(g_guiButtons[g_sourceSlots[s].takeButton].x1, 650.0f);
    }
    for (int p = 0; p < SOURCE_PLAYLISTS; ++p)
        EXPECT_EQ(g_guiLists[g_sourcesPanel.lists[p]].y1, rows[g_sourceRanges[p].first]);

    // "-" below 0 wraps to the last item, "+" past it to 0; "<" takes the playlist's selection.
    Playlist(0, {Picture("a.tga", RED), Picture("b.tga", GREEN), Picture("c.tga", BLUE)});
    float& v = g_sourceSlots[0].selector.base[0];
    v = 0;
    SourceSlotPrev(0 * 65536 + 0);
    EXPECT_EQ(v, 2.0f);
    SourceSlotNext(0 * 65536 + 0);
    EXPECT_EQ(v, 0.0f);
    SourceSlotNext(0 * 65536 + 0);
    EXPECT_EQ(v, 1.0f);
    g_sourceSelection[0] = 2;
    SourceSlotTakeSelection(0 * 65536 + 0);
    EXPECT_EQ(v, 2.0f);
    SourceSlotPrev(1 * 65536 + 0);  // a code whose slot is not in its playlist: nothing
    EXPECT_EQ(v, 2.0f);

    // A press on a row makes its slot current; the page's groups then edit that slot.
    EXPECT_TRUE(SourcesPanelPick(100, 300));
    EXPECT_EQ(g_curSourceSlot, 5);
    EXPECT_EQ(g_guiFaders[g_sourcesPanel.params[1].faders[0]].value, &g_sourceSlots[5].cropSize.base[0]);
    EXPECT_FALSE(SourcesPanelPick(800, 40));
    EXPECT_EQ(g_curSourceSlot, 5);

    // "All2Man" unlinks the selector, "POZ" and "ZOOM" of every slot, nothing else.
    for (SourceSlot& s : g_sourceSlots)
        s.selector.sourcePipe = s.cropCentre.sourcePipe = s.cropSize.sourcePipe = 3;
    ASSERT_TRUE(SourcesAllToManual(0));
    for (const SourceSlot& s : g_sourceSlots) {
        EXPECT_EQ(s.selector.sourcePipe, -1);
        EXPECT_EQ(s.cropCentre.sourcePipe, -1);
        EXPECT_EQ(s.cropSize.sourcePipe, -1);
    }
    EXPECT_EQ(g_guiPage, 10);
}

TEST_F(Sources, ThePageDrawsEachSlotsTextureAsAThumbnail) {
    const float rows[SOURCE_SLOTS] = {40, 88, 136, 184, 252, 300, 368, 416, 464, 512};
    RecordingBackend rec;
    ASSERT_TRUE(PanelSources(PANEL_MODE_DRAW));
    for (int s = 0; s < SOURCE_SLOTS; ++s) {
        int found = 0;
        for (const GuiQuad& q : rec.quads)
            if (q.texture == g_slotTextures[s] && q.x1 == 0 && q.x2 == 64 && q.y1 == rows[s] && q.y2 == rows[s] + 48 &&
                q.u1 == 0 && q.v2 == 1)
                ++found;
        EXPECT_EQ(found, 1) << s;
    }
    bool preview = false;
    for (const GuiQuad& q : rec.quads) preview |= q.texture == g_texBlank && q.x1 == 900 && q.y2 == 760;
    EXPECT_TRUE(preview);
    rec.FailFromNow();
    EXPECT_FALSE(PanelSources(PANEL_MODE_DRAW));
}

}  // namespace
