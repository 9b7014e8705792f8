/*
 * Draws a mesh tree held in one flat image by turning its vertices into camera-space batches.
 * Mesh3dDrawNode culls a node, picks its detail from size against distance, then visits its
 * children, hands a stored part to Mesh3dEmitPart or passes curved surfaces to the tessellators.
 * Mesh3dEmitPart fills g_batchTris group by group and calls Mesh3dClipNear when a vertex lies
 * before the near plane. Scale, texture and landscape settings travel in globals, so callers must
 * set g_meshScale and g_meshInvScale to match the pose before drawing.
 */
#include "render3d/mesh.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "pipes/pipe_geometry.h"
#include "platform/d3d/pixel.h"  // kVexLoops
#include "platform/diag/trace.h"
#include "render3d/camera.h"
#include "render3d/mesh_layout.h"
#include "render3d/tessellate.h"

// The length of the pose's rows and its inverse. Radii are multiplied by the first and normals by
// the second, so a pair that does not match the pose gives wrong culling and normals of the wrong
// length.
float g_meshScale = 1, g_meshInvScale = 1;
float g_meshUOffset = 0, g_meshVOffset = 0, g_meshUScale = 1, g_meshVScale = 1;
BOOL g_meshLandscapeTess;
float g_meshLandscapeAmplitude, g_meshLandscapeHeightScale, g_meshLandscapeMargin2;
float g_meshMarginA, g_meshMarginB;
// Taken as it stands while g_meshInSurface is set, and otherwise as a multiple of the node's
// radius.
float g_meshDistanceFloor;
BOOL g_meshInSurface;
// 0 means no slot; 1 to MESH_OBJECT_SLOTS arms one for the next node drawn, which clears it.
int g_meshArmedSlot;
MeshObjectSlot g_meshObjectSlots[MESH_OBJECT_SLOTS];
Xform g_meshCameraPose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};

namespace {

void Compose(Xform* out, const Xform& inner, const Xform& outer) {
    // p -> (p x inner.rot + inner.t) x outer.rot + outer.t
    Xform r;
    Mat3Mul(&r.rot, inner.rot, outer.rot);
    Mat3MulVec(r.t, inner.t, outer.rot);
    for (int i = 0; i < 3; ++i) r.t[i] += outer.t[i];
    *out = r;
}

// Offsets count from the start of the image. There is no check for kObj3dNull, so callers test the
// reference first where it may be absent.
const uint8_t* At(const Obj3dRecord* r, int64_t offset) { return r->root + offset; }

// v x m, as Mat3MulVec, inlined for the per-vertex loop.
inline void MulVec(float out[3], const float v[3], const Mat3& m) {
    // The inputs are copied first, so out may be the same array as v.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * m.m[0] + y * m.m[3] + z * m.m[6];
    out[1] = x * m.m[1] + y * m.m[4] + z * m.m[7];
    out[2] = x * m.m[2] + y * m.m[5] + z * m.m[8];
}

// What places a part's vertices in camera space, copied out of the globals and the pose so
// that the stores of the vertex loop cannot be taken to change it.
struct VertexPlacement {
    Xform pose;
    // The pose's rotation with its scale divided out, so normals keep their stored length.
    Mat3 normalRot;
    float su, sv, ou, ov;
};

// Positions and normals into camera space, texture coordinates scaled and offset; whether a
// vertex lies before the near plane. The image's arrays need no alignment.
inline __attribute__((always_inline)) bool TransformVerticesBody(CamTriVertex* out, const uint8_t* inPos,
                                                                  const uint8_t* inNrm, const uint8_t* inUv, int nv,
                                                                  const VertexPlacement& place, float near) {
    bool nearVertex = false;
#ifdef __SSE2__
    // Lane c of a row product is x m[c] + y m[3 + c] + z m[6 + c], the sums in MulVec's order,
    // so the vertices are bit for bit the scalar ones.
    const Mat3& m = place.pose.rot;
    const Mat3& n = place.normalRot;
    // One row of the matrix per register, with a zero fourth lane. Each input coordinate is spread
    // over a register and multiplied by its row, and the three products are added.
    const __m128 p0 = _mm_setr_ps(m.m[0], m.m[1], m.m[2], 0), p1 = _mm_setr_ps(m.m[3], m.m[4], m.m[5], 0),
                 p2 = _mm_setr_ps(m.m[6], m.m[7], m.m[8], 0);
    const __m128 n0 = _mm_setr_ps(n.m[0], n.m[1], n.m[2], 0), n1 = _mm_setr_ps(n.m[3], n.m[4], n.m[5], 0),
                 n2 = _mm_setr_ps(n.m[6], n.m[7], n.m[8], 0);
    const __m128 t = _mm_setr_ps(place.pose.t[0], place.pose.t[1], place.pose.t[2], 0);
    const __m128 uvScale = _mm_setr_ps(place.su, place.sv, 0, 0), uvOffset = _mm_setr_ps(place.ou, place.ov, 0, 0);
    const __m128 nearV = _mm_set_ss(near);
    __m128 anyNear = _mm_setzero_ps();
    for (int i = 0; i < nv; ++i) {
        const uint8_t* pp = inPos + 12 * i;
        const uint8_t* np = inNrm + 12 * i;
        const __m128 pos = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(Obj3dF32(pp)), p0), _mm_mul_ps(_mm_set1_ps(Obj3dF32(pp + 4)), p1)),
                       _mm_mul_ps(_mm_set1_ps(Obj3dF32(pp + 8)), p2)),
            t);
        const __m128 nrm =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(Obj3dF32(np)), n0), _mm_mul_ps(_mm_set1_ps(Obj3dF32(np + 4)), n1)),
                       _mm_mul_ps(_mm_set1_ps(Obj3dF32(np + 8)), n2));
        // The double is just a carrier for eight bytes: it brings u and v in with one unaligned
        // load and leaves the upper lanes zero.
        double uvBits;
        std::memcpy(&uvBits, inUv + 8 * i, 8);
        const __m128 uv = _mm_add_ps(_mm_mul_ps(_mm_castpd_ps(_mm_set_sd(uvBits)), uvScale), uvOffset);
        // (x, y, z, a0), (a1, a2, u, v), then the two reserved words.
        float* o = &out[i].x;
        // The inner shuffle makes (z, z, a0, a0), from which the outer one takes z and a0 after x
        // and y. Both stores rely on the vertex being x, y, z, a[3], u, v and reserved, in that
        // order without gaps.
        _mm_storeu_ps(o, _mm_shuffle_ps(pos, _mm_shuffle_ps(pos, nrm, _MM_SHUFFLE(0, 0, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storeu_ps(o + 4, _mm_shuffle_ps(_mm_shuffle_ps(nrm, nrm, _MM_SHUFFLE(2, 1, 2, 1)), uv, _MM_SHUFFLE(1, 0, 1, 0)));
        _mm_storel_pi(reinterpret_cast<__m64*>(o + 8), _mm_setzero_ps());
        // The results are gathered with OR and read once after the loop, so there is no branch per
        // vertex. The comparison is strict: a vertex exactly on the near plane does not count.
        anyNear = _mm_or_ps(anyNear, _mm_cmplt_ss(_mm_shuffle_ps(pos, pos, _MM_SHUFFLE(2, 2, 2, 2)), nearV));
    }
    nearVertex = (_mm_movemask_ps(anyNear) & 1) != 0;
#else
    for (int i = 0; i < nv; ++i) {
        CamTriVertex& o = out[i];
        float in[3];
        for (int c = 0; c < 3; ++c) in[c] = Obj3dF32(inPos + 12 * i + 4 * c);
        MulVec(&o.x, in, place.pose.rot);
        o.x += place.pose.t[0], o.y += place.pose.t[1], o.z += place.pose.t[2];
        for (int c = 0; c < 3; ++c) in[c] = Obj3dF32(inNrm + 12 * i + 4 * c);
        MulVec(o.a, in, place.normalRot);
        o.u = place.su * Obj3dF32(inUv + 8 * i) + place.ou;
        o.v = place.sv * Obj3dF32(inUv + 8 * i + 4) + place.ov;
        o.reserved[0] = o.reserved[1] = 0;
        // Strict like the vector comparison, so both builds ask for clipping in the same cases.
        nearVertex |= o.z < near;
    }
#endif
    return nearVertex;
}

// Built twice, the same operations in both: the VEX build's three-operand forms save the
// register copies.
bool TransformVerticesSse2(CamTriVertex* out, const uint8_t* inPos, const uint8_t* inNrm, const uint8_t* inUv, int nv,
                           const VertexPlacement& place, float near) {
    return TransformVerticesBody(out, inPos, inNrm, inUv, nv, place, near);
}
#ifdef __SSE2__
// Four vertices' (x, y, z) from 48 bytes in each half of a, b, c: x, y and z of the four.
__attribute__((target("avx2"), always_inline)) inline void Deinterleave3(__m256 a, __m256 b, __m256 c, __m256& x,
                                                                          __m256& y, __m256& z) {
    // a = (x0 y0 z0 x1), b = (y1 z1 x2 y2), c = (z2 x3 y3 z3) in each half.
    x = _mm256_shuffle_ps(a, _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
    // The inner shuffles double the wanted values, (y0 y0 y1 y1) and (y2 y2 y3 y3), and the outer
    // one takes lanes 0 and 2 of each. The z line works the same way.
    y = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                          _MM_SHUFFLE(2, 0, 2, 0));
    z = _mm256_shuffle_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm256_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                          _MM_SHUFFLE(2, 0, 2, 0));
}
__attribute__((target("avx2"), always_inline)) inline __m256 LoadHalves(const uint8_t* lo, const uint8_t* hi) {
    // The two halves come from separate addresses, so one register can hold the same bytes of
    // vertices 0-3 and 4-7.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(lo))),
                                _mm_loadu_ps(reinterpret_cast<const float*>(hi)), 1);
}
__attribute__((target("avx2"), always_inline)) inline void StoreHalves(float* lo, float* hi, __m256 v) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}
// _MM_TRANSPOSE4_PS in each half.
__attribute__((target("avx2"), always_inline)) inline void TransposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) {
    // Turns four registers of one field each into four of one vertex each: afterwards register k
    // holds vertex k in its low half and vertex k + 4 in its high half.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)), r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)), r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Lane-wise x r[c] + y r[3 + c] + z r[6 + c], in MulVec's order.
__attribute__((target("avx2"), always_inline)) inline __m256 RowProduct(const float* r, int c, __m256 x, __m256 y, __m256 z) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(r[c])), _mm256_mul_ps(y, _mm256_set1_ps(r[3 + c]))),
                         _mm256_mul_ps(z, _mm256_set1_ps(r[6 + c])));
}

// Eight vertices a step, one field per register (vertices 0-3 in the low halves, 4-7 in the
// high ones), then as the VEX build: each lane the same operations in the same order as
// there, so the vertices are bit for bit the same.
__attribute__((target("avx2"))) bool TransformVerticesAvx2(CamTriVertex* out, const uint8_t* inPos, const uint8_t* inNrm,
                                                           const uint8_t* inUv, int nv, const VertexPlacement& place,
                                                           float near) {
    const float* m = place.pose.rot.m;
    const float* n = place.normalRot.m;
    const float* t = place.pose.t;
    const __m256 nearV = _mm256_set1_ps(near), zero = _mm256_setzero_ps();
    __m256 anyNear = zero;
    int i = 0;
    // The pointers move with i, 96 = 8 x 12 bytes for positions and normals and 64 = 8 x 8 for
    // texture coordinates, so after the loop they stand at the first vertex left over. Of 19
    // vertices, 16 are done here and 3 below.
    for (; i + 8 <= nv; i += 8, inPos += 96, inNrm += 96, inUv += 64, out += 8) {
        __m256 px, py, pz, nx, ny, nz;
        // The loads at 0, 16 and 32 bytes cover vertices 0-3, and those 48 bytes further on cover
        // vertices 4-7.
        Deinterleave3(LoadHalves(inPos, inPos + 48), LoadHalves(inPos + 16, inPos + 64), LoadHalves(inPos + 32, inPos + 80),
                      px, py, pz);
        Deinterleave3(LoadHalves(inNrm, inNrm + 48), LoadHalves(inNrm + 16, inNrm + 64), LoadHalves(inNrm + 32, inNrm + 80),
                      nx, ny, nz);
        __m256 x = _mm256_add_ps(RowProduct(m, 0, px, py, pz), _mm256_set1_ps(t[0]));
        __m256 y = _mm256_add_ps(RowProduct(m, 1, px, py, pz), _mm256_set1_ps(t[1]));
        __m256 z = _mm256_add_ps(RowProduct(m, 2, px, py, pz), _mm256_set1_ps(t[2]));
        __m256 a0 = RowProduct(n, 0, nx, ny, nz), a1 = RowProduct(n, 1, nx, ny, nz), a2 = RowProduct(n, 2, nx, ny, nz);
        // (u0 v0 u1 v1), (u2 v2 u3 v3) in each half.
        const __m256 uv01 = LoadHalves(inUv, inUv + 32), uv23 = LoadHalves(inUv + 16, inUv + 48);
        __m256 u = _mm256_add_ps(_mm256_mul_ps(_mm256_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_set1_ps(place.su)),
                                 _mm256_set1_ps(place.ou));
        __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1)), _mm256_set1_ps(place.sv)),
                                 _mm256_set1_ps(place.ov));
        anyNear = _mm256_or_ps(anyNear, _mm256_cmp_ps(z, nearV, _CMP_LT_OS));
        // (x, y, z, a0), (a1, a2, u, v), then the two reserved words.
        TransposeHalves(x, y, z, a0);
        TransposeHalves(a1, a2, u, v);
        const __m256 first[4] = {x, y, z, a0}, second[4] = {a1, a2, u, v};
        for (int k = 0; k < 4; ++k) {
            StoreHalves(&out[k].x, &out[k + 4].x, first[k]);
            // Starts at a[1], since a[0] went out as the fourth lane of the first store.
            StoreHalves(&out[k].a[1], &out[k + 4].a[1], second[k]);
        }
        for (int k = 0; k < 8; ++k) _mm_storel_pi(reinterpret_cast<__m64*>(out[k].reserved), _mm_setzero_ps());
    }
    const bool nearVertex = _mm256_movemask_ps(anyNear) != 0;
    // The call stands to the left of the || because it must run in any case: it writes the last
    // vertices. With the operands swapped, an early near vertex would leave them unwritten.
    return TransformVerticesBody(out, inPos, inNrm, inUv, nv - i, place, near) || nearVertex;
}
__attribute__((target("avx"))) bool TransformVerticesVex(CamTriVertex* out, const uint8_t* inPos, const uint8_t* inNrm,
                                                         const uint8_t* inUv, int nv, const VertexPlacement& place,
                                                         float near) {
    return TransformVerticesBody(out, inPos, inNrm, inUv, nv, place, near);
}
#endif
bool TransformVertices(CamTriVertex* out, const uint8_t* inPos, const uint8_t* inNrm, const uint8_t* inUv, int nv,
                       const VertexPlacement& place, float near) {
#ifdef __SSE2__
    // The widest loop is tried first. The choice changes the speed and not the vertices, so it can
    // differ between machines.
    if (d3dsoft::Avx2Loops()) return TransformVerticesAvx2(out, inPos, inNrm, inUv, nv, place, near);
    if (d3dsoft::kVexLoops) return TransformVerticesVex(out, inPos, inNrm, inUv, nv, place, near);
#endif
    return TransformVerticesSse2(out, inPos, inNrm, inUv, nv, place, near);
}

template <class V>
void Lerp(V* out, const V& c, const V& b, float s) {
    // The vertex is treated as a plain row of floats, so all of its fields are blended, texture
    // coordinates and normals included. s is the weight of c: 1 gives c and 0 gives b. The inputs
    // are copied before out is written.
    constexpr int n = sizeof(V) / sizeof(float);
    float fc[n], fb[n], fo[n];
    std::memcpy(fc, &c, sizeof(V));
    std::memcpy(fb, &b, sizeof(V));
    for (int i = 0; i < n; ++i) fo[i] = fc[i] * s + fb[i] * (1 - s);
    std::memcpy(out, fo, sizeof(V));
}

// The pipes read a curve record as three cubics, then its start and its length; the image
// keeps the length at 0x30 and the start at 0x38.
void CurveRecords(const Obj3dRecord* r, int64_t at, int32_t count, std::vector<float>* out) {
    using namespace CurveSet;
    // Filled with zeros first, so floats of a record that are not copied below read as 0.
    out->assign(size_t(count) * OBJSPACE_CURVE_FLOATS, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* rec = At(r, at + int64_t(i) * kEntrySize);
        float* o = out->data() + size_t(i) * OBJSPACE_CURVE_FLOATS;
        std::memcpy(o, rec, 12 * sizeof(float));
        o[12] = Obj3dF32(rec + kCurveStart);
        o[13] = Obj3dF32(rec + kCurveLength);
    }
}

// The surface of a drawn node for the "ObjectSpace" pipe parked on its slot: its curve set,
// else its patch set, else nothing. The floats are copied out of the image, so the pipe reads
// aligned records in its own order.
void MeshSurface(const Obj3dRecord* r, int64_t node, const MeshObjectSlot& slot, ObjectSpaceSurface* out,
                 std::vector<float> store[3]) {
    *out = ObjectSpaceSurface{nullptr, 0, nullptr, 0, nullptr, 0, slot.world, slot.invScale};
    // The surface holds pointers into store, so store must stay unchanged for as long as the
    // surface is in use.
    const int64_t curves = Obj3dRef(r, uint32_t(node + MeshNode::kCurveSet));
    if (curves != kObj3dNull) {
        using namespace CurveSet;
        const int32_t paths = Obj3dI32(At(r, curves + kCount)), crosses = Obj3dI32(At(r, curves + kCrossCount));
        const int64_t pathAt = Obj3dRef(r, uint32_t(curves + kEntries)),
                      crossAt = Obj3dRef(r, uint32_t(curves + kCrossEntries));
        // Both directions are needed. If one is empty or absent, the patch set is tried instead,
        // and without that the surface stays empty with null pointers.
        if (paths > 0 && crosses > 0 && pathAt != kObj3dNull && crossAt != kObj3dNull) {
            CurveRecords(r, pathAt, paths, &store[0]);
            CurveRecords(r, crossAt, crosses, &store[1]);
            out->uCurves = store[0].data();
            out->uCount = paths;
            out->vCurves = store[1].data();
            out->vCount = crosses;
            return;
        }
    }
    const int64_t patches = Obj3dRef(r, uint32_t(node + MeshNode::kPatchSet));
    if (patches != kObj3dNull) {
        using namespace PatchSet;
        const int32_t count = Obj3dI32(At(r, patches + kCount));
        const int64_t records = Obj3dRef(r, uint32_t(patches + kPatches));
        // The records are copied as one block, which is right only while the image's record and
        // the pipe's have the same size.
        static_assert(kRecordSize == OBJSPACE_FACE_FLOATS * sizeof(float));
        if (count > 0 && records != kObj3dNull) {
            store[2].resize(size_t(count) * OBJSPACE_FACE_FLOATS);
            std::memcpy(store[2].data(), At(r, records), size_t(count) * kRecordSize);
            out->faces = store[2].data();
            out->faceCount = count;
        }
    }
}

}  // namespace

void Mesh3dClearObjectSlots() {
    for (MeshObjectSlot& s : g_meshObjectSlots) s = MeshObjectSlot{nullptr, kObj3dNull, {}, 1};
    // Also disarms, so the next node drawn does not fill a slot that was just cleared.
    g_meshArmedSlot = 0;
}

BOOL Mesh3dClipNear(Batch3d* b, int firstIndex) {
    // Slightly beyond the near plane, so that rounding cannot put the new vertices before it
    // again.
    const float t = g_camera.nearZ * 1.0001f;
    // Taken before the loops: triangles added by the clipping lie behind this mark and, being
    // clipped already, are not visited.
    const int end = b->indexCount;
    if (b->format.vertsPerPrim == 2) {
        CamLineVertex* v = b->camLines();
        for (int i = firstIndex; i + 1 < end; i += 2) {
            uint16_t* e = b->indices + i;
            const bool out0 = v[e[0]].z < t, out1 = v[e[1]].z < t;
            if (!out0 && !out1) continue;
            const float pts[6] = {v[e[0]].x, v[e[0]].y, v[e[0]].z, v[e[1]].x, v[e[1]].y, v[e[1]].z};
            if ((out0 && out1) || Cam3dCull(pts, 2) <= CAM_BEFORE_NEAR || b->vertexCount >= b->vertexCapacity) {
                // A dropped line becomes a single point instead of being removed, so the indices
                // after it keep their places. Lines out of view or without room for a new vertex
                // end the same way.
                e[1] = e[0];
                continue;
            }
            const CamLineVertex& e0 = v[e[0]];
            const CamLineVertex& e1 = v[e[1]];
            // Exactly one end is before t, so the divisor is not 0. With depths 0 and 4 and t = 1,
            // s is 0.75, and 0.75 x 0 + 0.25 x 4 gives depth 1.
            const float s = (t - e1.z) / (e0.z - e1.z);
            CamLineVertex& n = v[b->vertexCount];
            Lerp(&n, e0, e1, s);
            // Sets the exact depth in place of the rounded one from the blend.
            n.z = t;
            const uint16_t inside = out0 ? e[1] : e[0];
            // The cut end becomes a new vertex and the old one is left alone, since other lines
            // may share it.
            e[0] = inside;
            e[1] = b->vertexCount++;
        }
        return TRUE;
    }
    // Lone vertex c and the others a, b by the out mask (bit k: vertex k out).
    static const uint8_t kTable[8][3] = {{0, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {0, 0, 0}};
    CamTriVertex* v = b->camTris();
    for (int i = firstIndex; i + 2 < end; i += 3) {
        uint16_t* tri = b->indices + i;
        int mask = 0;
        // Bit k is set when corner k is before t, so mask 1 means that corner 0 alone is out and
        // mask 6 that it alone is in. In both cases the table makes corner 0 the lone vertex c.
        for (int k = 0; k < 3; ++k) mask |= (v[tri[k]].z < t) << k;
        if (mask == 0) continue;
        float pts[9];
        for (int k = 0; k < 3; ++k) {
            pts[3 * k] = v[tri[k]].x;
            pts[3 * k + 1] = v[tri[k]].y;
            pts[3 * k + 2] = v[tri[k]].z;
        }
        const bool cOut = mask == 1 || mask == 2 || mask == 4;
        // A cut needs two new vertices. If the lone corner is out, four corners remain, and the
        // second triangle needs three more indices.
        const bool room = b->vertexCount + 2 <= b->vertexCapacity && (!cOut || b->indexCount + 3 <= b->indexCapacity);
        if (mask == 7 || Cam3dCull(pts, 3) <= CAM_BEFORE_NEAR || !room) {
            // Collapses the triangle to one corner, so it covers nothing while the index layout
            // stays whole.
            tri[1] = tri[2] = tri[0];
            continue;
        }
        const uint16_t a = tri[kTable[mask][0]], bb = tri[kTable[mask][1]], c = tri[kTable[mask][2]];
        const uint16_t p = b->vertexCount, q = uint16_t(b->vertexCount + 1);
        // p lies on the edge from c to b, and q on the edge from c to a. The divisors are not 0,
        // because c is on the other side of t from both.
        Lerp(&v[p], v[c], v[bb], (t - v[bb].z) / (v[c].z - v[bb].z));
        v[p].z = t;
        Lerp(&v[q], v[c], v[a], (t - v[a].z) / (v[c].z - v[a].z));
        v[q].z = t;
        b->vertexCount += 2;
        // Cutting off c leaves the corners b, a, q and p. They become the triangle (b, p, q) in
        // place and (a, b, q) at the end of the batch.
        if (cOut) {
            tri[0] = bb;
            tri[1] = p;
            tri[2] = q;
            uint16_t* extra = b->indices + b->indexCount;
            extra[0] = a;
            extra[1] = bb;
            extra[2] = q;
            b->indexCount += 3;
        } else {
            // With c alone inside, just its corner up to the two cut points remains.
            tri[0] = c;
            tri[1] = p;
            tri[2] = q;
        }
    }
    return TRUE;
}

BOOL Mesh3dEmitPart(const Obj3dRecord* r, uint32_t part, const Xform& pose, BOOL far) {
    using namespace MeshPart;
    const uint8_t* p = At(r, part);
    // The number of groups is stored negated: -3 means three groups, and 0 or more means that
    // there is nothing to emit.
    const int32_t minus = Obj3dI32(p + kMinusGroups);
    if (minus >= 0) return TRUE;
    const int64_t groups = Obj3dRef(r, part + kGroups), pos = Obj3dRef(r, part + kPositions),
                  nrm = Obj3dRef(r, part + kNormals), uv = Obj3dRef(r, part + kTexCoords),
                  tris = Obj3dRef(r, part + kTriangles), quads = Obj3dRef(r, part + kQuads);
    const float near = g_camera.nearZ;
    Mat3 normalRot = pose.rot;
    for (float& m : normalRot.m) m *= g_meshInvScale;
    const VertexPlacement place{pose, normalRot, g_meshUScale, g_meshVScale, g_meshUOffset, g_meshVOffset};
    Batch3d& b = g_batchTris;
    // The groups' vertices, triangles and quads follow one another in shared arrays. These running
    // sums find a group's first entries, so each group must be added at the end of the loop.
    int64_t vBase = 0, tBase = 0, qBase = 0;
    for (int64_t g = 0; g < -int64_t(minus); ++g) {
        const uint8_t* row = At(r, groups) + g * kGroupSize;
        const int nt = Obj3dU16(row), nq = Obj3dU16(row + 2), nv = Obj3dU16(row + 4);
        // A quad counts as two triangles: 100 triangles and 50 quads are 200 primitives, or 600
        // indices.
        const int prims = nt + 2 * nq;
        // A full batch is flushed and the test repeated. A far part asks Batch3dHasRoom again,
        // while a near one compares its counts with the free array entries directly.
        if (!Batch3dHasRoom(&b, nv, prims)) {
            Batch3dFlush(&b);
            const bool fits = far ? Batch3dHasRoom(&b, nv, prims)
                                  : 3 * prims <= b.indexCapacity - b.indexCount && nv <= b.vertexCapacity - b.vertexCount;
            if (!fits) return TRUE;  // this group and the ones after it are dropped
        }
        const int first = b.vertexCount, firstIndex = b.indexCount;
        bool nearVertex = false;
        const uint8_t* inPos = At(r, pos) + 12 * vBase;
        const uint8_t* inNrm = At(r, nrm) + 12 * vBase;
        const uint8_t* inUv = At(r, uv) + 8 * vBase;
        nearVertex = TransformVertices(b.camTris() + first, inPos, inNrm, inUv, nv, place, near);
        // Must be raised before clipping, which puts its new vertices at this count; the index
        // count is written back before it for the same reason.
        b.vertexCount = uint16_t(first + nv);
        // Indices rebased to the group's first vertex, cut to whole primitives. The count
        // is kept in a local: stores through the index array could alias the batch's own.
        uint16_t* indices = b.indices;
        int count = b.indexCount;
        const int capacity = b.indexCapacity;
        const uint8_t* inTris = At(r, tris) + tBase * kPrimSize;
        for (int i = 0; i < nt && count + 3 <= capacity; ++i) {
            const uint8_t* tri = inTris + i * kPrimSize;
            for (int c = 0; c < 3; ++c) indices[count++] = uint16_t(first + Obj3dU16(tri + 2 * c));
        }
        const uint8_t* inQuads = At(r, quads) + qBase * kPrimSize;
        // The number of whole quads that still fit at six indices each: with capacity 20 and 5
        // used, 15 / 6 gives 2. Being fixed in advance, it spares the loops a test per quad.
        const int quadsIn = std::min(nq, std::max(0, (capacity - count) / 6));
        int i = 0;
#ifdef __SSE2__
        // A quad's four corners rebased in one register, then as (a, b, c, b) and (c, d).
        const __m128i base = _mm_set1_epi16(static_cast<int16_t>(first));
        // Writes the same order as the scalar loop below, a b c then b c d. Both share i, so after
        // this loop the scalar one has nothing left to do.
        for (; i < quadsIn; ++i, count += 6) {
            const __m128i q = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inQuads + i * kPrimSize)), base);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(indices + count), _mm_shufflelo_epi16(q, _MM_SHUFFLE(1, 2, 1, 0)));
            const int cd = _mm_cvtsi128_si32(_mm_srli_epi64(q, 32));
            std::memcpy(indices + count + 4, &cd, 4);
        }
#endif
        for (; i < quadsIn; ++i) {
            const uint8_t* quad = inQuads + i * kPrimSize;
            const uint16_t qa = Obj3dU16(quad), qb = Obj3dU16(quad + 2), qc = Obj3dU16(quad + 4), qd = Obj3dU16(quad + 6);
            const uint16_t idx[6] = {qa, qb, qc, qb, qc, qd};
            for (uint16_t k : idx) indices[count++] = uint16_t(first + k);
        }
        b.indexCount = uint16_t(count);
        // Clips this group's indices alone, and skips the work when all its vertices are beyond
        // the near plane.
        if (nearVertex) Mesh3dClipNear(&b, firstIndex);
        vBase += nv;
        tBase += nt;
        qBase += nq;
    }
    return TRUE;
}

// The level word holds the visibility from bit 2 up and the detail in its low two bits. Visibility
// 0 is out of view, 1 must still be tested, and other values are passed down without a test. A
// culled node returns TRUE, so FALSE means that drawing failed.
BOOL Mesh3dDrawNode(const Obj3dRecord* r, uint32_t node, Xform pose, int level) {
    using namespace MeshNode;
    if (r == nullptr || r->root == nullptr) return TRUE;
    const uint8_t* n = At(r, node);

    // "ObjectSpace": the armed slot takes this node and runs the pipe parked on it, with the
    // object's pose of this frame. Slot s (1..8) meets the pipes that select object s - 1.
    if (g_meshArmedSlot >= 1 && g_meshArmedSlot <= MESH_OBJECT_SLOTS) {
        const int k = g_meshArmedSlot - 1;
        MeshObjectSlot& s = g_meshObjectSlots[k];
        // Disarmed before the pipe runs and before any child is drawn, so this node alone takes
        // the slot. It does so even if it is culled further down.
        g_meshArmedSlot = 0;
        s.record = r;
        s.node = node;
        Compose(&s.world, pose, g_meshCameraPose);
        s.invScale = g_meshInvScale;
        if (g_objectSpaceParked[k] != nullptr) {
            ObjectSpaceSurface surface;
            static std::vector<float> store[3];  // kept between draws: no allocation per frame
            MeshSurface(r, node, s, &surface, store);
            ObjectSpaceDrawn(k, &surface);
            // The parked pipe has had the node, so the slot is emptied; without a parked pipe the
            // entry stays in the slot.
            s.record = nullptr;
            s.node = kObj3dNull;
        }
    }

    // Displacement can push the surface outwards, so the sphere for culling grows. Amplitude times
    // height scale of 0.2 at radius 10 gives m = 1.2, a tested radius of 12 and a margin A of 2.
    const float m = g_meshLandscapeTess ? 1 + g_meshLandscapeAmplitude * g_meshLandscapeHeightScale : 1;
    const float radius = g_meshScale * Obj3dF32(n + kRadius);
    int visibility = level >> 2, detail = level & 3;
    float centre[3] = {pose.t[0], pose.t[1], pose.t[2]};
    if (visibility == 1) {
        const int32_t boundCount = Obj3dI32(n + kBoundCount);
        auto pointClass = [&](int count) {
            float pts[3 * kMaxBoundPoints];
            const int64_t at = Obj3dRef(r, node + kBoundPoints);
            for (int i = 0; i < count && at != kObj3dNull; ++i) {
                float in[3];
                for (int c = 0; c < 3; ++c) in[c] = Obj3dF32(At(r, at) + 12 * i + 4 * c);
                // The points are stored in the node's own space, so the pose is applied before the
                // culling test.
                XformApply(pts + 3 * i, pose, in);
            }
            return Cam3dCull(pts, count);
        };
        int cls;
        // A count of 0 or more tests the sphere first and then the points, if there are any and
        // the sphere crosses the view's edge. A negative count such as -8 skips the sphere and
        // tests 8 points.
        if (boundCount >= 0) {
            const float offset = Obj3dF32(n + kCentreOffset);
            // The stored offset runs along the node's own z axis, which is the third row of the
            // rotation. That row carries the pose's scale, so the offset is scaled too.
            for (int c = 0; c < 3; ++c) centre[c] += offset * pose.rot.m[6 + c];
            cls = Cam3dClip(centre[0], centre[1], centre[2], radius * m);
            if (cls == CAM_CROSSING && boundCount > 0) cls = pointClass(boundCount);
        } else {
            cls = pointClass(-boundCount);
        }
        visibility = cls >> 2;
        detail = cls & 3;
    }
    // Set again by each node that gets this far, so while a surface is drawn they belong to that
    // surface's own node.
    g_meshMarginA = (m - 1) * radius;
    g_meshMarginB = g_meshLandscapeMargin2 * radius;
    if (visibility == 0) return TRUE;

    // The tests below compare a with z x ratio in place of a / z with ratio. This needs no
    // division, and a node at or behind the camera counts as close for positive ratios.
    const float a = g_camera.lodFocal * radius;
    float z = centre[2];
    // True when the whole radius around the pose's origin lies beyond the near plane.
    const BOOL far = g_camera.nearZ + radius < pose.t[2];
    if (a <= z * Obj3dF32(n + kMinRatio)) return TRUE;
    // In this range the node is drawn from its coarse part, if it has one and is not too small for
    // it. Its children are not visited, so the coarse part stands for the whole subtree.
    if (a < z * Obj3dF32(n + kDetailRatio)) {
        const int64_t coarse = Obj3dRef(r, node + kCoarsePart);
        if (a >= z * Obj3dF32(n + kCoarseRatio) && coarse != kObj3dNull) return Mesh3dEmitPart(r, uint32_t(coarse), pose, far);
        return TRUE;
    }
    const int32_t childCount = Obj3dI32(n + kChildCount);
    // A node with children draws nothing of its own at this distance.
    if (childCount > 0) {
        const int64_t children = Obj3dRef(r, node + kChildren), xforms = Obj3dRef(r, node + kChildXforms);
        for (int32_t i = 0; i < childCount; ++i) {
            Xform local, child;
            // Copied out because the image need not be aligned. The 48 bytes are nine floats of
            // rotation and three of translation.
            std::memcpy(&local, At(r, xforms) + 48 * int64_t(i), sizeof local);
            Compose(&child, local, pose);
            // The result of this node's test goes down with the children, so those of a node
            // wholly in view are not tested again.
            if (!Mesh3dDrawNode(r, uint32_t(children + int64_t(i) * kSize), child, (visibility << 2) | detail))
                return FALSE;
        }
        return TRUE;
    }
    const float floor = g_meshInSurface ? g_meshDistanceFloor : g_meshDistanceFloor * radius;
    // Raising a small depth limits how close the node can count as being: a floor of 2 at radius 5
    // gives a depth of at least 10. It affects just the choice between the fine part and the
    // curved surface.
    if (z < floor) z = floor;
    const int64_t fine = Obj3dRef(r, node + kFinePart);
    // From afar the stored fine part is enough; closer than that the surface is tessellated.
    if (a < z * Obj3dF32(n + kFineRatio)) {
        if (fine != kObj3dNull) return Mesh3dEmitPart(r, uint32_t(fine), pose, far);
        return TRUE;
    }
    const int64_t patches = Obj3dRef(r, node + kPatchSet), curves = Obj3dRef(r, node + kCurveSet);
    const int surfaceLevel = (visibility << 2) | detail;
    // With both kinds present the patches are drawn, whereas MeshSurface prefers the curves. A
    // node with neither draws nothing and still returns TRUE.
    if (patches != kObj3dNull) return Mesh3dRenderPatches(r, uint32_t(patches), pose, surfaceLevel);
    if (curves != kObj3dNull) return Mesh3dRenderCurves(r, uint32_t(curves), pose, surfaceLevel);
    return TRUE;
}
