// Triangle set-up against a plain reference: every field of the prim a pixel loop reads
// (edges, bounds, planes, flags, filter choice, loop pick, per-prim constants) must come out
// bit for bit the same, for random triangles and the cases a shortcut could get wrong:
// vertical and horizontal edges, negative and sub-pixel coordinates, both windings, and
// triangles clipped to the guard band.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "platform/d3d/raster.h"

namespace {

using namespace d3dsoft;

// ---- The reference: every division done in full, every attribute of every vertex. ----

int64_t RefFloorDiv(int64_t a, int64_t b) {
    // C++ division truncates toward zero, so a negative value with a remainder needs one more step
    // down: -300 / 256 gives -1 with -44 left over, and the floor is -2. The divisor must be
    // positive; the callers pass 256 or an edge's P.
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
// The mirror case: only a positive value with a remainder moves up. 300 / 256 gives 1 with 44 left
// over, so the result is 2, while -300 / 256 is already the ceiling at -1.
int64_t RefCeilDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// Texture coordinates are left out on purpose: a non-finite one does not reject the triangle,
// RefAttributes reads it as 0 instead.
bool RefFinite(const Vtx& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.rhw);
}

// Fills the value each plane has at one vertex. RefSetup calls it once per corner and derives the
// gradients from the differences, so all three calls must get the same perspective flag.
void RefAttributes(const DrawCtx& ctx, const Vtx& v, bool perspective, double out[P_COUNT]) {
    out[P_Z] = std::min(1.0, std::max(0.0, static_cast<double>(v.z)));
    out[P_DA] = ChA(v.diffuse), out[P_DR] = ChR(v.diffuse), out[P_DG] = ChG(v.diffuse), out[P_DB] = ChB(v.diffuse);
    out[P_SA] = ChA(v.specular), out[P_SR] = ChR(v.specular), out[P_SG] = ChG(v.specular), out[P_SB] = ChB(v.specular);
    // The floor keeps q positive, as it is a divisor later. An rhw of 1e-13, which RandomVertex
    // does produce, becomes 1e-12.
    double q = v.rhw > 1e-12f ? static_cast<double>(v.rhw) : 1e-12;
    for (int s = 0; s < 2; ++s) {
        out[P_S0 + 2 * s] = out[P_T0 + 2 * s] = 0;
        // A stage that does not run keeps the zeros just written, whatever its texture settings
        // say.
        if (s >= ctx.stageCount) continue;
        double w = ctx.stage[s].hasTexture ? ctx.stage[s].tex.width : 1;
        double h = ctx.stage[s].hasTexture ? ctx.stage[s].tex.height : 1;
        double u = std::isfinite(v.u[s]) ? static_cast<double>(v.u[s]) : 0.0;
        double t = std::isfinite(v.v[s]) ? static_cast<double>(v.v[s]) : 0.0;
        // Coordinates go to texel units with texel centres at whole numbers: u = 0.5 on a 64-wide
        // texture gives 32 - 0.5 = 31.5.
        double ss = u * w - 0.5, tt = t * h - 0.5;
        // s/w and t/w are linear across the screen where s and t are not, so the planes hold the
        // products and a pixel divides by the q plane.
        if (perspective) ss *= q, tt *= q;
        out[P_S0 + 2 * s] = ss, out[P_T0 + 2 * s] = tt;
    }
    out[P_Q] = q;
}

// The specular colour is read where it is added, where it is the fog factor, or where a
// stage that runs takes it as an argument.
bool RefReadsSpecular(const DrawCtx& ctx) {
    if (ctx.specular || ctx.fog) return true;
    for (int s = 0; s < ctx.stageCount; ++s) {
        const StageCfg& st = ctx.stage[s];
        // The mask strips modifiers, so D3DTA_SPECULAR | D3DTA_COMPLEMENT counts as a read. Each
        // argument is looked at whatever the stage's operation is, so one the operation ignores
        // counts too.
        for (DWORD arg : {st.carg1, st.carg2, st.aarg1, st.aarg2})
            if ((arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR) return true;
    }
    return false;
}

// Both filter enumerations give point sampling the same value, which is why one constant serves
// for the minifying and the magnifying filter.
bool RefBilinear(const StageCfg& st, bool minify) { return (minify ? st.minFilter : st.magFilter) != D3DTFG_POINT; }

// One Sutherland-Hodgman pass: walks the polygon's edges, keeps the vertices on the wanted side of
// the line at c and adds a vertex where an edge crosses it. Returns the new vertex count, 0 when
// nothing is left. The input and output arrays must differ, and the output needs room for the
// added vertices.
int RefClipSide(const double* inX, const double* inY, int n, double* outX, double* outY, int axis, double c,
                bool keepLess) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        int j = (i + 1) % n;
        double pi = axis ? inY[i] : inX[i], pj = axis ? inY[j] : inX[j];
        // A vertex exactly on the line counts as inside, so an edge that only touches it keeps
        // that vertex and adds no second copy.
        bool ini = keepLess ? pi <= c : pi >= c;
        bool inj = keepLess ? pj <= c : pj >= c;
        if (ini) outX[m] = inX[i], outY[m] = inY[i], ++m;
        if (ini != inj) {
            int a = i, b = j;
            // The crossing is computed from the end with the smaller x, then y. Two triangles
            // sharing an edge walk it in opposite directions; without a fixed order their cut
            // points could round differently.
            if (inX[b] < inX[a] || (inX[b] == inX[a] && inY[b] < inY[a])) std::swap(a, b);
            double pa = axis ? inY[a] : inX[a], pb = axis ? inY[b] : inX[b];
            // Exactly one end is inside here, so pa and pb differ and the division is defined.
            double t = (c - pa) / (pb - pa);
            // Interpolation may round slightly off the line, so the coordinate along the clipped
            // axis is then overwritten with c itself.
            double x = inX[a] + (inX[b] - inX[a]) * t, y = inY[a] + (inY[b] - inY[a]) * t;
            (axis ? y : x) = c;
            outX[m] = x, outY[m] = y, ++m;
        }
    }
    return m;
}

// Builds the expected prim, or returns false when the triangle sets nothing up. The last rejection
// comes before the first write to p, so a false result leaves p untouched. Coverage comes from
// clipped, fixed-point corners, while culling and the attribute planes use the original positions.
bool RefSetup(const DrawCtx& ctx, const Vtx& a, const Vtx& b, const Vtx& c, Prim& p) {
    if (!RefFinite(a) || !RefFinite(b) || !RefFinite(c)) return false;
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y, x2 = c.x, y2 = c.y;
    // Twice the signed area. With y pointing down, a positive value is clockwise on screen: (0,0),
    // (1,0), (0,1) gives 1.
    double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (!(area != 0) || !std::isfinite(area)) return false;
    if (ctx.cullMode == D3DCULL_CW && area > 0) return false;
    if (ctx.cullMode == D3DCULL_CCW && area < 0) return false;
    double minX = std::min({x0, x1, x2}), maxX = std::max({x0, x1, x2});
    double minY = std::min({y0, y1, y2}), maxY = std::max({y0, y1, y2});
    // A coarse test on unrounded positions, with a pixel to spare on the low sides. The exact
    // decision is made on rounded bounds further down.
    if (maxX < ctx.vx0 - 1.0 || minX > ctx.vx1 || maxY < ctx.vy0 - 1.0 || minY > ctx.vy1) return false;
    // The passes alternate between the two rows of each array; cur names the one holding the
    // current polygon.
    double px[2][MAX_EDGES + 3] = {{x0, x1, x2}}, py[2][MAX_EDGES + 3] = {{y0, y1, y2}};
    int n = 3, cur = 0;
    const int axis[4] = {0, 0, 1, 1};
    const double cut[4] = {-GUARD_BAND, GUARD_BAND, -GUARD_BAND, GUARD_BAND};
    const bool less[4] = {false, true, false, true};
    for (int s = 0; s < 4 && n > 0; ++s) {
        n = RefClipSide(px[cur], py[cur], n, px[cur ^ 1], py[cur ^ 1], axis[s], cut[s], less[s]);
        cur ^= 1;
    }
    if (n < 3) return false;
    int64_t fx[MAX_EDGES + 3], fy[MAX_EDGES + 3];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        // Corners snap to the sub-pixel grid before any edge is made, so the edge arithmetic below
        // is exact in integers. llround takes ties away from zero.
        int64_t X = std::llround(px[cur][i] * SUBPIXEL_SCALE), Y = std::llround(py[cur][i] * SUBPIXEL_SCALE);
        // Corners that snap to the same position would make an edge of no length. This drops
        // neighbours, and the loop after it drops trailing corners equal to the first.
        if (m > 0 && fx[m - 1] == X && fy[m - 1] == Y) continue;
        fx[m] = X, fy[m] = Y, ++m;
    }
    while (m > 1 && fx[m - 1] == fx[0] && fy[m - 1] == fy[0]) --m;
    if (m < 3 || m > MAX_EDGES) return false;
    int64_t twice = 0;
    for (int i = 0; i < m; ++i) twice += fx[i] * fy[(i + 1) % m] - fx[(i + 1) % m] * fy[i];
    // Snapping can flatten a thin triangle whose unrounded area was not zero, so the area is
    // tested again.
    if (twice == 0) return false;
    // Reversing a negative polygon makes each one clockwise on screen. The edge code relies on it:
    // an edge going down then bounds the right side, one going up the left.
    if (twice < 0) std::reverse(fx, fx + m), std::reverse(fy, fy + m);
    int64_t fMinX = *std::min_element(fx, fx + m), fMaxX = *std::max_element(fx, fx + m);
    int64_t fMinY = *std::min_element(fy, fy + m), fMaxY = *std::max_element(fy, fy + m);
    // Pixel centres lie at multiples of 256, so the first row is a ceiling and the last a floor. A
    // span from 300 to 500 has ceiling 2 and floor 1: no row, rejected.
    int64_t rowMin = std::max<int64_t>(RefCeilDiv(fMinY, 256), ctx.vy0);
    int64_t rowMax = std::min<int64_t>(RefFloorDiv(fMaxY, 256), ctx.vy1 - 1);
    int64_t colMin = RefCeilDiv(fMinX, 256), colMax = RefFloorDiv(fMaxX, 256);
    // Empty rows reject, but a triangle that fits between two columns does not: it goes on with
    // xMin above xMax, and the set-up under test must report the same.
    if (rowMin > rowMax || colMin > ctx.vx1 - 1 || colMax < ctx.vx0) return false;
    p.yMin = int(rowMin), p.yMax = int(rowMax);
    p.xMin = int(std::max<int64_t>(colMin, ctx.vx0)), p.xMax = int(std::min<int64_t>(colMax, ctx.vx1 - 1));
    for (int i = 0; i < m; ++i) {
        int j = (i + 1) % m;
        int64_t xa = fx[i], ya = fy[i], dX = fx[j] - fx[i], dY = fy[j] - fy[i];
        // The top-left fill rule. A centre in column x is inside when K - D * x > 0; adding 1 on
        // left edges (going up) and top edges (level, going right) lets a centre exactly on them
        // pass.
        int64_t bias = (dY < 0 || (dY == 0 && dX > 0)) ? 1 : 0;
        // K / D is where the edge crosses the row rowMin, in whole pixels, apart from the bias.
        int64_t K = dX * (rowMin * 256 - ya) + dY * xa + bias, D = dY * 256;
        EdgeStep& e = p.edge[i];
        // A level edge has no crossing to divide for. It keeps K, whose sign decides the row, and
        // K's change per row, dX * 256.
        if (D == 0) {
            e = EdgeStep{K, 0, dX * 256, 0, 0, false};
            continue;
        }
        // The right bound rounds up to the first column outside. Vertical edges at x = 5 (1280)
        // with dY of 512 or -512 show both sides: going down, q = (655360 + 131071) / 131072 = 5,
        // so column 5 is out; going up, q = 655359 / 131072 = 4, so column 5 is the first one in.
        int64_t N = D > 0 ? K + D - 1 : -K, dN = D > 0 ? dX * 256 : -dX * 256;
        e.P = D > 0 ? D : -D, e.lower = D < 0;
        e.q = RefFloorDiv(N, e.P), e.r = N - e.q * e.P;
        // Flooring keeps r and dr in 0..P-1, so a step down one row carries at most once. With dX
        // = 128 and dY = 512, dq is 0 and dr is a quarter of P: the bound moves one column every
        // four rows.
        e.dq = RefFloorDiv(dN, e.P), e.dr = dN - e.dq * e.P;
    }
    p.edgeCount = m;
    // With one rhw at all corners the division by q changes nothing, so the triangle is treated as
    // affine.
    p.perspective = ctx.perspective && !(a.rhw == b.rhw && a.rhw == c.rhw);
    double va[P_COUNT], vb[P_COUNT], vc[P_COUNT];
    RefAttributes(ctx, a, p.perspective, va);
    RefAttributes(ctx, b, p.perspective, vb);
    RefAttributes(ctx, c, p.perspective, vc);
    p.x0 = x0, p.y0 = y0;
    p.flatDiffuse = a.diffuse == b.diffuse && a.diffuse == c.diffuse;
    p.flatSpecular = a.specular == b.specular && a.specular == c.specular;
    // Alpha is masked out: 0xFF000000 counts as zero specular.
    p.specularZero = ((a.specular | b.specular | c.specular) & 0x00FFFFFFu) == 0;
    // Marks the planes that get gradients. The others stay constant at the first vertex's value,
    // even when the corners differ, because nothing in this state reads their slope.
    bool sloped[P_COUNT] = {};
    sloped[P_Z] = ctx.zTest || ctx.fog;
    for (int k = P_DA; k <= P_DB; ++k) sloped[k] = !p.flatDiffuse;
    for (int k = P_SA; k <= P_SB; ++k) sloped[k] = !p.flatSpecular && RefReadsSpecular(ctx);
    for (int s = 0; s < ctx.stageCount; ++s) sloped[P_S0 + 2 * s] = sloped[P_T0 + 2 * s] = ctx.stage[s].hasTexture;
    sloped[P_Q] = p.perspective;
    double e1x = x1 - x0, e1y = y1 - y0, e2x = x2 - x0, e2y = y2 - y0;
    for (int k = 0; k < P_COUNT; ++k) {
        Plane& pl = p.plane[k];
        pl = Plane{va[k], 0, 0};
        if (!sloped[k]) continue;
        double d1 = vb[k] - va[k], d2 = vc[k] - va[k];
        // Solves the plane through the three corners, relative to the first. With corners (0,0),
        // (10,0), (0,10) and values 0, 10, 20: dx = (10 * 10 - 20 * 0) / 100 = 1 and dy = (20 * 10
        // - 10 * 0) / 100 = 2. Numerator and area change sign together, so winding does not
        // matter.
        pl.dx = (d1 * e2y - d2 * e1y) / area;
        pl.dy = (d2 * e1x - d1 * e2x) / area;
        if (!std::isfinite(pl.dx)) pl.dx = 0;
        if (!std::isfinite(pl.dy)) pl.dy = 0;
    }
    for (int s = 0; s < 2; ++s) {
        if (s >= ctx.stageCount) {
            // A stage that does not run still has its flag compared, so it needs a fixed answer:
            // the magnifying filter.
            p.bilinear[s] = RefBilinear(ctx.stage[s], false);
            continue;
        }
        const Plane &ps = p.plane[P_S0 + 2 * s], &pt = p.plane[P_T0 + 2 * s];
        double sx = ps.dx, sy = ps.dy, tx = pt.dx, ty = pt.dy;
        if (p.perspective) {
            // Under perspective the texel step varies over the triangle, so it is taken at the
            // centroid, as an offset from the first vertex where the planes start.
            double cx = (x0 + x1 + x2) / 3 - x0, cy = (y0 + y1 + y2) / 3 - y0;
            const Plane& pq = p.plane[P_Q];
            double q = pq.v + pq.dx * cx + pq.dy * cy;
            if (!(q > 1e-12)) q = 1e-12;
            double sv = ps.v + ps.dx * cx + ps.dy * cy, tv = pt.v + pt.dx * cx + pt.dy * cy;
            // The quotient rule for s = sv / q, giving texels per pixel; the next three lines do
            // the same for the other derivatives.
            sx = (ps.dx * q - sv * pq.dx) / (q * q);
            sy = (ps.dy * q - sv * pq.dy) / (q * q);
            tx = (pt.dx * q - tv * pq.dx) / (q * q);
            ty = (pt.dy * q - tv * pq.dy) / (q * q);
        }
        // Compares the longer squared texel step with 1. A 64-texel texture over 32 pixels steps
        // 2, squared 4, and minifies; over 128 pixels it steps 0.5 and magnifies. The small margin
        // keeps one-to-one drawing, with its rounding noise, on the magnifying side.
        p.bilinear[s] = RefBilinear(ctx.stage[s], std::max(sx * sx + tx * tx, sy * sy + ty * ty) > 1.0 + 1e-9);
    }
    p.needZ = ctx.zTest || ctx.fog;
    p.texStages = ctx.stageCount;
    p.constAlpha = 255;
    // The pick and the steps below use the renderer's own helpers, so they run after the flags,
    // filters and planes are filled in. Comparing them shows that the set-up arrives at the same
    // choice, not that the choice itself is right.
    p.shade = PickSpanFn(ctx, p);
    p.dst0[0] = p.perspective ? 0 : SpanStepST(p, 0);
    p.dst0[1] = p.perspective ? 0 : SpanStepST(p, 1);
    // Colour planes start at whole channel values from 0 to 255, so the casts lose nothing. It is
    // filled in even when the corners' colours differ.
    p.flatArgb = Argb(int(p.plane[P_DA].v), int(p.plane[P_DR].v), int(p.plane[P_DG].v), int(p.plane[P_DB].v));
    return true;
}

// ---- Comparison ----

// The first field that differs, or empty.
std::string Difference(const Prim& want, const Prim& got) {
    std::ostringstream o;
    // == takes 0.0 and -0.0 as equal, so planes are also compared by their bits.
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
// Written as !(a == b) so that a NaN on either side is reported as a difference.
#define CHECK_FIELD(f)                                                   \
    if (!(want.f == got.f)) {                                            \
        o << #f << ": want " << want.f << ", got " << got.f;            \
        return o.str();                                                  \
    }
    // Checked first, since the loop below reads as many edges of both prims as the expected one
    // has.
    CHECK_FIELD(edgeCount)
    for (int i = 0; i < want.edgeCount; ++i) {
        CHECK_FIELD(edge[i].q)
        CHECK_FIELD(edge[i].r)
        CHECK_FIELD(edge[i].dq)
        CHECK_FIELD(edge[i].dr)
        CHECK_FIELD(edge[i].P)
        CHECK_FIELD(edge[i].lower)
    }
    CHECK_FIELD(yMin)
    CHECK_FIELD(yMax)
    CHECK_FIELD(xMin)
    CHECK_FIELD(xMax)
    for (int k = 0; k < P_COUNT; ++k) {
        // Values go before the bit test, so an ordinary mismatch is reported with its numbers and
        // only a zero's sign reaches the last check.
        CHECK_FIELD(plane[k].v)
        CHECK_FIELD(plane[k].dx)
        CHECK_FIELD(plane[k].dy)
        if (bits(want.plane[k].v) != bits(got.plane[k].v) || bits(want.plane[k].dx) != bits(got.plane[k].dx) ||
            bits(want.plane[k].dy) != bits(got.plane[k].dy))
            return "plane " + std::to_string(k) + ": signed zero";
    }
    CHECK_FIELD(x0)
    CHECK_FIELD(y0)
    CHECK_FIELD(perspective)
    CHECK_FIELD(bilinear[0])
    CHECK_FIELD(bilinear[1])
    CHECK_FIELD(flatDiffuse)
    CHECK_FIELD(flatSpecular)
    CHECK_FIELD(specularZero)
    CHECK_FIELD(needZ)
    CHECK_FIELD(texStages)
    CHECK_FIELD(constAlpha)
    CHECK_FIELD(dst0[0])
    CHECK_FIELD(dst0[1])
    CHECK_FIELD(flatArgb)
    if (want.shade != got.shade) return "shade";
    if (want.rows != got.rows) return "rows";
#undef CHECK_FIELD
    return {};
}

std::string Describe(const Vtx& v) {
    std::ostringstream o;
    // Nine significant digits are enough to restore a float exactly, so a failing triangle can be
    // rebuilt from the message.
    o.precision(9);
    o << "(" << v.x << ", " << v.y << " z " << v.z << " rhw " << v.rhw << ")";
    return o.str();
}

// Draw states that take different set-up paths: the affine point-sampled state of GUI
// drawing, minification decided per stage (with and without perspective), gradients of
// every plane, no stage at all, the specular colour read by a stage argument alone, and
// each cull mode.
std::vector<DrawCtx> Contexts() {
    std::vector<DrawCtx> out;
    DrawCtx base;
    // The viewport starts away from zero, so a bound clamped to 0 instead of to the viewport shows
    // up.
    base.vx0 = 3, base.vy0 = 2, base.vx1 = 100, base.vy1 = 80;
    base.targetFormat = PixelFormat::A8R8G8B8;
    base.cullMode = D3DCULL_NONE;
    base.stageCount = 1;
    StageCfg& s0 = base.stage[0];
    s0.colorOp = D3DTOP_MODULATE, s0.carg1 = D3DTA_TEXTURE, s0.carg2 = D3DTA_DIFFUSE;
    s0.alphaOp = D3DTOP_SELECTARG1, s0.aarg1 = D3DTA_DIFFUSE;
    s0.hasTexture = s0.usesTexture = true;
    s0.tex.width = 64, s0.tex.height = 32, s0.tex.format = PixelFormat::X8R8G8B8;
    base.blend = true, base.srcBlend = D3DBLEND_SRCALPHA, base.destBlend = D3DBLEND_INVSRCALPHA;
    out.push_back(base);  // point / point, affine

    DrawCtx minify = base;  // minification decides the filter of both stages
    minify.stageCount = 2;
    minify.stage[0].minFilter = D3DTFN_LINEAR;
    minify.stage[1] = minify.stage[0];
    minify.stage[1].tex.width = 8, minify.stage[1].tex.height = 256;
    // The reverse of the first stage, which is linear only when minifying, so the two flags must
    // be decided separately.
    minify.stage[1].magFilter = D3DTFG_LINEAR, minify.stage[1].minFilter = D3DTFN_POINT;
    out.push_back(minify);

    DrawCtx all = minify;  // every plane sloped
    all.zTest = true, all.fog = true, all.specular = true;
    all.zbits = reinterpret_cast<uint8_t*>(&out);  // only tested for null
    // RefAttributes then takes the texture size as 1 by 1, and this stage's planes keep no slope.
    all.stage[1].hasTexture = false;
    out.push_back(all);

    DrawCtx flatLinear = base;  // both filters bilinear: no decision
    flatLinear.stage[0].magFilter = D3DTFG_LINEAR, flatLinear.stage[0].minFilter = D3DTFN_LINEAR;
    flatLinear.perspective = false;
    out.push_back(flatLinear);

    DrawCtx none = base;  // diffuse only
    none.stageCount = 0;
    // No stage runs, yet the first bilinear flag is expected to be true, from the magnifying
    // filter.
    none.stage[0].magFilter = D3DTFG_LINEAR;
    out.push_back(none);

    DrawCtx specularAlpha = base, specularColour = minify;  // specular read by a stage argument only
    specularAlpha.stage[0].aarg1 = D3DTA_SPECULAR;
    specularColour.stage[1].carg2 = D3DTA_SPECULAR | D3DTA_COMPLEMENT;
    out.push_back(specularAlpha);
    out.push_back(specularColour);

    DrawCtx cw = base, ccw = minify;
    cw.cullMode = D3DCULL_CW, ccw.cullMode = D3DCULL_CCW;
    cw.vx0 = 0, cw.vy0 = 0, cw.vx1 = 7, cw.vy1 = 5;  // a tiny viewport: most rows and columns cut
    out.push_back(cw);
    out.push_back(ccw);
    return out;
}

// Coordinates of every kind: whole pixels, pixel centres, sub-pixel positions, values that
// round to the same fixed-point position, negative ones, and ones far outside the guard band.
float Coordinate(std::mt19937& rng, float lo, float hi) {
    // The cases up to 5 each give one special kind of value; the remaining two of the eight give
    // plain ones.
    std::uniform_real_distribution<float> range(lo, hi);
    switch (rng() % 8) {
        case 0: return std::round(range(rng));
        case 1: return std::round(range(rng)) + 0.5f;
        case 2: return std::round(range(rng)) + float(rng() % 256) / 256;
        case 3: return (rng() % 2 ? 1 : -1) * (std::round(range(rng)) + (float(rng() % 256) + 0.5f) / 256);  // a tie
        case 4: return -range(rng);
        case 5: return (rng() % 2 ? 1 : -1) * std::uniform_real_distribution<float>(2.5e5f, 3e7f)(rng);
        default: return range(rng);
    }
}

Vtx RandomVertex(std::mt19937& rng) {
    Vtx v;
    v.x = Coordinate(rng, -10, 110), v.y = Coordinate(rng, -10, 90);
    // Reaches past both ends of 0..1, so the depth clamp is exercised.
    v.z = std::uniform_real_distribution<float>(-0.25f, 1.25f)(rng);
    // Drawn from a short list half the time, so corners often share an rhw; the last entry lies
    // below the floor for q.
    const float rhws[4] = {1.25f, 1.0f, 0.5f, 1e-13f};
    v.rhw = rng() % 2 ? rhws[rng() % 4] : std::uniform_real_distribution<float>(0.01f, 4)(rng);
    v.diffuse = rng(), v.specular = rng() % 2 ? rng() : 0xFF000000u;
    std::uniform_real_distribution<float> coord(-2, 2);
    for (int s = 0; s < 2; ++s) v.u[s] = coord(rng), v.v[s] = coord(rng);
    return v;
}

TEST(TriangleSetup, MatchesTheReference) {
    const std::vector<DrawCtx> contexts = Contexts();
    // A fixed seed repeats the same triangles, so the context and round in a failure message lead
    // back to it.
    std::mt19937 rng(11);
    int drawn = 0, clipped = 0;
    for (size_t ci = 0; ci < contexts.size(); ++ci) {
        const DrawCtx& ctx = contexts[ci];
        // Kept across all rounds of a context, so a pick remembered from an earlier triangle is
        // tested against a fresh one from the reference.
        PickMemo memo;  // shared, as a draw shares it
        for (int round = 0; round < 6000; ++round) {
            Vtx v[3] = {RandomVertex(rng), RandomVertex(rng), RandomVertex(rng)};
            switch (round % 8) {
                case 0:  // a vertical and a horizontal edge, either winding (a quad's halves)
                    v[1].y = v[0].y, v[2].x = v[rng() % 2].x;
                    break;
                case 1:  // a vertical edge, the third vertex near it
                    v[1].x = v[0].x, v[2].x = v[0].x + std::uniform_real_distribution<float>(-3, 3)(rng);
                    break;
                case 2:  // a horizontal edge
                    v[2].y = v[1].y;
                    break;
                case 3:  // small, with shared attributes (flat colours, same rhw)
                    for (int k = 1; k < 3; ++k) {
                        v[k].x = v[0].x + std::uniform_real_distribution<float>(-4, 4)(rng);
                        v[k].y = v[0].y + std::uniform_real_distribution<float>(-4, 4)(rng);
                        v[k].diffuse = v[0].diffuse, v[k].specular = v[0].specular, v[k].rhw = v[0].rhw;
                    }
                    break;
                case 4:  // all inside the guard band
                    for (Vtx& w : v)
                        w.x = std::uniform_real_distribution<float>(-20, 120)(rng),
                        w.y = std::uniform_real_distribution<float>(-20, 100)(rng);
                    break;
                case 5:  // nearly horizontal edges: one to three sub-pixel steps down, the bound's
                         // division often exact
                    v[1].y = v[0].y + float(1 + rng() % 3) / 256 * (rng() % 2 ? 1 : -1);
                    v[2].y = std::round(v[2].y), v[0].x = std::round(v[0].x);
                    break;
                case 6: {  // one of a few pairs of flat colours and one rhw, as a grid's cells have
                    // The first and last pairs share a diffuse colour and differ in specular, so a
                    // remembered pick that ignored specular could be caught.
                    const uint32_t diffuse[3] = {0xFFFFFFFFu, 0x80FF8040u, 0xFFFFFFFFu};
                    const uint32_t specular[3] = {0xFF000000u, 0xFF000000u, 0x40102030u};
                    const int k = static_cast<int>(rng() % 3);
                    for (Vtx& w : v) w.diffuse = diffuse[k], w.specular = specular[k], w.rhw = v[0].rhw;
                    break;
                }
                default:
                    break;
            }
            // The periods of these bad values share no factor with 8, so over the rounds each of
            // them meets every shape from the switch.
            if (round % 97 == 5) v[rng() % 3].y = std::numeric_limits<float>::quiet_NaN();
            if (round % 101 == 7) v[rng() % 3].x = std::numeric_limits<float>::infinity();
            if (round % 13 == 3) {  // texture coordinates that are read as 0
                const float bad[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity()};
                Vtx& w = v[rng() % 3];
                (rng() % 2 ? w.u : w.v)[rng() % 2] = bad[rng() % 3];
            }
            if (round % 89 == 4) v[rng() % 3].rhw = std::numeric_limits<float>::quiet_NaN();
            Prim want, got;
            const bool ok = RefSetup(ctx, v[0], v[1], v[2], want);
            ASSERT_EQ(SetupTriangle(ctx, v[0], v[1], v[2], got, memo), ok)
                << "context " << ci << " round " << round << " " << Describe(v[0]) << Describe(v[1]) << Describe(v[2]);
            // Both sides agreed to reject, so there are no fields to compare.
            if (!ok) continue;
            ++drawn;
            // More than three edges can only come from the guard-band cuts. Clipped triangles that
            // end up with three are not counted.
            clipped += want.edgeCount > 3;
            const std::string diff = Difference(want, got);
            ASSERT_TRUE(diff.empty()) << diff << " (context " << ci << " round " << round << " " << Describe(v[0])
                                      << Describe(v[1]) << Describe(v[2]) << ")";
        }
    }
    // The table reaches the paths it is for.
    EXPECT_GT(drawn, 10000);
    EXPECT_GT(clipped, 100);
}

}  // namespace
