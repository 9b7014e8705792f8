// The second panel skin, "amber.gui.bmp": the same atlas layout as the default skin in warm
// colours, so the system panel's skin selector has a choice.
#include <cmath>
#include <utility>

#include "assets/asset_writer.h"
#include "assets/raster.h"
#include "gui/skin.h"

namespace {

// Texel bounds, with x1 and y1 just outside the area.
struct Box {
    int x0, y0, x1, y1;
};
Box Of(const GuiSkinRegion& r) {
    // Rounding matters here: a product such as 31.9999 would be cut to 31 by a plain cast.
    const auto t = [](float f) { return int(std::lround(f * skin::ATLAS_SIZE)); };
    return {t(r.u1), t(r.v1), t(r.u2), t(r.v2)};
}

// Paints in layers, each over the last: the fill, a dark outline on the edge, then the bevel one
// texel further in.
void Face(Picture& p, const GuiSkinRegion& r, Rgb face, Rgb light, Rgb shadow) {
    const Box b = Of(r);
    const Rgb outer{40, 16, 0};
    p.FillRect(b.x0, b.y0, b.x1, b.y1, face);
    p.Frame(b.x0, b.y0, b.x1, b.y1, outer, outer);
    p.Frame(b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, light, shadow);
}

Picture AmberSkin() {
    Picture p(skin::ATLAS_SIZE, skin::ATLAS_SIZE);
    Face(p, skin::FADER_KNOB, {255, 214, 120}, {255, 244, 200}, {170, 110, 20});
    Face(p, skin::FADER_BACKGROUND, {150, 84, 20}, {210, 140, 60}, {90, 44, 8});
    Face(p, skin::FADER_TICK, {255, 230, 170}, {255, 240, 210}, {200, 160, 90});
    Face(p, skin::BUTTON_FRAME, {232, 168, 72}, {255, 220, 150}, {150, 90, 20});
    Face(p, skin::BAR_MARKER, {255, 120, 40}, {255, 190, 120}, {170, 60, 10});
    Face(p, skin::BAR_BACKGROUND, {60, 26, 6}, {110, 56, 20}, {36, 14, 2});
    Face(p, skin::PAD_FRAME, {236, 186, 110}, {255, 226, 170}, {160, 110, 40});
    Face(p, skin::LIST_UP_ARROW, {70, 34, 8}, {120, 66, 24}, {40, 18, 4});
    Face(p, skin::LIST_DOWN_ARROW, {70, 34, 8}, {120, 66, 24}, {40, 18, 4});
    // Arrows on the list rows.
    for (const auto& [region, up] : {std::pair{skin::LIST_UP_ARROW, true}, std::pair{skin::LIST_DOWN_ARROW, false}}) {
        const Box r = Of(region);
        const int mid = (r.x0 + r.x1) / 2;
        for (int i = 0; i < 8; ++i) {
            // Row i is 2 + 2i texels wide, from 2 at the tip to 16 at the base; the down arrow is
            // mirrored from the bottom edge.
            const int y = up ? r.y0 + 4 + i : r.y1 - 5 - i;
            p.FillRect(mid - 1 - i, y, mid + 1 + i, y + 1, {255, 228, 170});
        }
    }
    // The trackball dot: an orange disc.
    const Box d = Of(skin::TRACKBALL_DOT);
    // Texel centres are whole numbers, hence the half: a box from 0 to 16 has centre 7.5 and
    // radius 7.5.
    const double cx = (d.x0 + d.x1) / 2.0 - 0.5, cy = (d.y0 + d.y1) / 2.0 - 0.5, radius = (d.x1 - d.x0) / 2.0 - 0.5;
    // The blend weight falls from 1 at the centre to 0 at the rim; texels outside the disc are
    // left untouched.
    for (int y = d.y0; y < d.y1; ++y)
        for (int x = d.x0; x < d.x1; ++x)
            if (const double r = std::hypot(x - cx, y - cy); r <= radius)
                p.at(x, y) = Mix({160, 60, 0}, {255, 220, 160}, 1.0 - r / radius);
    // The pointer: a filled triangle with its tip at the top-left texel.
    const Box ptr = Of(skin::POINTER);
    // The slanted edge moves three texels right for every four rows, so row 4 covers x 0 to 3. The
    // first and last texel of a row take the outline colour; in rows 0 and 1 they are the same
    // texel.
    for (int y = 0; y < ptr.y1 - ptr.y0; ++y)
        for (int x = 0; x <= y * 3 / 4 && x < ptr.x1 - ptr.x0; ++x)
            p.at(ptr.x0 + x, ptr.y0 + y) = x == 0 || x == y * 3 / 4 ? Rgb{120, 50, 0} : Rgb{255, 200, 90};
    return p;
}

}  // namespace

bool AssetsWriteAmberSkin(AssetWriter& w) { return w.File("PROG/amber.gui.bmp", BmpEncode(AmberSkin())); }
