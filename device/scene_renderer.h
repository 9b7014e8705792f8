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
// A pre-transformed vertex as the device draws it (vertex format 0x1C4).
struct SceneTlVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;  // 0xAARRGGBB
    float u, v;
};
struct SceneSprite {
    int texture;  // a texture slot, -1 none
    float x, y, z, size;
    uint32_t colour = 0xFFFFFF;
    SceneTlVertex screen[4] = {};  // prepared by the last draw
};
struct SceneFlare {
    float x, y, z;
    float r, g, b;  // the packed colour, each byte / 255
    uint32_t colour;
    int follow;     // the mesh object whose position it takes, -1 none
    bool enabled;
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
    SceneFlare flares[SCENE_FLARES];
    ScenePath paths[SCENE_PATHS];
    uint32_t lastTick = 0;  // the tick counter at the last animation step (or the engine's start)
    float angle = 0;        // the objects' turn about their vertical axis, 0..6.283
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
int SceneAddSprite(int texture, float x, float y, float z, float size, uint32_t colour = 0xFFFFFF);
// A sprite of an image file of the data folder (looked up by its file part), loaded into a
// new texture.
int SceneAddSpriteImage(const char* imageName, float x, float y, float z, float size);
// A light flare at a position, or following mesh object `follow` (-1 none); enabled.
int SceneAddFlare(float x, float y, float z, uint32_t colour, int follow);
const std::string& SceneError();

// One step of the animation: the objects turn by 0.02 for every millisecond since the last
// step (wrapped at 6.283) and object 0 moves to the next point of path 0, 600 units above it.
void SceneAnimate();
// Draws the visible objects, the sprites and the floor grid, seen from the camera, into the
// current target (inside a scene). FALSE for a camera the table lacks or a device failure.
BOOL SceneDraw(int camera);

// --- further drawing (scene_drawing.cpp); every call draws inside a scene -------------------

// The fog colour (0xRRGGBB) that sprites and the grid fade into, and the vertical scale and
// offset of their projection.
extern uint32_t g_sceneFogColour;
extern float g_sceneVScale, g_sceneVOffset;
// A camera-space point on the screen: x 740 / z + half the width, y 480 / z x the vertical
// scale + half the height + the offset, depth (z + 1500) / 3005, 1 / z. FALSE at z < 1.
bool SceneProject(float x, float y, float z, SceneTlVertex* out);
// The fade with distance: f = (z - 30) / 210; specular = the fog colour x f, diffuse = the
// colour x (1 - f / 2), each channel kept within a byte.
void SceneFade(float z, uint32_t colour, uint32_t* diffuse, uint32_t* specular);
// A world point in the camera's space.
void SceneToCamera(const SceneCamera& camera, const float world[3], float out[3]);

// The 7 x 7 floor grid: points 30 apart, x from -90, 30 below the eye, depth 210 to 30.
BOOL SceneDrawGrid();
// The sprites of the table, each a camera-facing square 800 x size / (z^2 / 8) pixels wide.
BOOL SceneDrawSprites(int camera);
// A full-screen quad of texture slot 0 at depth 0.9999 (texture coordinates up to 0.7813);
// nothing without that texture.
BOOL SceneDrawBackground();
// The enabled flares as additive squares (`size` wide at depth 1).
BOOL SceneDrawFlares(int camera, float size);
// The twelve edges of a box between two world corners.
BOOL SceneDrawBox(int camera, const float lo[3], const float hi[3], uint32_t colour);
// `count` world points (3 floats each), 0..SCENE_BLOCK_VERTICES; other counts are refused.
BOOL SceneDrawPoints(int camera, const float* points, int count, uint32_t colour);
// A one-pixel frame round the target.
BOOL SceneDrawFrame(uint32_t colour);

// The vertex block prepared by the caller for SceneDrawFan; allocated with the module.
constexpr int SCENE_BLOCK_VERTICES = 1024;
extern SceneTlVertex g_sceneBlock[SCENE_BLOCK_VERTICES];
// A triangle fan of the block's first `count` vertices (3..SCENE_BLOCK_VERTICES).
BOOL SceneDrawFan(int count);
// The circle table: 20 steps of 0.05 turn (cos, sin).
constexpr int SCENE_CIRCLE_STEPS = 20;
extern const float g_sceneCircle[SCENE_CIRCLE_STEPS][2];
// A filled circle on the screen through the block and the table.
BOOL SceneDrawCircle(float x, float y, float radius, uint32_t colour);

// The plotter: `count` points (x, y pairs, 0..SCENE_PLOT_MAX) as 5-6-5 colour pixels into the
// 256 x 256 area at the top left of the back buffer, coordinates x 0.21333334 round its
// centre, clipped to -128..127. Locks the back buffer: call it outside a scene.
constexpr int SCENE_PLOT_MAX = 65536;
BOOL ScenePlot(const float* points, int count, uint16_t colour565);
// Text into a texture through the text output, yellow on black, from (x, y).
BOOL SceneDrawText(int texture, int x, int y, const char* text);
