// The six primitive batches through which all 3D geometry reaches the device: screen-space
// points; camera-space lines and their screen-space twin; camera-space triangles and their
// one- and two-texture screen-space twins. Emitters append vertices and 16-bit indices
// (rebased by the vertex count before the append) and raise the counts; a flush projects
// camera-space vertices in software (divide, log depth, fog or rim fade, lighting,
// environment coordinates, 16-bit fixed-point colour) and makes one draw call.
// Camera-space and screen-space vertices live in separate arrays. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

struct Tl3dPoint {  // fvf 0xC4
    float sx, sy, sz, rhw;
    uint32_t diffuse, specular;
};
struct Tl3dTex {  // fvf 0x1C4
    float sx, sy, sz, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
struct Tl3dTex2 {  // fvf 0x2C4
    float sx, sy, sz, rhw;
    uint32_t diffuse, specular;
    float u, v, s, t;
};
struct CamLineVertex {  // colour floats 0..255
    float x, y, z, red, green, blue;
};
struct CamTriVertex {  // a: the unit normal in camera space, or the colour 0..1 in mode 16
    float x, y, z, a[3], u, v, reserved[2];
};
static_assert(sizeof(Tl3dPoint) == 24 && sizeof(Tl3dTex) == 32 && sizeof(Tl3dTex2) == 40);
static_assert(sizeof(CamLineVertex) == 24 && sizeof(CamTriVertex) == 40);

struct BatchFormat {
    uint32_t fvf;  // 0: camera space, never drawn itself
    uint8_t shareVertices, shareIndices, tlSize, stride;
    uint16_t vertsPerPrim;
    uint8_t indexed, pretransformed;
    uint32_t formatIndex;
};
enum BatchRow : int {
    BATCH_POINTS = 0,
    BATCH_LINES_TL = 1,
    BATCH_LINES = 2,
    BATCH_TRIS = 3,
    BATCH_TRIS_TL1 = 4,
    BATCH_TRIS_TL2 = 5,
    BATCH_ROWS = 6,
};
extern const BatchFormat kBatchFormats[BATCH_ROWS];

struct Batch3d {
    BatchFormat format;
    void* vertices;  // stride x capacity bytes (owned unless shareVertices)
    uint16_t vertexCapacity, vertexCount;
    uint16_t indexCapacity;
    uint16_t* indices;  // owned unless shareIndices; null when not indexed
    uint16_t indexCount;
    uint32_t twoTexture;  // camera-space triangles: project into the two-texture twin

    CamTriVertex* camTris() const { return static_cast<CamTriVertex*>(vertices); }
    CamLineVertex* camLines() const { return static_cast<CamLineVertex*>(vertices); }
    Tl3dPoint* tl() const { return static_cast<Tl3dPoint*>(vertices); }
    Tl3dTex* tl1() const { return static_cast<Tl3dTex*>(vertices); }
    Tl3dTex2* tl2() const { return static_cast<Tl3dTex2*>(vertices); }
};

extern Batch3d g_batchPoints, g_batchLines, g_batchLinesTl, g_batchTris, g_batchTrisTl1, g_batchTrisTl2;
extern BOOL g_batchInitialised;

// The light and fog terms in force, set by the 3D bracket before its first Batch3dSetShading.
struct Shade3dTerms {
    float ambient;        // t, 0..1
    float wrap;           // a: the Lambert term's offset (-1..0.9999)
    float lightDir[3];    // camera space, unit
    uint8_t lightColour[3];  // red, green, blue
    uint8_t fogColour[3];
    float fogStart;       // camera-space distance where the fade begins
};
extern Shade3dTerms g_shade3d;
extern uint32_t g_shadingWord;  // 0, 1, 2, 4, 8, 9, 10, 12 or 16
// Texture slots: entry 0 the current bracket's environment texture, 1..8 the 128 .. 1 pixel
// environment targets; -1 binds no texture (stage 1 then reads white).
extern int g_envChain[9];

BOOL Batch3dCreate(Batch3d* batch, int row, uint16_t vertexCapacity, uint16_t indexCapacity, const Batch3d* shareVertices,
                   const Batch3d* shareIndices);
BOOL Batch3dInit();
void Batch3dFree(Batch3d* batch);
void Batch3dShutdown();

// Room for n more vertices and m more primitives, keeping the near-clip reserve (a
// triangle batch counts 6 indices per primitive: a quad's two triangles).
int Batch3dHasRoom(const Batch3d* batch, int n, int m);
int Batch3dReserve(Batch3d* batch, int n, int m);
// Draws and empties the batch. FALSE when a draw fails (the counts are then kept for a
// direct draw; a camera-space batch reports its twin's result and is emptied).
BOOL Batch3dFlush(Batch3d* batch);
// Projects g_batchTris into its current twin; returns the twin.
Batch3d* Batch3dProjectSoft(Batch3d* batch);
BOOL Batch3dSetShading(int mode, float strength);

// Pieces of the projection, exposed for the tables of the tests.
int Batch3dFogFade(float z);                          // 0..4095 by distance
int Batch3dRimFade(const float p[3], const float a[3]);  // 0..4095, 0 facing the eye
int Batch3dEnvEntry(float strength);                  // the chain entry of sphere-env shading
void Batch3dSphereMap(const float p[3], const float normal[3], float* s, float* t);
