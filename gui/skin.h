// The layout of the panel skin atlas and of the font image: which part of each texture a
// sprite or a glyph samples. The pixel content is free; only these rectangles are fixed.
#pragma once

struct GuiSkinRegion {
    float u1, v1, u2, v2;
};

namespace skin {
constexpr GuiSkinRegion FADER_KNOB{0, 0, 0.0625f, 0.0625f};
constexpr GuiSkinRegion FADER_BACKGROUND{0.0625f, 0, 0.1875f, 0.0625f};
constexpr GuiSkinRegion FADER_TICK{0.1875f, 0, 0.25f, 0.0625f};
constexpr GuiSkinRegion BUTTON_FRAME{0.25f, 0, 0.375f, 0.0625f};
constexpr GuiSkinRegion POINTER{0.375f, 0, 0.421875f, 0.0625f};
constexpr GuiSkinRegion BAR_MARKER{0, 0.0625f, 0.0625f, 0.125f};
constexpr GuiSkinRegion BAR_BACKGROUND{0.0625f, 0.0625f, 0.1875f, 0.125f};
constexpr GuiSkinRegion PAD_FRAME{0.1875f, 0.0625f, 0.3125f, 0.125f};
constexpr GuiSkinRegion TRACKBALL_DOT{0.3125f, 0.0625f, 0.4375f, 0.1875f};
constexpr GuiSkinRegion LIST_UP_ARROW{0, 0.125f, 0.1875f, 0.1875f};
constexpr GuiSkinRegion LIST_DOWN_ARROW{0, 0.1875f, 0.1875f, 0.25f};

constexpr int ATLAS_SIZE = 256;                    // texels
constexpr int THUMB_W = 63, THUMB_H = 47;          // texels drawn of a 64 x 48 cell
constexpr int THUMB_CELL[4][2] = {{64, 80}, {128, 80}, {64, 128}, {128, 128}};  // texel origin

// Font: characters 32..255, 21 to a row; a cell is 24 x 40 pixels of the 512 x 512 image.
constexpr int FONT_FIRST = 32, FONT_PER_ROW = 21;
constexpr float FONT_CELL_U = 0.046875f, FONT_CELL_V = 0.078125f;
constexpr float FONT_GLYPH_U = 0.043125f, FONT_GLYPH_V = 0.071875f;
}  // namespace skin
