// A small scene renderer of its own: cameras, mesh objects read from mesh files, materials,
// sprites and camera paths in fixed tables, drawn through the Direct3D device. The live 3D
// effects do not use it (they are in render3d/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/types.h"

constexpr int SCENE_CAMERAS = 16, SCENE_MESHES = 512, SCENE_SPRITES = 32, SCENE_MATERIALS = 32,
              SCENE_FLARES = 32, SCENE_PATHS = 32;

struct SceneVertex {  // 32 bytes in the file
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(SceneVertex) == 32);
struct ScenePathPoint {  // 24 bytes in the file: a position and a direction
    float x, y, z, dx, dy, dz;
};
static_assert(sizeof(ScenePathPoint) == 24);

struct SceneCamera {
    float x, y, z, heading;
    float nearZ = 1.0f, farZ = 3000.0f;
};
struct SceneMaterial {
    float r, g, b;  // the packed 0xRRGGBB colour, each byte / 255
    int texture;    // a texture slot, -1 none
};
struct SceneMesh {
    float pos[3] = {0, 0, 0}, rot[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    int faceCount = 0;
    std::vector<SceneVertex> vertices;
    std::vector<int32_t> triangles;  // three vertex indices a triangle (faces split into fans)
    std::vector<int32_t> materials;  // a material per triangle, -1 none
    bool visible = true;
};
struct SceneSprite {
    int texture;
    float x, y, z, size;
};
struct ScenePath {
    std::vector<ScenePathPoint> points;
    int current = 0;
};

struct SceneTables {
    int cameraCount = 0, meshCount = 0, spriteCount = 0, materialCount = 0, flareCount = 0, pathCount = 0;
    SceneCamera cameras[SCENE_CAMERAS];
    SceneMesh meshes[SCENE_MESHES];
    SceneSprite sprites[SCENE_SPRITES];
    SceneMaterial materials[SCENE_MATERIALS];
    ScenePath paths[SCENE_PATHS];
};
extern SceneTables g_sceneTables;

// Every table empty again (the engine's start-up sets the counts to 0).
void SceneReset();

// The adders give the new entry's index, or -1 (a full table, a file that cannot be read or
// does not hold what its header says); the reason of the last refusal is in SceneError().
int SceneAddCamera(float x, float y, float z, float heading);
// A texture name is looked up by its file part in the data folder only.
int SceneAddMaterial(uint32_t colour, const char* textureName);
int SceneAddMesh(const char* path);
// The same from a mesh file's bytes.
int SceneAddMeshData(const uint8_t* data, size_t size);
int SceneAddPath(const char* path);
int SceneAddSprite(int texture, float x, float y, float z, float size);
const std::string& SceneError();

// One step of the animation: object 0 moves to the next point of path 0, 600 units above it.
void SceneAnimate();
// Draws the visible objects, seen from the camera, into the current target (inside a scene).
BOOL SceneDraw(int camera);
