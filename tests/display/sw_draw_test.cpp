// Software drawing into a plain memory target, 16 and 32 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/sw_draw.h"
#include "runtime/app.h"

namespace {

// Checks software fills, lines and scaled copies by drawing into a byte vector and reading back
// which pixels changed. Building a Target points the drawing globals at its own zeroed bytes, so
// the newest Target receives the drawing and has to be alive while it happens. The copy tests also
// set the source globals by hand and clear the pointer once their last copy is done.
struct Target {
    int w, h, bpp;
    std::vector<uint8_t> bytes;
    Target(int w_, int h_, int bpp_) : w(w_), h(h_), bpp(bpp_), bytes(static_cast<size_t>(w_ * h_ * bpp_ / 8), 0) {
        g_swTarget = bytes.data();
        g_swTargetPitch = w * 2;  // a 32-bit target's rows are twice the pitch
        g_swClipWidth = w;
        g_swClipHeight = h;
        g_displayBpp = bpp;
        g_guiBpp = bpp;
    }
    uint32_t At(int x, int y) const {
        if (bpp == 32) {
            uint32_t v;
            memcpy(&v, &bytes[static_cast<size_t>((y * w + x) * 4)], 4);
            return v;
        }
        uint16_t v;
        memcpy(&v, &bytes[static_cast<size_t>((y * w + x) * 2)], 2);
        return v;
    }
    // Zero counts as untouched, so a case has to draw in a non-zero colour; a pixel drawn twice
    // counts once.
    int Count() const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += At(x, y) != 0;
        return n;
    }
};

}  // namespace

// End coordinates are exclusive: a fill from (1, 1) to (3, 4) covers 2 x 3 pixels. A line whose
// end lies before its start still draws one pixel. Fills and lines are cut to the clip, but an
// outline that reaches the clip height or starts at a negative x is dropped whole.
TEST(SwDraw, FillsAndLinesStayInsideTheClip) {
    struct Case {
        const char* what;
        void (*draw)();
        int pixels;
    } cases[] = {
        {"fill 2x3", [] { SwFillRect(1, 1, 3, 4, 7); }, 6},
        {"fill empty height", [] { SwFillRect(1, 2, 5, 2, 7); }, 0},
        {"fill empty width", [] { SwFillRect(5, 1, 5, 9, 7); }, 0},
        {"fill over every edge", [] { SwFillRect(-5, -5, 50, 50, 7); }, 16 * 8},
        {"fill far outside", [] { SwFillRect(100, 100, 200, 200, 7); }, 0},
        {"hline", [] { SwHLine(2, 6, 3, 7); }, 4},
        {"hline single", [] { SwHLine(6, 2, 3, 7); }, 1},
        {"hline clipped", [] { SwHLine(-10, 100, 7, 7); }, 16},
        {"hline below", [] { SwHLine(0, 10, 8, 7); }, 0},
        {"vline", [] { SwVLine(4, 1, 5, 7); }, 4},
        {"vline single", [] { SwVLine(4, 5, 1, 7); }, 1},
        {"vline clipped", [] { SwVLine(15, -3, 30, 7); }, 8},
        {"vline left of target", [] { SwVLine(-1, 0, 8, 7); }, 0},
        {"rect outline", [] { SwRect(1, 1, 5, 4, 7); }, 4 + 4 + 3 + 3 - 1},
        {"rect touching clip height", [] { SwRect(1, 1, 5, 8, 7); }, 0},
        {"rect negative", [] { SwRect(-1, 1, 5, 4, 7); }, 0},
    };
    for (int bpp : {16, 32})
        for (const Case& c : cases) {
            Target t(16, 8, bpp);
            c.draw();
            EXPECT_EQ(t.Count(), c.pixels) << c.what << " at " << bpp;
        }
    // The outline's 13 pixels are 4 each in the top and bottom rows (x 1 to 4) and 3 each in the
    // side columns (y 1 to 3), less the shared corner (1, 1).
    Target t(16, 8, 16);
    SwRect(1, 1, 5, 4, 7);
    EXPECT_EQ(t.At(5, 4), 0u);  // the far corner stays undrawn
    EXPECT_EQ(t.At(5, 3), 7u);
    EXPECT_EQ(t.At(4, 4), 7u);
}

TEST(SwDraw, ClippedScaledCopies) {
    // A 64 x 8 source of 32-bit pixels, each its own column number.
    std::vector<uint32_t> src(64 * 8);
    // The + 1 keeps column 0 from being black, which Count would miss.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) src[static_cast<size_t>(y * 64 + x)] = 0x00010101u * static_cast<uint32_t>(x + 1);
    g_swSource = reinterpret_cast<const uint8_t*>(src.data());
    g_swSourceShift = 6;
    g_swSourceWidth = 64;
    g_swSourceHeight = 8;
    g_swSourceFormat = 16;

    Target t(640, 8, 32);
    SwBlitClipped(0, 0, 64, 8, 600, 0, 64, 8, 0x00FFFFFF);  // cut to 40 target pixels of 40 source pixels
    EXPECT_EQ(t.Count(), 40 * 8);
    EXPECT_EQ(t.At(600, 0), 0x010101u);
    // Target column 639 shows source column 39, whose value is 40 = 0x28: the cut shortens the
    // copy without rescaling it.
    EXPECT_EQ(t.At(639, 7), 0x282828u);

    struct Case {
        const char* what;
        int tx, ty;
    } nothing[] = {{"x at the clip width", 640, 0}, {"negative x", -1, 0}, {"y at the clip height", 0, 8}, {"negative y", 0, -3}};
    // A start outside the clip rejects the whole copy, even at x = -1, where 63 columns would
    // still overlap the target.
    for (const Case& c : nothing) {
        Target e(640, 8, 32);
        SwBlitClipped(0, 0, 64, 8, c.tx, c.ty, 64, 8, 0x00FFFFFF);
        EXPECT_EQ(e.Count(), 0) << c.what;
    }

    Target blue(64, 8, 32);
    SwBlitScaled(0, 0, 64, 8, 0, 0, 32, 4, 0x000000FF);  // half size, blue only
    EXPECT_EQ(blue.At(0, 0), 0x01u);
    // Each target pixel steps two source columns, so pixel 1 reads column 2, which holds 3.
    EXPECT_EQ(blue.At(1, 0), 0x03u);
    EXPECT_EQ(blue.At(31, 3), 0x3Fu);
    EXPECT_EQ(blue.At(32, 0), 0u);

    Target six(64, 8, 16);  // 32-bit source into 16 bits, mask reduced to 5-6-5
    src[0] = 0x00FF8040;
    SwBlitScaled(0, 0, 1, 1, 0, 0, 1, 1, 0x00FFFFFF);
    EXPECT_EQ(six.At(0, 0), static_cast<uint32_t>(0x1F << 11 | 0x20 << 5 | 0x08));
    // The mask shrinks along with the pixel: only the five blue bits pass, and 0x40 >> 3 = 8.
    SwBlitScaled(0, 0, 1, 1, 1, 0, 1, 1, 0x000000FF);
    EXPECT_EQ(six.At(1, 0), 0x08u);

    // 5-6-5 source widened into 32 bits.
    std::vector<uint16_t> src565(64 * 8, 0xFFFF);
    g_swSource = reinterpret_cast<const uint8_t*>(src565.data());
    g_swSourceFormat = 2;
    Target wide(16, 8, 32);
    SwBlitScaled(0, 0, 4, 4, 0, 0, 4, 4, 0x00FFFFFF);
    // Widening only shifts: 31 << 3 = 0xF8 and 63 << 2 = 0xFC, so white does not come back as
    // 0xFF.
    EXPECT_EQ(wide.At(3, 3), 0x00F8FCF8u);
    // A copy reaching past the source's rows reads nothing beyond it.
    Target safe(16, 8, 16);
    SwBlitScaled(0, 6, 4, 8, 0, 0, 4, 8, 0x00FFFFFF);
    // Source rows 6 and 7 exist, so two of the eight requested rows are drawn.
    EXPECT_EQ(safe.Count(), 4 * 2);
    g_swSource = nullptr;
    g_swSourceHeight = 0;
}

TEST(SwDraw, CopyFromASourceOfUnknownSizeReadsNothing) {
    // Four pixels, and a copy that would walk 32 x 32 of them.
    std::vector<uint32_t> tiny(4, 0x00FFFFFF);
    g_swSource = reinterpret_cast<const uint8_t*>(tiny.data());
    g_swSourceFormat = 16;
    struct Case {
        const char* what;
        int shift, height;
    } cases[] = {{"height 0", 5, 0}, {"negative height", 5, -2}, {"a shift no texture has", 40, 4}};
    // The source pixels are non-zero, so even one copied pixel would show in the count.
    for (const Case& c : cases) {
        g_swSourceShift = c.shift;
        g_swSourceHeight = c.height;
        Target t(32, 32, 32);
        SwBlitScaled(0, 0, 32, 32, 0, 0, 32, 32, 0x00FFFFFF);
        EXPECT_EQ(t.Count(), 0) << c.what;
    }
    g_swSource = nullptr;
    g_swSourceShift = 0;
    g_swSourceHeight = 0;
}
