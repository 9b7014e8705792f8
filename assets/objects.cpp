// The built-in 3D objects below PROG/obj, written as container files by the engine's own
// writer: a sphere (the sky and the test spheres) and a ring torus (the demonstrations).
#include <cmath>

#include "assets/asset_writer.h"
#include "render3d/container_writer.h"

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

}  // namespace

bool AssetsWriteObjects(AssetWriter& w) {
    const std::vector<uint8_t> sphere = Sphere();
    return w.File("PROG/obj/belso2/gomb6lap_gorb_jo.cbo", sphere) && w.File("PROG/obj/gomb.cbj", sphere) &&
           w.File("PROG/obj/belso2/kugli2.cbj", Torus());
}
