// The built-in 3D objects below PROG/obj, written as container files by the engine's own
// writer: the sky sphere, the root table's shapes, the camera marker (six morph keys), the
// test sphere and the four-key cube; and a few objects and curve files in DATAS for the file
// slots of the object and curve effects.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "assets/asset_writer.h"
#include "render3d/container_writer.h"
#include "render3d/mesh_layout.h"

namespace {

constexpr float kPi = 3.14159265f;

// A (u, v) grid of vertices; pos(u, v, p, n) gives each one's position and unit normal.
// Rows [row0, row0 + rows) of the quads, cols quads around; u wraps, texture repeats uRep x vRep.
template <class Surface>
ContainerMesh GridBand(int cols, int rowsTotal, int row0, int rows, float uRep, float vRep, Surface pos) {
    ContainerMesh m;
    for (int j = row0; j <= row0 + rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const float u = float(i) / cols, v = float(j) / rowsTotal;
            float p[3], n[3];
            pos(u, v, p, n);
            m.positions.insert(m.positions.end(), {p[0], p[1], p[2]});
            m.normals.insert(m.normals.end(), {n[0], n[1], n[2]});
            m.texCoords.insert(m.texCoords.end(), {u * uRep, v * vRep});
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const uint16_t a = uint16_t(j * (cols + 1) + i);
            m.quads.insert(m.quads.end(), {a, uint16_t(a + 1), uint16_t(a + cols + 1), uint16_t(a + cols + 2)});
        }
    return m;
}

// A one-node object drawn at every distance, its fine part made of the groups.
std::vector<uint8_t> Object(const std::vector<ContainerMesh>& groups, float radius) {
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, 92);
    ContainerNode node;
    node.radius = radius;
    node.finePart = ContainerAddPartGroups(&f.image, groups);
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

// Radius sqrt 3: the sphere through the corners of a cube of half-size 1.
std::vector<uint8_t> Sphere() {
    const float r = std::sqrt(3.0f);
    auto pos = [r](float u, float v, float* p, float* n) {
        const float a = 2 * kPi * u, b = kPi * v;
        n[0] = std::sin(b) * std::cos(a), n[1] = -std::cos(b), n[2] = std::sin(b) * std::sin(a);
        for (int k = 0; k < 3; ++k) p[k] = r * n[k];
    };
    return Object({GridBand(24, 12, 0, 12, 2, 1, pos)}, r);
}

// A torus of ring radius 40 and tube radius 16, in groups of four tube rings (a group must
// fit an empty triangle batch with its near-clip reserve).
std::vector<uint8_t> Torus() {
    constexpr float R = 40, r = 16;
    constexpr int around = 48, rings = 24, perGroup = 4;
    auto pos = [](float u, float v, float* p, float* n) {
        const float a = 2 * kPi * u, b = 2 * kPi * v;
        n[0] = std::cos(b) * std::cos(a), n[1] = std::cos(b) * std::sin(a), n[2] = std::sin(b);
        p[0] = (R + r * std::cos(b)) * std::cos(a), p[1] = (R + r * std::cos(b)) * std::sin(a), p[2] = r * n[2];
    };
    std::vector<ContainerMesh> groups;
    for (int j = 0; j < rings; j += perGroup) groups.push_back(GridBand(around, rings, j, perGroup, 6, 2, pos));
    return Object(groups, R + r);
}

// An object with a coarse part below `detail` (projected radius over distance) and a fine
// part above it.
std::vector<uint8_t> LodObject(const std::vector<ContainerMesh>& coarse, const std::vector<ContainerMesh>& fine,
                               float radius, float detail) {
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, 92);
    ContainerNode node;
    node.radius = radius;
    node.coarsePart = ContainerAddPartGroups(&f.image, coarse);
    node.finePart = ContainerAddPartGroups(&f.image, fine);
    node.detailRatio = detail;
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

auto SpherePos(float r, bool inside = false) {
    return [r, inside](float u, float v, float* p, float* n) {
        const float a = 2 * kPi * u, b = kPi * v;
        n[0] = std::sin(b) * std::cos(a), n[1] = -std::cos(b), n[2] = std::sin(b) * std::sin(a);
        for (int k = 0; k < 3; ++k) p[k] = r * n[k];
        if (inside)
            for (int k = 0; k < 3; ++k) n[k] = -n[k];
    };
}

// Splits a grid of `rows` rows into groups that fit an empty triangle batch with its
// near-clip reserve (about 300 quads each).
template <class Surface>
std::vector<ContainerMesh> Bands(int cols, int rows, float uRep, float vRep, Surface pos) {
    const int per = std::max(1, 300 / cols);
    std::vector<ContainerMesh> groups;
    for (int j = 0; j < rows; j += per) groups.push_back(GridBand(cols, rows, j, std::min(per, rows - j), uRep, vRep, pos));
    return groups;
}

// An axis-aligned box with flat faces; appended to m.
void AddBox(ContainerMesh* m, const float c[3], const float h[3]) {
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const uint16_t first = uint16_t(m->positions.size() / 3);
            for (int k = 0; k < 4; ++k) {
                float p[3], n[3] = {0, 0, 0};
                p[axis] = c[axis] + sign * h[axis];
                p[a] = c[a] + ((k & 1) ? h[a] : -h[a]);
                p[b] = c[b] + ((k & 2) ? h[b] : -h[b]);
                n[axis] = float(sign);
                m->positions.insert(m->positions.end(), {p[0], p[1], p[2]});
                m->normals.insert(m->normals.end(), {n[0], n[1], n[2]});
                m->texCoords.insert(m->texCoords.end(), {float(k & 1), float((k >> 1) & 1)});
            }
            m->quads.insert(m->quads.end(), {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3)});
        }
}

ContainerMesh Boxes(const std::vector<std::array<float, 6>>& boxes) {
    ContainerMesh m;
    for (const auto& b : boxes) AddBox(&m, b.data(), b.data() + 3);
    return m;
}

// A square plate of half-size 50 facing along `axis`, both sides.
ContainerMesh Plate(int axis) {
    ContainerMesh m;
    for (int side = -1; side <= 1; side += 2) {
        const uint16_t first = uint16_t(m.positions.size() / 3);
        for (int k = 0; k < 4; ++k) {
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            p[(axis + 1) % 3] = (k & 1) ? 50 : -50;
            p[(axis + 2) % 3] = (k & 2) ? 50 : -50;
            n[axis] = float(side);
            m.positions.insert(m.positions.end(), {p[0], p[1], p[2]});
            m.normals.insert(m.normals.end(), {n[0], n[1], n[2]});
            m.texCoords.insert(m.texCoords.end(), {float(k & 1), float((k >> 1) & 1)});
        }
        m.quads.insert(m.quads.end(), {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3)});
    }
    return m;
}

// The letter Z from three bars; depth 0 gives the flat letter.
ContainerMesh LetterZ(float depth) {
    if (depth == 0) {
        ContainerMesh m;
        const float pts[][2] = {{-30, -40}, {30, -40}, {-30, -28}, {30, -28}, {18, -28}, {30, -28},
                                {-30, 28},  {-18, 28}, {-30, 28}, {30, 28},  {-30, 40}, {30, 40}};
        for (const auto& q : pts) {
            m.positions.insert(m.positions.end(), {q[0], q[1], 0});
            m.normals.insert(m.normals.end(), {0, 0, -1});
            m.texCoords.insert(m.texCoords.end(), {q[0] / 60 + 0.5f, q[1] / 80 + 0.5f});
        }
        m.quads = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        return m;
    }
    ContainerMesh m = Boxes({{0, -34, 0, 30, 6, depth}, {0, 34, 0, 30, 6, depth}});
    // The diagonal: a box turned about z.
    ContainerMesh d = Boxes({{0, 0, 0, 6, 36, depth}});
    const float c = std::cos(-0.64f), s = std::sin(-0.64f);
    for (size_t i = 0; i < d.positions.size(); i += 3) {
        float* p = &d.positions[i];
        float* n = &d.normals[i];
        const float x = p[0], y = p[1], nx = n[0], ny = n[1];
        p[0] = c * x - s * y, p[1] = s * x + c * y;
        n[0] = c * nx - s * ny, n[1] = s * nx + c * ny;
    }
    const uint16_t base = uint16_t(m.positions.size() / 3);
    m.positions.insert(m.positions.end(), d.positions.begin(), d.positions.end());
    m.normals.insert(m.normals.end(), d.normals.begin(), d.normals.end());
    m.texCoords.insert(m.texCoords.end(), d.texCoords.begin(), d.texCoords.end());
    for (uint16_t q : d.quads) m.quads.push_back(uint16_t(q + base));
    return m;
}

// A snail shell: a tube along a flat spiral whose radius and thickness grow outward.
std::vector<ContainerMesh> Snail() {
    auto pos = [](float u, float v, float* p, float* n) {
        const float a = 3 * 2 * kPi * u, g = std::exp(1.5f * (u - 1));
        const float R = 45 * g, r = 14 * g, b = 2 * kPi * v;
        const float c[3] = {R * std::cos(a), R * std::sin(a), 20 * g - 10};
        n[0] = std::cos(b) * std::cos(a), n[1] = std::cos(b) * std::sin(a), n[2] = std::sin(b);
        for (int k = 0; k < 3; ++k) p[k] = c[k] + r * n[k];
    };
    return Bands(16, 96, 2, 12, pos);
}

std::vector<uint8_t> Build(ContainerFile& f) { return ContainerBuild(f); }

// The offset of the positions of the object's fine part in its image.
uint32_t FinePositions(const ContainerImage& img) {
    uint32_t part, pos;
    std::memcpy(&part, &img.bytes[MeshNode::kFinePart], 4);
    std::memcpy(&pos, &img.bytes[part + MeshPart::kPositions], 4);
    return pos;
}

// A mesh object whose position floats morph: key 0 the mesh itself, then one key per shape
// function applied to every rest position.
std::vector<uint8_t> MorphObject(const ContainerMesh& mesh, float radius,
                                 const std::vector<void (*)(float* p)>& shapes) {
    ContainerFile f = ContainerMeshObject(mesh, radius);
    const uint32_t floats = uint32_t(mesh.positions.size());
    f.valueCount = floats;
    f.spans = ContainerSpansFor({{FinePositions(f.image), floats}});
    for (auto shape : shapes) {
        std::vector<float> key = mesh.positions;
        for (size_t i = 0; i < key.size(); i += 3) shape(&key[i]);
        f.keys.push_back(key);
    }
    return Build(f);
}

// The camera marker: a body box and a lens pyramid along +z; its keys widen it, stretch its
// height, lengthen the lens, open the lens and shrink the whole.
std::vector<uint8_t> CameraMarker() {
    ContainerMesh m = Boxes({{0, 0, -6, 5, 4, 6}});
    const uint16_t b = uint16_t(m.positions.size() / 3);
    const float lens[][3] = {{0, 0, 0}, {-4, -3, 10}, {4, -3, 10}, {4, 3, 10}, {-4, 3, 10}};
    for (const auto& q : lens) {
        m.positions.insert(m.positions.end(), {q[0], q[1], q[2]});
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1]) + 1;
        m.normals.insert(m.normals.end(), {q[0] / len, q[1] / len, 0.5f});
        m.texCoords.insert(m.texCoords.end(), {0.5f, 0.5f});
    }
    m.triangles = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3),
                   b, uint16_t(b + 3), uint16_t(b + 4), b, uint16_t(b + 4), uint16_t(b + 1)};
    // The navigation draws it scaled by twice the overview's focal times its distance: at a
    // hundredth of these units it stays a small mark at any overview distance.
    for (float& v : m.positions) v *= 0.01f;
    return MorphObject(m, 0.14f, {[](float* p) { p[0] *= 2; }, [](float* p) { p[1] *= 2; },
                               [](float* p) { if (p[2] > 0) p[2] *= 3; },
                               [](float* p) { if (p[2] > 0) p[0] *= 2, p[1] *= 2; },
                               [](float* p) { for (int k = 0; k < 3; ++k) p[k] *= 0.2f; }});
}

// The morph cube: key 0 a cube of half-size 1, keys 1..3 stretched along x, y and z.
std::vector<uint8_t> MorphCube() {
    return MorphObject(Boxes({{0, 0, 0, 1, 1, 1}}), std::sqrt(3.0f),
                       {[](float* p) { p[0] *= 3; }, [](float* p) { p[1] *= 3; }, [](float* p) { p[2] *= 3; }});
}

// A curve file: `channels` cubic channels and the texture coordinate per segment.
struct CurveSegment {
    float ch[3][4];  // (a, b, c, e) of x, y, z
    float tex[2];    // a t + b
};
std::vector<uint8_t> CurveFile(const std::vector<CurveSegment>& segs) {
    ContainerFile f;
    std::memcpy(f.tag, "VQK3", 5);
    const uint32_t counts[2] = {3, uint32_t(segs.size())};
    f.prefix.resize(8);
    std::memcpy(f.prefix.data(), counts, 8);
    const uint32_t at = ContainerReserve(&f.image, uint32_t(segs.size() * 4 * 16));
    for (size_t i = 0; i < segs.size(); ++i) {
        const uint32_t s = uint32_t(at + i * 64);
        for (int c = 0; c < 3; ++c) ContainerPutFloats(&f.image, s + 16 * c, segs[i].ch[c], 4);
        ContainerPutFloats(&f.image, s + 48, segs[i].tex, 2);
    }
    return Build(f);
}

// The cubic through p0, p1 with tangents d0, d1 over t in 0..1 (Hermite), as (a, b, c, e).
void Hermite(float out[4], float p0, float p1, float d0, float d1) {
    out[0] = 2 * p0 - 2 * p1 + d0 + d1;
    out[1] = -3 * p0 + 3 * p1 - 2 * d0 - d1;
    out[2] = d0;
    out[3] = p0;
}

// A closed curve sampled at n points of f(t), t in 0..1, joined by Hermite segments.
template <class F>
std::vector<uint8_t> ClosedCurve(int n, F f) {
    std::vector<CurveSegment> segs(n);
    for (int i = 0; i < n; ++i) {
        float p0[3], p1[3], q0[3], q1[3];
        const float h = 1e-3f, t0 = float(i) / n, t1 = float(i + 1) / n;
        f(t0, p0), f(t1, p1), f(t0 + h, q0), f(t1 + h, q1);
        for (int c = 0; c < 3; ++c)
            Hermite(segs[i].ch[c], p0[c], p1[c], (q0[c] - p0[c]) / h / n, (q1[c] - p1[c]) / h / n);
        segs[i].tex[0] = 1, segs[i].tex[1] = float(i);
    }
    return CurveFile(segs);
}

std::vector<uint8_t> TrefoilCurve() {
    return ClosedCurve(24, [](float t, float* p) {
        const float a = 2 * kPi * t;
        p[0] = 30 * (std::sin(a) + 2 * std::sin(2 * a));
        p[1] = 30 * (std::cos(a) - 2 * std::cos(2 * a));
        p[2] = -30 * std::sin(3 * a);
    });
}

std::vector<uint8_t> SpringCurve() {
    return ClosedCurve(32, [](float t, float* p) {
        const float a = 2 * kPi * t;
        p[0] = (60 + 15 * std::cos(8 * a)) * std::cos(a);
        p[1] = 15 * std::sin(8 * a);
        p[2] = (60 + 15 * std::cos(8 * a)) * std::sin(a);
    });
}

// The power-basis bicubic through a 4 x 4 grid of samples F[i][j] at u = i / 3, v = j / 3:
// row r of the block holds the u cubic (a, b, c, d) of v^(3 - r).
void SolveCubic(const float f[4], float out[4]) {
    // Rows t^3, t^2, t, 1 at t = 0, 1/3, 2/3, 1; Gauss-Jordan on a small system.
    double m[4][5];
    for (int i = 0; i < 4; ++i) {
        const double t = i / 3.0;
        m[i][0] = t * t * t, m[i][1] = t * t, m[i][2] = t, m[i][3] = 1, m[i][4] = f[i];
    }
    for (int c = 0; c < 4; ++c) {
        int best = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[best][c])) best = r;
        std::swap(m[c], m[best]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double k = m[r][c] / m[c][c];
            for (int k2 = c; k2 < 5; ++k2) m[r][k2] -= k * m[c][k2];
        }
    }
    for (int i = 0; i < 4; ++i) out[i] = float(m[i][4] / m[i][i]);
}
void BicubicBlock(const float F[4][4], float block[16]) {
    float a[4][4];  // a[j][k]: u coefficient k of column j
    for (int j = 0; j < 4; ++j) {
        const float col[4] = {F[0][j], F[1][j], F[2][j], F[3][j]};
        SolveCubic(col, a[j]);
    }
    for (int k = 0; k < 4; ++k) {
        const float across[4] = {a[0][k], a[1][k], a[2][k], a[3][k]};
        float b[4];
        SolveCubic(across, b);
        for (int r = 0; r < 4; ++r) block[4 * r + k] = b[r];
    }
}

// A pillow of bicubic patches: two bulged sheets meeting at their square border, 2 x 2
// patches each, its normals outward. A fine mesh stands in at a distance.
std::vector<uint8_t> PatchPillow() {
    constexpr float W = 50, H = 22;
    auto height = [](float x, float y) { return H * std::cos(kPi * x / (2 * W)) * std::cos(kPi * y / (2 * W)); };
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    constexpr int kPatches = 8;
    const uint32_t set = ContainerReserve(&f.image, PatchSet::kSize);
    const uint32_t recs = ContainerReserve(&f.image, kPatches * PatchSet::kRecordSize);
    int n = 0;
    for (int sheet = 0; sheet < 2; ++sheet)
        for (int py = 0; py < 2; ++py)
            for (int px = 0; px < 2; ++px, ++n) {
                // Top sheet: u along y, v along x (normal +z); bottom sheet mirrored.
                float F[3][4][4];
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const float a = (i / 3.0f + (sheet ? px : py)) * W - W, b = (j / 3.0f + (sheet ? py : px)) * W - W;
                        const float x = sheet ? a : b, y = sheet ? b : a;
                        F[0][i][j] = x, F[1][i][j] = y, F[2][i][j] = sheet ? -height(x, y) : height(x, y);
                    }
                const uint32_t r = recs + n * PatchSet::kRecordSize;
                for (int c = 0; c < 3; ++c) {
                    float block[16];
                    BicubicBlock(F[c], block);
                    ContainerPutFloats(&f.image, r + 64 * c, block, 16);
                }
                const float cx = (F[0][0][0] + F[0][3][3]) / 2, cy = (F[1][0][0] + F[1][3][3]) / 2;
                const float centre[3] = {cx, cy, sheet ? -H / 2 : H / 2};
                ContainerPutFloats(&f.image, r + 0xC0, centre, 3);
                ContainerPutF32(&f.image, r + 0xD8, W * 0.75f + H / 2);
                ContainerPutF32(&f.image, r + 0xDC, 1.2f);
                ContainerPutF32(&f.image, r + 0xE0, 1.2f);
                const float st[8] = {0, 1, 0, 0, 0, 0, 1, 0};  // s = u, t = v
                ContainerPutFloats(&f.image, r + 0xE4, st, 8);
            }
    ContainerPutU32(&f.image, set + PatchSet::kCount, kPatches);
    ContainerPutRef(&f.image, set + PatchSet::kPatches, recs);
    ContainerPutF32(&f.image, set + PatchSet::kRadius, W * 1.5f);
    // The stand-in mesh: the two sheets sampled on a grid.
    auto top = [&](float u, float v, float* p, float* nn) {
        const float x = (2 * v - 1) * W, y = (2 * u - 1) * W;
        p[0] = x, p[1] = y, p[2] = height(x, y);
        nn[0] = 0, nn[1] = 0, nn[2] = 1;
    };
    auto bottom = [&](float u, float v, float* p, float* nn) {
        const float x = (2 * u - 1) * W, y = (2 * v - 1) * W;
        p[0] = x, p[1] = y, p[2] = -height(x, y);
        nn[0] = 0, nn[1] = 0, nn[2] = -1;
    };
    ContainerNode node;
    node.radius = W * 1.5f;
    node.finePart = ContainerAddPartGroups(&f.image, {GridBand(12, 12, 0, 12, 1, 1, top), GridBand(12, 12, 0, 12, 1, 1, bottom)});
    node.patchSet = set;
    node.fineRatio = 40;  // nearer than a projected radius of about 40 pixels: the patches
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

// A globe as a curve set: two quarter-circle paths (south and north) swept around four
// quarter-circle cross-sections; a mesh sphere stands in at a distance.
std::vector<uint8_t> CurveGlobe() {
    constexpr float R = 32, K = 50;  // K: the paths' end tangents, near pi R / 2
    ContainerFile f;
    const uint32_t root = ContainerReserve(&f.image, MeshNode::kSize);
    const uint32_t set = ContainerReserve(&f.image, CurveSet::kSize);
    const uint32_t paths = ContainerReserve(&f.image, 2 * CurveSet::kEntrySize);
    const uint32_t crosses = ContainerReserve(&f.image, 4 * CurveSet::kEntrySize);
    // Each list's curves follow one another: curve i starts at i (the "ObjectSpace" pipes
    // find their place along a list by the starts).
    auto put = [&](uint32_t at, float c0[4], float c1[4], float density, float start) {
        ContainerPutFloats(&f.image, at, c0, 4);
        ContainerPutFloats(&f.image, at + 16, c1, 4);
        ContainerPutF32(&f.image, at + CurveSet::kCurveLength, 1);
        ContainerPutF32(&f.image, at + CurveSet::kCurveDensity, density);
        ContainerPutF32(&f.image, at + CurveSet::kCurveStart, start);
    };
    float z[4], r[4];
    Hermite(z, -R, 0, 0, K), Hermite(r, 0, R, K, 0);  // south: from the pole to the equator
    put(paths, z, r, 1.0f, 0);
    Hermite(z, 0, R, K, 0), Hermite(r, R, 0, 0, -K);  // north: from the equator to the pole
    put(paths + CurveSet::kEntrySize, z, r, 1.0f, 1);
    for (int q = 0; q < 4; ++q) {
        const float a0 = q * kPi / 2, a1 = a0 + kPi / 2, k = kPi / 2;
        float cx[4], cy[4];
        Hermite(cx, std::cos(a0), std::cos(a1), -k * std::sin(a0), -k * std::sin(a1));
        Hermite(cy, std::sin(a0), std::sin(a1), k * std::cos(a0), k * std::cos(a1));
        put(crosses + q * CurveSet::kEntrySize, cx, cy, 1.0f, float(q));
    }
    ContainerPutU32(&f.image, set + CurveSet::kCount, 2);
    ContainerPutRef(&f.image, set + CurveSet::kEntries, paths);
    ContainerPutU32(&f.image, set + CurveSet::kCrossCount, 4);
    ContainerPutRef(&f.image, set + CurveSet::kCrossEntries, crosses);
    ContainerPutF32(&f.image, set + CurveSet::kRadius, R * 1.1f);
    ContainerNode node;
    node.radius = R * 1.1f;
    node.finePart = ContainerAddPartGroups(&f.image, Bands(24, 12, 1, 1, SpherePos(R)));
    node.curveSet = set;
    node.fineRatio = 40;
    ContainerPutNode(&f.image, root, node);
    return ContainerBuild(f);
}

}  // namespace

bool AssetsWriteObjects(AssetWriter& w) {
    const std::vector<uint8_t> sphere = Sphere();
    const std::vector<uint8_t> torus = Torus(), snail = Object(Snail(), 70);
    auto globe = [] {
        std::vector<ContainerMesh> g = Bands(32, 16, 1, 1, SpherePos(40));
        auto ring = [](float u, float v, float* p, float* n) {
            const float a = 2 * kPi * u, b = 2 * kPi * v;
            n[0] = std::cos(b) * std::cos(a), n[1] = std::sin(b), n[2] = std::cos(b) * std::sin(a);
            p[0] = (58 + 2 * std::cos(b)) * std::cos(a), p[1] = 2 * n[1], p[2] = (58 + 2 * std::cos(b)) * std::sin(a);
        };
        g.push_back(GridBand(48, 6, 0, 6, 4, 1, ring));
        return Object(g, 60);
    };
    const float frameBar = 4;
    const std::vector<uint8_t> frame = Object(
        {Boxes({{0, -40, 0, 40 + frameBar, frameBar, frameBar}, {0, 40, 0, 40 + frameBar, frameBar, frameBar},
                {-40, 0, 0, frameBar, 40 - frameBar, frameBar}, {40, 0, 0, frameBar, 40 - frameBar, frameBar}})},
        60);
    return w.File("PROG/obj/belso2/gomb6lap_gorb_jo.cbo", sphere) && w.File("PROG/obj/gomb.cbj", sphere) &&
           w.File("PROG/obj/belso2/kugli2.cbj", torus) &&
           w.File("PROG/obj/belso2/bolygo0_jo.cbo",
                  LodObject({GridBand(8, 4, 0, 4, 1, 1, SpherePos(30))}, Bands(40, 20, 1, 1, SpherePos(30)), 30, 0.08f)) &&
           w.File("PROG/obj/belso2/kerettest.cbj", frame) &&
           w.File("PROG/obj/belso2/belso2_jo.cbo", PatchPillow()) && w.File("DATAS/belso.cbo", Object(Bands(32, 16, 2, 1, SpherePos(80, true)), 80)) &&
           w.File("PROG/obj/belso2/globusz.cbj", CurveGlobe()) && w.File("DATAS/glob_gyuru.cbj", globe()) && w.File("PROG/obj/belso2/csiga3_1v.cbj", snail) &&
           w.File("PROG/obj/belso2/zbetu_lap.cbo", Object({LetterZ(0)}, 50)) &&
           w.File("PROG/obj/belso2/zbetu.cbo", Object({LetterZ(8)}, 52)) &&
           w.File("PROG/obj/lap_X.cbo", Object({Plate(0)}, 71)) && w.File("PROG/obj/lap_Y.cbo", Object({Plate(1)}, 71)) &&
           w.File("PROG/obj/lap_Z.cbo", Object({Plate(2)}, 71)) && w.File("PROG/obj/kameratest.cbj", CameraMarker()) &&
           w.File("PROG/obj/kocka4v.cbo", MorphCube()) && w.File("DATAS/torus.cbo", torus) &&
           w.File("DATAS/csiga.cbj", snail) && w.File("DATAS/trefoil.c3d", TrefoilCurve()) &&
           w.File("DATAS/rugo.c3d", SpringCurve());
}
