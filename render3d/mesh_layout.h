// Byte layouts of the structures inside a container image: mesh nodes, mesh parts, patch
// sets and curve sets. Shared by the loader's checks, the writer and the renderers, so that
// one list says where every field lives. Offsets are from the start of each structure;
// pointer fields are relocated slots (see container.h).
#pragma once

#include <cstdint>

// Mesh node, 92 bytes.
namespace MeshNode {
constexpr uint32_t kSize = 92;
constexpr uint32_t kBoundCount = 0x04;  // i32; < 0: point test alone on -boundCount points
constexpr uint32_t kBoundPoints = 0x08;  // -> vec3[|boundCount|]
constexpr uint32_t kCoarsePart = 0x0C;   // -> mesh part or null
constexpr uint32_t kChildCount = 0x10;   // i32
constexpr uint32_t kChildren = 0x14;     // -> childCount nodes
constexpr uint32_t kChildXforms = 0x18;  // -> childCount Xforms of 12 floats
constexpr uint32_t kFinePart = 0x1C;     // -> mesh part or null
constexpr uint32_t kCurveSet = 0x20;     // -> curve set or null
constexpr uint32_t kPatchSet = 0x24;     // -> patch set or null
constexpr uint32_t kRadius = 0x2C;       // f32
constexpr uint32_t kCentreOffset = 0x30;  // f32 along the object's z axis
constexpr uint32_t kMinRatio = 0x3C;
constexpr uint32_t kCoarseRatio = 0x44;
constexpr uint32_t kDetailRatio = 0x4C;
constexpr uint32_t kFineRatio = 0x54;
constexpr int kMaxBoundPoints = 16;  // the scratch of transformed bound points
constexpr int kMaxDepth = 32;        // deepest child chain an object may have
}  // namespace MeshNode

// Mesh part, 0x30 bytes.
namespace MeshPart {
constexpr uint32_t kSize = 0x30;
constexpr uint32_t kMinusGroups = 0x00;  // i32: minus the number of groups (>= 0 draws nothing)
constexpr uint32_t kGroups = 0x10;       // -> per group u16 triangles, u16 quads, u16 vertices
constexpr uint32_t kPositions = 0x14;    // -> vec3 per vertex
constexpr uint32_t kNormals = 0x18;      // -> vec3 per vertex
constexpr uint32_t kTexCoords = 0x1C;    // -> 2 floats per vertex
constexpr uint32_t kTriangles = 0x28;    // -> 8 bytes each: 3 u16 vertex numbers, 1 u16 unused
constexpr uint32_t kQuads = 0x2C;        // -> 8 bytes each: 4 u16 vertex numbers a, b, c, d
constexpr uint32_t kGroupSize = 6;
constexpr uint32_t kPrimSize = 8;
}  // namespace MeshPart

// Patch set, 0x24 bytes, and its 0x104-byte bicubic patch records.
namespace PatchSet {
constexpr uint32_t kSize = 0x24;
constexpr uint32_t kCount = 0x00;    // i32
constexpr uint32_t kPatches = 0x04;  // -> count records
constexpr uint32_t kCentre = 0x08;   // vec3
constexpr uint32_t kRadius = 0x20;
constexpr uint32_t kRecordSize = 0x104;  // all floats
}  // namespace PatchSet

// Curve set, 0x24 bytes: surfaces swept from a path curve and a cross-section curve, one
// surface for every pair of a path (list at 0x08 / 0x0C) and a cross-section (list at 0x00 /
// 0x04). Both lists hold curve records of 64 bytes, the layout every reader of curve sets
// uses: three cubic channels (a, b, c, d) at 0x00, 0x10, 0x20 (a path: z(u), r(u); a cross-
// section: cx(v), cy(v); the third channel is read only by the pipes), the length at 0x30,
// the density (grid cells per unit of projected size) at 0x34, the start at 0x38; all floats.
namespace CurveSet {
constexpr uint32_t kSize = 0x24;
constexpr uint32_t kCrossCount = 0x00;    // i32
constexpr uint32_t kCrossEntries = 0x04;  // -> crossCount records
constexpr uint32_t kCount = 0x08;         // i32: paths
constexpr uint32_t kEntries = 0x0C;       // -> count records
constexpr uint32_t kZOffset = 0x10;       // along the object's z axis
constexpr uint32_t kRadius = 0x20;
constexpr uint32_t kEntrySize = 64;
constexpr uint32_t kCurveLength = 0x30;
constexpr uint32_t kCurveDensity = 0x34;
constexpr uint32_t kCurveStart = 0x38;
}  // namespace CurveSet

// Curve files keep their channel and segment counts in front of the image; each segment holds
// one cubic quadruple per channel and a last quadruple for the texture coordinate.
namespace CurveFile {
constexpr uint32_t kPrefixSize = 8;  // u32 channels (1..6), u32 segments
constexpr uint32_t kMaxChannels = 6;
constexpr uint32_t kQuadSize = 16;
}  // namespace CurveFile
