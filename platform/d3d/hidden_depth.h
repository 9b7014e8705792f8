// Pixels hidden behind what the depth buffer holds, found before they are set up or shaded:
// a row's stored depths against a threshold, and whole triangles of a batch tested from
// their vertices before their set-up (where meshes overlap, most of the hidden ones are).
// Only LESS and LESSEQUAL are ever skipped; every other depth function draws as it is, and so
// does everything drawn without the fast paths.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/raster.h"

namespace d3dsoft {

// Whether no depth of pixels [x0, x1) of a row of BYTES-byte depths exceeds t. Whole
// registers may be read up to pixel `width` of the row (the depth buffer is at least as wide
// as the target).
template <int BYTES>
D3D_INLINE bool DepthNoneAbove(const uint8_t* zrow, int x0, int x1, uint32_t t, int width) {
#if D3D_HAVE_SSE2
    // Lanes outside the pixels are zero, above nothing.
    constexpr int LANES = 16 / BYTES;
    const int n = x1 - x0;
    if (width >= LANES) {
        const __m128i bias = BYTES == 2 ? _mm_set1_epi16(static_cast<short>(0x8000)) : _mm_set1_epi32(INT32_MIN);
        const __m128i tv = _mm_xor_si128(
            BYTES == 2 ? _mm_set1_epi16(static_cast<short>(t)) : _mm_set1_epi32(static_cast<int>(t)), bias);
        auto above = [&](__m128i v) D3D_INLINE_LAMBDA {
            v = _mm_xor_si128(v, bias);
            return BYTES == 2 ? _mm_cmpgt_epi16(v, tv) : _mm_cmpgt_epi32(v, tv);
        };
        auto load = [&](int x) D3D_INLINE_LAMBDA {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(zrow + static_cast<ptrdiff_t>(x) * BYTES));
        };
        // Lane i's index, to keep the lanes of a short run.
        const __m128i index = BYTES == 2 ? _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7) : _mm_setr_epi32(0, 1, 2, 3);
        auto lanesBelow = [&](int m) D3D_INLINE_LAMBDA {  // all ones in lanes 0..m-1
            return BYTES == 2 ? _mm_cmplt_epi16(index, _mm_set1_epi16(static_cast<short>(m)))
                              : _mm_cmplt_epi32(index, _mm_set1_epi32(m));
        };
        __m128i any;
        if (n >= LANES) {
            // From the start (a visible run most often shows it there), the last LANES pixels last.
            for (int x = x0; x < x1 - LANES; x += LANES)
                if (_mm_movemask_epi8(above(load(x))) != 0) return false;
            any = above(load(x1 - LANES));
        } else if (x0 + LANES <= width) {
            any = _mm_and_si128(above(load(x0)), lanesBelow(n));
        } else {  // near the row's end: the row's last LANES pixels
            const int base = width - LANES;
            any = _mm_andnot_si128(lanesBelow(x0 - base), _mm_and_si128(above(load(base)), lanesBelow(x1 - base)));
        }
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    for (int x = x0; x < x1; ++x)
        if (LoadRaw<BYTES == 2 ? PixelFormat::Z16 : PixelFormat::Z32>(zrow, x) > t) return false;
    return true;
}

// Triangles of a batch whose every pixel would fail the depth test, found from the x, y and
// z of their vertices and the rectangle of pixels their bounds hold, before set-up.
//
// Set-up makes the depth plane from the vertices as they are, and covers the pixel centres
// of the triangle with its corners rounded to 1/256 pixel: a covered centre lies within
// sqrt(2)/512 of the triangle, where the plane stays above the least vertex depth less
// |gradient| sqrt(2)/512. The gradient is at most the depth range over the least height
// of the triangle, (twice its area) / (its longest side), and the longest side at most the
// width plus the height of its corners: the least depth less range x (width + height) /
// (256 x twice the area) is below every covered centre's depth. The pixel loops' fixed-point
// depths (start truncated, step truncated towards zero) stay within one unit of 2^-32 below
// the plane; a margin of 2^-30 keeps the rounding of the plane's own arithmetic too. Where no
// stored depth of the rectangle is above that bound (at or above it, for LESSEQUAL), no pixel
// of the triangle passes, and nothing of it would be drawn or written.
//
// The rectangle is tested block by block (8 rows of the band by 32 columns): a block whose
// greatest stored depth is at or below the threshold is hidden whole; only the pixels of the
// others are read. A block's greatest depth is read from the buffer when first asked for,
// and again after a triangle drawn over it may have lowered it: the band's rows are written
// by its own thread only, and under LESS or LESSEQUAL only ever nearer, so a block's known
// greatest depth is never below what the block holds.
class HiddenTriangles {
public:
    // For drawing rows [ya, yb] of the target.
    HiddenTriangles(const DrawCtx& ctx, int ya, int yb)
        : on_(ctx.fastPaths && ctx.zTest && ctx.zbits &&
              (ctx.zFormat == PixelFormat::Z16 || ctx.zFormat == PixelFormat::Z32) &&
              (ctx.zFunc == D3DCMP_LESS || ctx.zFunc == D3DCMP_LESSEQUAL)),
          lessEqual_(ctx.zFunc == D3DCMP_LESSEQUAL),
          z16_(ctx.zFormat == PixelFormat::Z16),
          zWrite_(ctx.zWrite),
          zbits_(ctx.zbits),
          zPitch_(ctx.zPitch),
          width_(ctx.targetWidth),
          rowFirst_(std::max(ya, ctx.vy0)),
          rowLast_(std::min(yb, ctx.vy1 - 1)) {
        if (!on_ || rowFirst_ > rowLast_ || width_ <= 0) {
            on_ = false;
            return;
        }
        blockCols_ = (width_ + BLOCK_COLS - 1) / BLOCK_COLS;
        const size_t blocks = static_cast<size_t>((rowLast_ - rowFirst_) / BLOCK_ROWS + 1) * blockCols_;
        Blocks& b = ThreadBlocks();
        if (b.greatest.size() < blocks) b.greatest.resize(blocks), b.known.resize(blocks);
        std::memset(b.known.data(), 0, blocks);
        greatest_ = b.greatest.data(), known_ = b.known.data();
    }

    // A triangle was drawn over pixels [x0, x1] x [y0, y1] (rows of the band): the blocks
    // there are read again when next asked for.
    D3D_INLINE void Drew(int x0, int x1, int y0, int y1) {
        if (!on_ || !zWrite_ || 8 * found_ < tested_) return;  // stale blocks only cost a closer look
        y0 = std::max(y0, rowFirst_), y1 = std::min(y1, rowLast_);
        if (y0 > y1 || x0 > x1) return;
        for (int br = (y0 - rowFirst_) / BLOCK_ROWS; br <= (y1 - rowFirst_) / BLOCK_ROWS; ++br)
            for (int bc = x0 / BLOCK_COLS; bc <= x1 / BLOCK_COLS; ++bc) known_[br * blockCols_ + bc] = 0;
    }

    // Whether the next triangle is worth testing: where few of the triangles tested lately
    // were hidden (a mesh in front of everything), one in eight is.
    D3D_INLINE bool Worth() { return on_ && (8 * found_ >= tested_ || (++skipped_ & 7) == 0); }

    // Vertices a, b, c (each x, y, z floats at its start); pixels [x0, x1] x [y0, y1] hold
    // every pixel of the triangle that is drawn.
    D3D_INLINE bool Hidden(const uint8_t* a, const uint8_t* b, const uint8_t* c, int x0, int x1, int y0, int y1) {
        if (y0 > y1 || x0 > x1) return false;
        // A large rectangle is seldom all hidden, and its set-up is a small share of its cost.
        if (static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) > MAX_PIXELS) return false;
        const bool hidden = Behind(a, b, c, x0, x1, y0, y1);
        found_ += hidden;
        if (++tested_ == 64) tested_ /= 2, found_ /= 2;
        return hidden;
    }

private:
    static constexpr int64_t MAX_PIXELS = 4096;
    static constexpr int BLOCK_ROWS = 8, BLOCK_COLS = 32;
    struct Blocks {
        std::vector<uint32_t> greatest;
        std::vector<uint8_t> known;
    };
    static Blocks& ThreadBlocks() {
        static thread_local Blocks blocks;
        return blocks;
    }

    D3D_INLINE bool Behind(const uint8_t* a, const uint8_t* b, const uint8_t* c, int x0, int x1, int y0,
                           int y1) const {
        // First the middle row (a triangle that shows shows most often there) against the
        // nearest corner's depth: a stored depth above that is above the bound too. A corner
        // whose depth is not finite is not drawn at all.
        float za, zb, zc;
        std::memcpy(&za, a + 8, 4), std::memcpy(&zb, b + 8, 4), std::memcpy(&zc, c + 8, 4);
        const float nearest = std::min(std::min(za, zb), zc);
        if (!(nearest > 0)) return false;
        const int64_t t0 = Threshold(std::min(nearest, 1.0f));
        const int mid = y0 + (y1 - y0) / 2;
        if (t0 < 0 || !RowHidden(mid, x0, x1, static_cast<uint32_t>(t0))) return false;
        float va[2], vb[2], vc[2];
        std::memcpy(va, a, sizeof va), std::memcpy(vb, b, sizeof vb), std::memcpy(vc, c, sizeof vc);
        // As set-up clamps them.
        auto depth = [](float z) { return std::min(1.0, std::max(0.0, static_cast<double>(z))); };
        double least = depth(nearest);
        const double range = std::max({depth(za), depth(zb), depth(zc)}) - least;
        if (range > 0) {
            const double ax = va[0], ay = va[1], bx = vb[0], by = vb[1], cx = vc[0], cy = vc[1];
            const double twiceArea = std::fabs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
            const double extent = (std::max({ax, bx, cx}) - std::min({ax, bx, cx})) +
                                  (std::max({ay, by, cy}) - std::min({ay, by, cy}));
            if (!(twiceArea > 0)) return false;  // also not finite
            least -= range * extent / (256.0 * twiceArea);
        }
        least -= 1.0 / (1 << 30);
        if (!(least > 0)) return false;  // also not a number
        const int64_t threshold = Threshold(least);
        if (threshold < 0) return false;
        const uint32_t t = static_cast<uint32_t>(threshold);
        for (int br = (y0 - rowFirst_) / BLOCK_ROWS; br <= (y1 - rowFirst_) / BLOCK_ROWS; ++br) {
            const int top = rowFirst_ + br * BLOCK_ROWS;
            const int ry0 = std::max(y0, top), ry1 = std::min(y1, top + BLOCK_ROWS - 1);
            for (int bc = x0 / BLOCK_COLS; bc <= x1 / BLOCK_COLS; ++bc) {
                const int k = br * blockCols_ + bc;
                if (!known_[k]) greatest_[k] = BlockGreatest(top, bc), known_[k] = 1;
                if (greatest_[k] <= t) continue;
                const int rx0 = std::max(x0, bc * BLOCK_COLS), rx1 = std::min(x1, bc * BLOCK_COLS + BLOCK_COLS - 1);
                for (int y = ry0; y <= ry1; ++y)
                    if (!RowHidden(y, rx0, rx1, t)) return false;
            }
        }
        return true;
    }

    // The greatest stored depth of the block of rows from `top` (within the band) and
    // column block bc.
    uint32_t BlockGreatest(int top, int bc) const {
        const int bottom = std::min(top + BLOCK_ROWS - 1, rowLast_);
        const int c0 = bc * BLOCK_COLS, c1 = std::min(c0 + BLOCK_COLS, width_);
        uint32_t most = 0;
#if D3D_HAVE_SSE2
        if (c1 - c0 == BLOCK_COLS) {
            // Unsigned depths biased to signed lanes, the greatest kept lane by lane.
            const int bytes = z16_ ? 2 : 4;
            const __m128i bias = z16_ ? _mm_set1_epi16(static_cast<short>(0x8000)) : _mm_set1_epi32(INT32_MIN);
            __m128i m = bias;  // the least depth, biased
            for (int y = top; y <= bottom; ++y) {
                const uint8_t* row = zbits_ + static_cast<ptrdiff_t>(y) * zPitch_ + static_cast<ptrdiff_t>(c0) * bytes;
                for (int i = 0; i < BLOCK_COLS * bytes; i += 16) {
                    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), bias);
                    if (z16_) {
                        m = _mm_max_epi16(m, v);
                    } else {
                        const __m128i more = _mm_cmpgt_epi32(v, m);
                        m = _mm_or_si128(_mm_and_si128(more, v), _mm_andnot_si128(more, m));
                    }
                }
            }
            alignas(16) uint8_t lanes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(m, bias));
            for (int i = 0; i < 16; i += bytes) {
                uint32_t v = 0;
                std::memcpy(&v, lanes + i, bytes);
                most = std::max(most, v);
            }
            return most;
        }
#endif
        for (int y = top; y <= bottom; ++y) {
            const uint8_t* row = zbits_ + static_cast<ptrdiff_t>(y) * zPitch_;
            for (int x = c0; x < c1; ++x)
                most = std::max(most, z16_ ? LoadRaw<PixelFormat::Z16>(row, x) : LoadRaw<PixelFormat::Z32>(row, x));
        }
        return most;
    }

    // The greatest stored depth that hides a pixel at depth z or farther; -1: none does.
    D3D_INLINE int64_t Threshold(double z) const {
        int64_t q = std::min<int64_t>(static_cast<int64_t>(z * 4294967296.0), INT64_C(0xFFFFFFFF));
        if (z16_) q >>= 16;
        return q - (lessEqual_ ? 1 : 0);
    }

    D3D_INLINE bool RowHidden(int y, int x0, int x1, uint32_t t) const {
        const uint8_t* zrow = zbits_ + static_cast<ptrdiff_t>(y) * zPitch_;
        return z16_ ? DepthNoneAbove<2>(zrow, x0, x1 + 1, t, width_) : DepthNoneAbove<4>(zrow, x0, x1 + 1, t, width_);
    }

    bool on_, lessEqual_, z16_, zWrite_;
    const uint8_t* zbits_;
    int zPitch_, width_;
    int rowFirst_, rowLast_;  // the band's rows
    int blockCols_ = 0;
    uint32_t* greatest_ = nullptr;  // of each block, where known_
    uint8_t* known_ = nullptr;
    int tested_ = 0, found_ = 0;  // triangles tested lately, and found hidden
    unsigned skipped_ = 0;
};

}  // namespace d3dsoft
