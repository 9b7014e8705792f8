// The writer of container files, shared by the asset generator and the tests: an image is
// built up from zeroed, 4-aligned blocks with pointer slots recorded as relocations, then
// laid out with its header, relocation table and optional mask and keys.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render3d/container.h"

struct ContainerImage {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> relocs;  // slots holding offsets from the root
};

// A zeroed block of `bytes` bytes at the end of the image; returns its offset (4-aligned).
uint32_t ContainerReserve(ContainerImage* image, uint32_t bytes);
void ContainerPutU32(ContainerImage* image, uint32_t at, uint32_t value);
void ContainerPutU16(ContainerImage* image, uint32_t at, uint16_t value);
void ContainerPutF32(ContainerImage* image, uint32_t at, float value);
void ContainerPutFloats(ContainerImage* image, uint32_t at, const float* values, size_t count);
// Slot `slot` points at `target`: stores the offset and records the relocation.
void ContainerPutRef(ContainerImage* image, uint32_t slot, uint32_t target);

struct ContainerSpan {
    uint16_t repeat = 1;
    std::vector<std::pair<uint8_t, uint8_t>> pairs;  // (skipBytes, copyFloats)
};

struct ContainerFile {
    char tag[5] = "VQKO";
    std::vector<uint8_t> prefix;  // data-section bytes in front of the image (a multiple of 4)
    ContainerImage image;
    uint32_t keyCount = 0;        // written when there are no keys (0 or 1)
    uint32_t valueCount = 0;
    std::vector<ContainerSpan> spans;
    std::vector<std::vector<float>> keys;  // keys 1..n-1 of valueCount floats; n = size + 1
};

// Spans covering the given runs of floats (offsets in bytes from the root, ascending).
std::vector<ContainerSpan> ContainerSpansFor(const std::vector<Obj3dMaskRun>& runs);
std::vector<uint8_t> ContainerBuild(const ContainerFile& file);
BOOL ContainerWriteFile(const char* path, const ContainerFile& file);

// Mesh objects: one group per part.
struct ContainerMesh {
    std::vector<float> positions, normals, texCoords;  // 3, 3 and 2 floats per vertex
    std::vector<uint16_t> triangles;                   // 3 per triangle
    std::vector<uint16_t> quads;                       // 4 per quad
};
uint32_t ContainerAddPart(ContainerImage* image, const ContainerMesh& mesh);
// A part of several groups, one per mesh, in order (each group's vertex numbers are its own).
uint32_t ContainerAddPartGroups(ContainerImage* image, const std::vector<ContainerMesh>& groups);

struct ContainerNode {
    int32_t boundCount = 0;
    std::vector<float> boundPoints;  // 3 floats each
    int64_t coarsePart = kObj3dNull, finePart = kObj3dNull, curveSet = kObj3dNull, patchSet = kObj3dNull;
    float radius = 1, centreOffset = 0;
    float minRatio = 0, coarseRatio = 0, detailRatio = 0, fineRatio = 1e30f;
};
// Writes the node at `at` (a block of 92 bytes reserved by the caller; the root is at 0).
void ContainerPutNode(ContainerImage* image, uint32_t at, const ContainerNode& node);
// Children of a node: `count` consecutive nodes and their 12-float transforms.
void ContainerPutChildren(ContainerImage* image, uint32_t node, uint32_t firstChild, int32_t count, uint32_t xforms);

// A one-node object whose fine part is the mesh, drawn at every distance.
ContainerFile ContainerMeshObject(const ContainerMesh& mesh, float radius);
