// A mesh and a camera path for the stand-alone scene renderer: a cube of six four-sided
// faces in two materials (mesh file version 1) and a circle of 64 path points around it.
#include <cmath>
#include <cstring>

#include "assets/asset_writer.h"

namespace {

void Word(std::vector<uint8_t>& b, uint32_t v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
}
void Float(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Word(b, v);
}

std::vector<uint8_t> Cube() {
    std::vector<uint8_t> b;
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    Word(b, 1);                    // version
    Word(b, 8), Word(b, 6);        // vertices, faces
    Word(b, 6 * 5);                // index-list length
    Word(b, 6), Word(b, 2);        // material indices, materials
    for (int i = 0; i < 8; ++i) {  // corners of a cube 100 units wide
        const float x = i & 1 ? 50.f : -50.f, y = i & 2 ? 50.f : -50.f, z = i & 4 ? 50.f : -50.f;
        Float(b, x), Float(b, y), Float(b, z);
        Float(b, 0), Float(b, 0), Float(b, 0);  // the normal is made at load
        Float(b, i & 1 ? 1.f : 0.f), Float(b, i & 2 ? 1.f : 0.f);
    }
    for (const auto& f : faces) {
        Word(b, 4);
        for (int k : f) Word(b, static_cast<uint32_t>(k));
    }
    for (int i = 0; i < 6; ++i) Word(b, i & 1);
    const uint32_t colours[2] = {0xE04020, 0x2060E0};
    for (uint32_t c : colours) {
        Word(b, c);
        b.insert(b.end(), 28, 0);  // no texture
    }
    return b;
}

std::vector<uint8_t> Circle() {
    std::vector<uint8_t> b;
    for (int i = 0; i < 64; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 64;
        Float(b, 400 * std::cos(a)), Float(b, 0), Float(b, 400 * std::sin(a));
        Float(b, -std::sin(a)), Float(b, 0), Float(b, std::cos(a));
    }
    return b;
}

}  // namespace

bool AssetsWriteSceneFiles(AssetWriter& w) {
    return w.File("DATAS/scene_cube.msh", Cube()) && w.File("DATAS/scene_circle.pth", Circle());
}
