// Mesh and path files are untrusted: every count is checked against the file's size and
// the tables' room, every index against the vertices and materials, before anything is
// added; a refused file leaves the tables as they were.
#include "device/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>

#include "device/d3d_device.h"
#include "device/image.h"
#include "device/texture_store.h"
#include "platform/win32/win32.h"
#include "runtime/files.h"

// Fills the shared scene tables and draws the meshes from them. The add functions check their
// input first, then write to the tables and return the new index, or return -1 through Refuse,
// which keeps the reason for SceneError. SceneAnimate turns the meshes and moves the first one
// along a path between draws; SceneDraw projects, sorts and colours them, then hands over to the
// sprites and the grid. SceneReset empties the tables, after which earlier indices no longer hold.
SceneTables g_sceneTables;

namespace {

// Holds the last refusal. SceneReset and a successful mesh load clear it, the other adders do not,
// so the return value decides whether a call failed.
std::string g_error;
constexpr uint32_t kMaxFileBytes = 64u << 20;
constexpr uint32_t kMaxVertices = 1u << 20;
constexpr size_t kMaterialRecord = 32;  // the packed colour and a 28-byte texture name

// Walks the mesh bytes from front to back; p and left move together, and a read that does not fit
// moves neither.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool Word(uint32_t* out) {
        if (left < 4) return false;
        std::memcpy(out, p, 4);
        p += 4;
        left -= 4;
        return true;
    }
    // bytes is 64 bits wide so that a count times its record size cannot wrap before the
    // comparison. Zero bytes gives the current position, not null, so an empty block passes.
    const uint8_t* Take(uint64_t bytes) {
        if (bytes > left) return nullptr;
        const uint8_t* at = p;
        p += bytes;
        left -= static_cast<size_t>(bytes);
        return at;
    }
};

int Refuse(const std::string& why) {
    g_error = why;
    return -1;
}

// The file part of a name: no folder of the name reaches outside the data folder.
std::string FilePart(const char* name) {
    std::string s = name ? name : "";
    // The colon cuts a drive prefix as well: "C:a.tga" and "../b/a.tga" both become "a.tga".
    const size_t cut = s.find_last_of("\\/:");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    if (s == "." || s == "..") return "";
    return s;
}

int LoadMaterialTexture(const char* name) {
    const std::string file = FilePart(name);
    if (file.empty()) return -1;
    const std::string path = std::string(g_datasPath) + file;
    if (!TgaReadHeader(path.c_str()) || g_tgaWidth == 0 || g_tgaHeight == 0) return -1;
    if (!TexCreateFromFile(path.c_str(), g_tgaWidth, g_tgaHeight, TEXFMT_A8R8G8B8, 0)) return -1;
    return g_texLastCreated;
}

}  // namespace

const std::string& SceneError() { return g_error; }

void SceneReset() {
    // The entries are cleared before the counts, which bound these loops, go to zero; clearing a
    // mesh or path also drops the contents of its vectors.
    for (int i = 0; i < g_sceneTables.meshCount; ++i) g_sceneTables.meshes[i] = SceneMesh{};
    for (int i = 0; i < g_sceneTables.pathCount; ++i) g_sceneTables.paths[i] = ScenePath{};
    for (int i = 0; i < g_sceneTables.spriteCount; ++i) g_sceneTables.sprites[i] = SceneSprite{};
    g_sceneTables.cameraCount = g_sceneTables.meshCount = g_sceneTables.spriteCount = g_sceneTables.materialCount = 0;
    g_sceneTables.flareCount = g_sceneTables.pathCount = 0;
    g_sceneTables.lastTick = GetTickCount();
    g_sceneTables.angle = 0;
    g_error.clear();
}

int SceneAddCamera(float x, float y, float z, float heading) {
    if (g_sceneTables.cameraCount >= SCENE_CAMERAS) return Refuse("the camera table is full");
    g_sceneTables.cameras[g_sceneTables.cameraCount] = SceneCamera{x, y, z, heading};
    return g_sceneTables.cameraCount++;
}

// A texture that cannot be loaded does not refuse the material, which is then added with texture
// -1. Room is tested before loading, so a refusal creates no texture.
int SceneAddMaterial(uint32_t colour, const char* textureName) {
    if (g_sceneTables.materialCount >= SCENE_MATERIALS) return Refuse("the material table is full");
    SceneMaterial m{(colour >> 16 & 0xFF) / 255.0f, (colour >> 8 & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, -1};
    if (textureName && *textureName) m.texture = LoadMaterialTexture(textureName);
    g_sceneTables.materials[g_sceneTables.materialCount] = m;
    return g_sceneTables.materialCount++;
}

// Reads a version word, the counts, the vertices, the faces, one material index per face and the
// material records, in that order. Version 0 stores plain triangles, version 1 an index list of
// faces with three or more corners. The new object is built in a local mesh and moved into its
// table only at the end.
int SceneAddMeshData(const uint8_t* data, size_t size) {
    if (g_sceneTables.meshCount >= SCENE_MESHES) return Refuse("the mesh table is full");
    if (!data) return Refuse("no mesh data");
    Reader r{data, size};
    uint32_t version, V, F, I = 0, M, T;
    if (!r.Word(&version)) return Refuse("the mesh file is empty");
    if (version > 1) return Refuse("unknown mesh file version");
    if (!r.Word(&V) || !r.Word(&F) || (version == 1 && !r.Word(&I)) || !r.Word(&M) || !r.Word(&T))
        return Refuse("the mesh header is cut short");
    if (V == 0 || V > kMaxVertices || F > kMaxVertices || I > 8 * kMaxVertices || M > kMaxVertices)
        return Refuse("the mesh counts are out of range");
    // Checked here so that the SceneAddMaterial calls at the end cannot run out of room halfway.
    if (T > static_cast<uint32_t>(SCENE_MATERIALS - g_sceneTables.materialCount))
        return Refuse("the material table has no room for the mesh's materials");

    SceneMesh mesh;
    const uint8_t* verts = r.Take(uint64_t(V) * 32);
    if (!verts) return Refuse("the mesh file is shorter than its vertices");
    mesh.vertices.resize(V);
    std::memcpy(mesh.vertices.data(), verts, size_t(V) * 32);
    for (SceneVertex& v : mesh.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.u) ||
            !std::isfinite(v.v))
            return Refuse("a mesh vertex is not a number");
        // The normal is the direction from the object's origin, whatever the file held: (3, 0, 4)
        // gives (0.6, 0, 0.8). A vertex at the origin has no direction and gets (0, 0, 1).
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v.nx = len > 0 ? v.x / len : 0, v.ny = len > 0 ? v.y / len : 0, v.nz = len > 0 ? v.z / len : 1;
    }
    // Remembers the face each triangle came from, as materials are given per face but drawn per
    // triangle.
    std::vector<int> faceOfTriangle;
    if (version == 0) {
        const uint8_t* tris = r.Take(uint64_t(F) * 12);
        if (!tris) return Refuse("the mesh file is shorter than its triangles");
        mesh.triangles.resize(size_t(F) * 3);
        std::memcpy(mesh.triangles.data(), tris, size_t(F) * 12);
        for (uint32_t f = 0; f < F; ++f) faceOfTriangle.push_back(static_cast<int>(f));
    } else {
        const uint8_t* list = r.Take(uint64_t(I) * 4);
        if (!list) return Refuse("the mesh file is shorter than its index list");
        std::vector<int32_t> words(I);
        std::memcpy(words.data(), list, size_t(I) * 4);
        size_t at = 0;
        for (uint32_t f = 0; f < F; ++f) {
            if (at >= words.size()) return Refuse("the index list ends before its faces");
            const int32_t n = words[at++];
            // at is no greater than the list size here, so the subtraction cannot wrap. Testing n
            // < 3 first keeps a negative count from becoming a huge one in the cast.
            if (n < 3 || static_cast<size_t>(n) > words.size() - at) return Refuse("a face's vertex count is wrong");
            // The entry 4, 0, 1, 2, 3 gives the triangles 0 1 2 and 0 2 3, both of the same face.
            for (int32_t k = 1; k + 1 < n; ++k) {  // a fan
                mesh.triangles.push_back(words[at]);
                mesh.triangles.push_back(words[at + k]);
                mesh.triangles.push_back(words[at + k + 1]);
                faceOfTriangle.push_back(static_cast<int>(f));
            }
            at += static_cast<size_t>(n);
        }
        if (at != words.size()) return Refuse("the index list holds more than its faces");
    }
    // SceneDraw uses these indices without a check of its own, so both versions must pass here.
    for (int32_t index : mesh.triangles)
        if (index < 0 || static_cast<uint32_t>(index) >= V) return Refuse("a face names a vertex the mesh lacks");

    // No indices at all is allowed: each triangle then gets -1 and is drawn white.
    if (M != 0 && M != F) return Refuse("the material indices do not match the faces");
    const uint8_t* mats = r.Take(uint64_t(M) * 4);
    if (!mats) return Refuse("the mesh file is shorter than its material indices");
    std::vector<int32_t> faceMaterial(M);
    std::memcpy(faceMaterial.data(), mats, size_t(M) * 4);
    for (int32_t m : faceMaterial)
        if (m < 0 || static_cast<uint32_t>(m) >= T) return Refuse("a face names a material the mesh lacks");
    const uint8_t* records = r.Take(uint64_t(T) * kMaterialRecord);
    if (!records) return Refuse("the mesh file is shorter than its materials");

    // All checked: the materials and the object go into the tables.
    const int base = g_sceneTables.materialCount;
    for (uint32_t t = 0; t < T; ++t) {
        uint32_t colour;
        std::memcpy(&colour, records + t * kMaterialRecord, 4);
        // One byte more than the stored name, so a name filling all 28 still ends in a zero.
        char name[29] = {};
        std::memcpy(name, records + t * kMaterialRecord + 4, 28);
        SceneAddMaterial(colour, name);
    }
    mesh.faceCount = static_cast<int>(F);
    // File indices count from 0 within the mesh and base moves them to the table: with 5 materials
    // already there, index 2 becomes 7.
    for (int face : faceOfTriangle) mesh.materials.push_back(M ? base + faceMaterial[face] : -1);
    g_sceneTables.meshes[g_sceneTables.meshCount] = std::move(mesh);
    g_error.clear();
    return g_sceneTables.meshCount++;
}

int SceneAddMesh(const char* path) {
    uint32_t size = 0;
    if (!path || !FileSizeOf(path, &size)) return Refuse("the mesh file cannot be read");
    if (size > kMaxFileBytes) return Refuse("the mesh file is too large");
    std::vector<uint8_t> data(size);
    if (size && !FileReadAll(path, data.data(), size)) return Refuse("the mesh file cannot be read");
    return SceneAddMeshData(data.data(), data.size());
}

int SceneAddPath(const char* path) {
    if (g_sceneTables.pathCount >= SCENE_PATHS) return Refuse("the camera-path table is full");
    uint32_t size = 0;
    if (!path || !FileSizeOf(path, &size)) return Refuse("the path file cannot be read");
    if (size > kMaxFileBytes) return Refuse("the path file is too large");
    if (size < sizeof(ScenePathPoint)) return Refuse("the path file holds no point");
    ScenePath p;
    p.points.resize(size / sizeof(ScenePathPoint));  // a cut last point is left out
    std::vector<uint8_t> data(size);
    if (!FileReadAll(path, data.data(), size)) return Refuse("the path file cannot be read");
    std::memcpy(p.points.data(), data.data(), p.points.size() * sizeof(ScenePathPoint));
    for (const ScenePathPoint& q : p.points)
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return Refuse("a path point is not a number");
    g_sceneTables.paths[g_sceneTables.pathCount] = std::move(p);
    return g_sceneTables.pathCount++;
}

int SceneAddSprite(int texture, float x, float y, float z, float size, uint32_t colour) {
    if (g_sceneTables.spriteCount >= SCENE_SPRITES) return Refuse("the sprite table is full");
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(size))
        return Refuse("a sprite position is not a number");
    // The texture slot is stored unchecked; SceneDrawSprites tests it. The top byte of the colour
    // is dropped, since drawing adds the alpha.
    g_sceneTables.sprites[g_sceneTables.spriteCount] = SceneSprite{texture, x, y, z, size, colour & 0xFFFFFF};
    return g_sceneTables.spriteCount++;
}

int SceneAddSpriteImage(const char* imageName, float x, float y, float z, float size) {
    if (g_sceneTables.spriteCount >= SCENE_SPRITES) return Refuse("the sprite table is full");
    const int texture = LoadMaterialTexture(imageName);
    if (texture < 0) return Refuse("the sprite image cannot be loaded");
    return SceneAddSprite(texture, x, y, z, size);
}

int SceneAddFlare(float x, float y, float z, uint32_t colour, int follow) {
    if (g_sceneTables.flareCount >= SCENE_FLARES) return Refuse("the flare table is full");
    // -1 means no object; otherwise the mesh must already be in the table, so meshes are added
    // before the flares that follow them.
    if (follow < -1 || follow >= g_sceneTables.meshCount) return Refuse("the flare follows no object");
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return Refuse("a flare position is not a number");
    colour &= 0xFFFFFF;
    g_sceneTables.flares[g_sceneTables.flareCount] = SceneFlare{
        x, y, z, (colour >> 16 & 0xFF) / 255.0f, (colour >> 8 & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, colour, follow, true};
    return g_sceneTables.flareCount++;
}

void SceneAnimate() {
    const DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // milliseconds.
    const DWORD steps = now - g_sceneTables.lastTick;
    g_sceneTables.lastTick = now;
    // The turn is 0.02 radians per millisecond, so 32 ms add 0.64. fmod keeps the angle within
    // about one turn, so float precision does not fade as time runs on.
    g_sceneTables.angle = std::fmod(g_sceneTables.angle + 0.02f * static_cast<float>(steps), 6.283f);
    for (int i = 0; i < g_sceneTables.meshCount; ++i) g_sceneTables.meshes[i].rot[1] = g_sceneTables.angle;
    if (g_sceneTables.meshCount == 0 || g_sceneTables.pathCount == 0 || g_sceneTables.paths[0].points.empty()) return;
    ScenePath& p = g_sceneTables.paths[0];
    // Moves one point per call whatever the time passed, and returns to the first after the last.
    // Only path 0 and mesh 0 take part.
    p.current = (p.current + 1) % static_cast<int>(p.points.size());
    const ScenePathPoint& q = p.points[p.current];
    SceneMesh& m = g_sceneTables.meshes[0];
    m.pos[0] = q.x, m.pos[1] = q.y + 600.0f, m.pos[2] = q.z;
}

BOOL SceneDraw(int camera) {
    if (camera < 0 || camera >= g_sceneTables.cameraCount) return FALSE;
    const SceneCamera& c = g_sceneTables.cameras[camera];
    const float W = g_targetWidth > 0 ? g_targetWidth : 1, H = g_targetHeight > 0 ? g_targetHeight : 1;
    const float cs = std::cos(-c.heading), sn = std::sin(-c.heading);
    D3DSetTexture(-1);
    std::vector<SceneTlVertex> out;
    for (int i = 0; i < g_sceneTables.meshCount; ++i) {
        const SceneMesh& m = g_sceneTables.meshes[i];
        if (!m.visible) continue;
        std::vector<SceneTlVertex> screen(m.vertices.size());
        std::vector<bool> inFront(m.vertices.size());
        const float ca = std::cos(m.rot[1]), sa = std::sin(m.rot[1]);  // the object's turn
        for (size_t k = 0; k < m.vertices.size(); ++k) {
            const SceneVertex& v = m.vertices[k];
            const float ox = v.x * m.scale[0], oz = v.z * m.scale[2];
            // Scale comes first, then the turn about the vertical axis, then the position; the
            // camera's place is taken off in the same step.
            const float wx = ca * ox + sa * oz + m.pos[0] - c.x, wy = v.y * m.scale[1] + m.pos[1] - c.y,
                        wz = -sa * ox + ca * oz + m.pos[2] - c.z;
            const float x = cs * wx + sn * wz, z = -sn * wx + cs * wz, y = wy;
            inFront[k] = z >= c.nearZ && z <= c.farZ;
            // A rejected vertex gets z = 1 just to avoid a division by zero; its triangles are
            // left out below.
            const float zz = inFront[k] ? z : 1.0f;
            screen[k] = SceneTlVertex{x * 740.0f / zz + W / 2, H / 2 - y * 480.0f / zz, (zz + 1500.0f) * 0.0003327787f,
                                   1.0f / zz, 0xFFFFFFFFu, 0, v.u, v.v};
        }
        // Far triangles first: the targets have no depth buffer to sort them.
        std::vector<std::pair<float, size_t>> order;
        for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
            const int a = m.triangles[t], b = m.triangles[t + 1], d = m.triangles[t + 2];
            if (!inFront[a] || !inFront[b] || !inFront[d]) continue;  // no clipping: near triangles are left out
            // The key is the sum of 1 / z, so ascending order is far to near: three corners at z =
            // 100 give 0.03, at z = 10 they give 0.3. Sorting is within one mesh; the meshes
            // themselves are drawn in table order.
            order.emplace_back(screen[a].rhw + screen[b].rhw + screen[d].rhw, t);
        }
        std::sort(order.begin(), order.end());
        out.clear();
        for (const auto& [depth, t] : order) {
            const int a = m.triangles[t], b = m.triangles[t + 1], d = m.triangles[t + 2];
            const int mat = m.materials.empty() ? -1 : m.materials[t / 3];
            uint32_t colour = 0xFFFFFFFFu;
            if (mat >= 0 && mat < g_sceneTables.materialCount) {
                const SceneMaterial& s = g_sceneTables.materials[mat];
                // The added 0.5 rounds, so a channel stored as 128 / 255 comes back as 128 and
                // cannot slip to 127.
                colour = 0xFF000000u | uint32_t(s.r * 255.0f + 0.5f) << 16 | uint32_t(s.g * 255.0f + 0.5f) << 8 |
                         uint32_t(s.b * 255.0f + 0.5f);
            }
            for (int idx : {a, b, d}) {
                // A copy, since triangles sharing a vertex may have different colours.
                SceneTlVertex v = screen[idx];
                v.diffuse = colour;
                out.push_back(v);
            }
        }
        if (!out.empty() && !D3DDraw(D3DPT_TRIANGLELIST, out.data(), static_cast<int>(out.size()))) return FALSE;
    }
    return SceneDrawSprites(camera) && SceneDrawGrid();
}
