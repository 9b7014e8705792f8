/*
 * Collects points, lines and triangles in fixed-size arrays and sends each batch to the Direct3D
 * device in one draw call. Line and triangle batches hold camera-space vertices; flushing one
 * projects them into a twin batch, which borrows the source's index array, and draws the twin.
 * Triangle projection also does the lighting, environment coordinates and fog on the CPU, one,
 * four or eight vertices at a time. It reads the shading word and derived terms that
 * Batch3dSetShading leaves in globals, together with the camera as it stands at the flush.
 * Batch3dInit has to run before batches are filled, and shading has to be set before the flush
 * that should use it.
 */
#include "render3d/batches.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "platform/d3d/pixel.h"  // kVexLoops: the device's switch for its VEX builds
#include "render3d/camera.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/saturate.h"

// Batch3dCreate indexes this table by the BATCH_ value, and Batch3dFlush switches on the
// formatIndex copied from the row, so row order and formatIndex must agree with the enumeration.
// Rows whose first value is 0 hold camera-space vertices, which reach the device through a twin.
const BatchFormat kBatchFormats[BATCH_ROWS] = {
    {0xC4, 0, 1, 24, 24, 1, 0, 1, 0},  {0xC4, 1, 1, 24, 24, 2, 1, 1, 1},  {0, 0, 0, 24, 24, 2, 1, 0, 2},
    {0, 0, 0, 32, 40, 3, 1, 0, 3},     {0x1C4, 1, 1, 32, 32, 3, 1, 1, 4}, {0x2C4, 1, 1, 40, 40, 3, 1, 1, 5},
};

Batch3d g_batchPoints, g_batchLines, g_batchLinesTl, g_batchTris, g_batchTrisTl1, g_batchTrisTl2;
BOOL g_batchInitialised;
// The light direction and the colours are read directly at projection time, but ambient, wrap and
// the fog start act through terms that Batch3dSetShading derives. Changing one of those three has
// no effect until it is called again.
Shade3dTerms g_shade3d = {0.2f, 0.0f, {0, 0, 1}, {255, 255, 255}, {0, 0, 0}, 0.0f};
uint32_t g_shadingWord;
// A negative entry means there is no environment texture for that step, and BindEnv then clears
// texture stage 1.
int g_envChain[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// Derived shading terms.
float g_ambient4096 = 0, g_negWrap = 0, g_diffuseScale = 2048;
float g_envWeight = 1;  // q = 1 - strength
// The fog ramp, derived from the camera's far distance and the fog start. A scale of 0 makes
// FogFade return 0 at any finite depth.
float g_fogSpan = 0, g_fogScale = 0;
constexpr float kPi = 3.1415f;
// With these constants the sphere-map radius is theta * (3 * pi - theta) / (4 * pi * pi): 0 at
// theta 0, 0.3125 at a right angle and 0.5, the texture's edge, at theta pi.
constexpr float kShapeK = -0.5f;
constexpr float kShapeA = kPi * (1 - kShapeK) / kShapeK;
constexpr float kShapeB = kShapeK / (2 * kPi * kPi);

// Signed 16 x 16 -> high 16 bits, the fixed-point step of the colour maths.
inline int Hi16(int a, int b) { return (int32_t(int16_t(a)) * int16_t(b)) >> 16; }
// Limits a channel to 0..255 so that Pack, which does not mask its arguments, cannot carry one
// channel into the next.
inline uint32_t Sat8(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
inline int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The fog colour times f / 4096, added by the specular stage.
uint32_t FogSpecular(int f) {
    // Projection pairs this with a diffuse colour scaled by 4095 - f, so the sum moves from the
    // surface colour to the fog colour as f grows. Scaling by 16 makes the high half of the
    // product a division by 4096: channel 255 at f 4095 is 4080 * 4095 >> 16 = 254.
    const uint8_t* c = g_shade3d.fogColour;
    return Pack(Sat8(Hi16(c[0] * 16, f)), Sat8(Hi16(c[1] * 16, f)), Sat8(Hi16(c[2] * 16, f)));
}
// White darkened by the fade: f = 0 gives 255 in each channel and f = 4095 gives 0. It needs f in
// 0..4095.
uint32_t Grey(int f) {
    const uint32_t g = uint32_t((4095 - f) >> 4);
    return Pack(g, g, g);
}

// A linear ramp from 0 at the fog start to 4095 at the far distance, without branches: d - |d| is
// twice the negative part and a + |a| twice the positive part. With far 100 and start 50, the span
// is 100 and the scale 20.475; z = 60 gives d = -40, a = -80 + 100 = 20, and 40 * 20.475 = 819.
inline int FogFade(float z) {
    const float d = z - g_camera.farZ;
    const float a = (d - std::fabs(d)) + g_fogSpan;
    return ClampInt(SatRound((a + std::fabs(a)) * g_fogScale), 0, 4095);
}

// Puts an environment texture on stage 1. A missing entry is not an error: the stage is cleared,
// so the texture of an earlier mode cannot stay bound. The entry must lie within g_envChain, as it
// is not checked here.
BOOL BindEnv(int entry) {
    const int slot = g_envChain[entry];
    if (slot < 0) {
        if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
        return D3DRecord(g_device->SetTexture(1, nullptr));
    }
    return D3DSetTextureMip(1, slot, 0);
}

// Zero-filled memory, or null when the allocation fails; callers test the pointer.
void* Alloc(size_t bytes) {
    void* p = MemAlloc(bytes);
    if (p) std::memset(p, 0, bytes);
    return p;
}

}  // namespace

// Builds a batch from its table row. The old contents of b are overwritten, not freed, so b must
// not own arrays at this point. A row out of range returns before b is touched.
BOOL Batch3dCreate(Batch3d* b, int row, uint16_t vertexCapacity, uint16_t indexCapacity, const Batch3d* shareVertices,
                   const Batch3d* shareIndices) {
    if (row < 0 || row >= BATCH_ROWS) return FALSE;
    *b = Batch3d{};
    b->format = kBatchFormats[row];
    // A twin ignores the capacity passed in and takes its source's, since projection writes one
    // output vertex for each source vertex at the same position.
    if (b->format.shareVertices) {
        if (shareVertices == nullptr) return FALSE;
        vertexCapacity = shareVertices->vertexCapacity;
    }
    // Every batch has its own vertex array: a twin's projected vertices never alias the
    // camera-space ones still to be read. A twin shares its source's capacity and indices.
    b->vertices = Alloc(size_t(b->format.stride) * vertexCapacity);
    if (b->vertices == nullptr) return FALSE;
    b->vertexCapacity = vertexCapacity;
    if (b->format.indexed) {
        if (b->format.shareIndices) {
            if (shareIndices == nullptr) return FALSE;
            // Borrowed, not copied: indices written through the source are seen by the twin at
            // once. The source must therefore exist first and must outlive any use of the twin.
            b->indices = shareIndices->indices;
            b->indexCapacity = shareIndices->indexCapacity;
        } else {
            b->indices = static_cast<uint16_t*>(Alloc(size_t(indexCapacity) * 2));
            if (b->indices == nullptr) return FALSE;
            b->indexCapacity = indexCapacity;
        }
    }
    return TRUE;
}

// Creates the six batches once; later calls return at the flag. Each source comes before its
// twins, because the twins read its capacity and index pointer while they are being created.
BOOL Batch3dInit() {
    if (g_batchInitialised) return TRUE;
    if (!Batch3dCreate(&g_batchPoints, BATCH_POINTS, 1024, 0, nullptr, &g_batchPoints) ||
        !Batch3dCreate(&g_batchLines, BATCH_LINES, 1024, 2048, nullptr, nullptr) ||
        !Batch3dCreate(&g_batchLinesTl, BATCH_LINES_TL, 0, 0, &g_batchLines, &g_batchLines) ||
        !Batch3dCreate(&g_batchTris, BATCH_TRIS, 1536, 4096, nullptr, nullptr) ||
        !Batch3dCreate(&g_batchTrisTl1, BATCH_TRIS_TL1, 0, 0, &g_batchTris, &g_batchTris) ||
        !Batch3dCreate(&g_batchTrisTl2, BATCH_TRIS_TL2, 0, 0, &g_batchTris, &g_batchTris))
        return FALSE;
    g_batchInitialised = TRUE;
    return TRUE;
}

// Frees the index array only from the batch that owns it; a twin just drops its borrowed pointer,
// which prevents a double free.
void Batch3dFree(Batch3d* b) {
    MemFree(&b->vertices);
    if (b->format.indexed && !b->format.shareIndices) MemFree(&b->indices);
    b->indices = nullptr;
    b->vertexCount = b->indexCount = 0;
}

void Batch3dShutdown() {
    // Sources are freed before their twins, which does no harm because a twin's index pointer is
    // cleared without being followed.
    for (Batch3d* b : {&g_batchPoints, &g_batchLines, &g_batchLinesTl, &g_batchTris, &g_batchTrisTl1, &g_batchTrisTl2})
        Batch3dFree(b);
    g_batchInitialised = FALSE;
}

// Tells whether n vertices plus m further steps fit. On triangles a step costs six indices and two
// vertices, on lines two indices and one vertex. For example, n = 2 and m = 10 on an empty
// triangle batch need 60 indices and 22 vertices. Negative counts are refused.
int Batch3dHasRoom(const Batch3d* b, int n, int m) {
    const int vpp = b->format.vertsPerPrim;
    if (n < 0 || m < 0) return 0;
    // Points have no indices, so a request with steps cannot fit.
    if (vpp == 1) return m == 0 && b->vertexCount + n <= b->vertexCapacity;
    const int k = vpp == 3 ? 6 : vpp;
    // Widened to 64 bits so that a very large m cannot wrap round and seem to fit.
    return int64_t(b->indexCount) + int64_t(k) * m <= b->indexCapacity &&
           int64_t(b->vertexCount) + n + int64_t(vpp - 1) * m <= b->vertexCapacity;
}

// Makes room by flushing when needed. The flush resets the counts, so a base vertex index taken
// from vertexCount before this call must be read again afterwards.
int Batch3dReserve(Batch3d* b, int n, int m) {
    if (Batch3dHasRoom(b, n, m)) return 1;
    Batch3dFlush(b);
    // Tested again because a request larger than the whole batch still does not fit, and because a
    // failed point draw keeps its vertices in place.
    return Batch3dHasRoom(b, n, m);
}

int Batch3dFogFade(float z) { return FogFade(z); }

// Fade by viewing angle, 4095 * (1 - cos^2) for a unit normal a: 0 where the surface faces the
// eye, 4095 where it is edge on. With p = (0, 0, 2) and a = (0.6, 0, -0.8), d is -1.6, d * d /
// len2 is 0.64 and the result is 1474. The sign of the normal does not matter.
int Batch3dRimFade(const float p[3], const float a[3]) {
    const float len2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    // Written as a negated comparison so that a NaN length also returns 0, as does a point at the
    // eye.
    if (!(len2 > 0)) return 0;
    const float d = p[0] * a[0] + p[1] * a[1] + p[2] * a[2];
    return ClampInt(SatRound(4095 - 4095 * d * d / len2), 0, 4095);
}

// Maps strength to a g_envChain entry from 0 to 4. A strength of 0.5 or more gives 0, 0.25 gives 8
// * 0.75 - 4 = 2, and 0 or less gives 4.
int Batch3dEnvEntry(float strength) {
    const float q = 1 - strength;
    float x = 8 * (q < 1 ? q : 1) - 4;
    x = x < 0 ? 0 : x > 4 ? 4 : x;
    return SatTrunc(x);
}

// Blends the reflected view ray with the normal, weighted by g_envWeight, and turns the direction
// into a place on a round map centred at (0.5, 0.5). The angle from the direction toward the eye
// sets the distance from the centre. p must not be the origin, because its length is a divisor.
void Batch3dSphereMap(const float p[3], const float n[3], float* s, float* t) {
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    const float e[3] = {p[0] / len, p[1] / len, p[2] / len};
    const float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    const float q = g_envWeight;
    // The normal's z is forced negative, toward the eye, so that a normal facing away is blended
    // as if it faced the viewer.
    const float nq[3] = {n[0] * q, n[1] * q, -std::fabs(n[2]) * q};
    float r[3];
    // e - 2 * en * n is the mirror reflection of the view ray; a g_envWeight of 1 removes it and
    // leaves the normal alone.
    for (int i = 0; i < 3; ++i) r[i] = (1 - q) * (e[i] - 2 * en * n[i]) + nq[i];
    const float rho = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    const float theta = std::atan2(rho, -r[2]);
    if (!(rho > 1e-12f)) {
        // Straight along the view axis: the centre toward the eye, the rim away from it.
        *s = theta > kPi / 2 ? 1.0f : 0.5f;
        *t = 0.5f;
        return;
    }
    // Dividing by rho here makes r[0] * w and r[1] * w a unit direction times the shaped radius;
    // the test above keeps rho from being 0.
    const float w = theta * (theta + kShapeA) * kShapeB / rho;
    *s = 0.5f + r[0] * w;
    *t = 0.5f + r[1] * w;
}

namespace {

// One camera-space vertex into a screen-space one: Out is the one- or two-texture layout
// (only sphere and lit environments, which draw with two textures, write s and t).
template <class Out>
inline void ProjectVertex(const CamTriVertex& c, uint32_t word, Out& o) {
    // The output layout is recognised by its size, so the one-texture and two-texture structures
    // must stay different in size.
    constexpr bool kTwo = sizeof(Out) == sizeof(Tl3dTex2);
    const float p[3] = {c.x, c.y, c.z};
    // The negated comparison sends a NaN depth down this path too.
    if (!(c.z >= g_camera.nearZ)) {
        // Not drawn: a primitive that still refers to it is dropped by the device.
        o = Out{};
        o.sx = o.sy = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    // Bit 8 takes the fade from the viewing angle instead of the depth, reading a as a normal.
    // From here on f is treated the same in both cases.
    const int f = (word & 8) ? Batch3dRimFade(p, c.a) : FogFade(c.z);
    float sxyz[3];
    o.rhw = Cam3dProjectFog(sxyz, p);
    o.sx = sxyz[0];
    o.sy = sxyz[1];
    o.sz = sxyz[2];
    o.u = c.u;
    o.v = c.v;
    o.specular = FogSpecular(f);
    if constexpr (kTwo) o.s = o.t = 0;
    const int fade = 4095 - f;
    // With bit 16, a holds a colour in 0..1 instead of a normal: 1 gives 255.499 and so 255, 0.5
    // gives 127, and 0 gives -0.5, which truncates to 0.
    if (word & 16) {
        int ch[3];
        for (int k = 0; k < 3; ++k) ch[k] = ClampInt(SatTrunc(c.a[k] * 255.999f - 0.5f), 0, 255);
        o.diffuse = Pack(Sat8(Hi16(ch[0] * 16, fade)), Sat8(Hi16(ch[1] * 16, fade)), Sat8(Hi16(ch[2] * 16, fade)));
    } else if (word & 2) {
        o.diffuse = Grey(f);
        if constexpr (kTwo) Batch3dSphereMap(p, c.a, &o.s, &o.t);
    } else if (word & 1) {
        // Wrapped Lambert lighting, where 4096 is full intensity. With ambient 0.2, wrap 0 and l =
        // 0.5, the intensity is 1.0 * 1638.4 + 819.2, rounded to 2458. A light channel of 255 then
        // gives 2458 * 4080 >> 16 = 153, and with no fog the final channel is 2448 * 4095 >> 16 =
        // 152.
        const uint8_t* light = g_shade3d.lightColour;
        const uint8_t* fog = g_shade3d.fogColour;
        const float l =
            c.a[0] * g_shade3d.lightDir[0] + c.a[1] * g_shade3d.lightDir[1] + c.a[2] * g_shade3d.lightDir[2];
        const float x = l + g_negWrap;
        // 32767 is the largest value Hi16 can take; a greater one would turn negative in its
        // 16-bit cast.
        const int intensity = ClampInt(SatRound((x + std::fabs(x)) * g_diffuseScale + g_ambient4096), 0, 32767);
        uint32_t ch[3];
        for (int k = 0; k < 3; ++k) {
            // The fog colour is added here at full strength whatever the fade. The cap of 2047
            // keeps lit * 16 at 32752 or below, inside the signed 16-bit range of the next
            // product.
            const int lit = ClampInt(Hi16(intensity, light[k] * 16) + fog[k], 0, 2047);
            ch[k] = Sat8(Hi16(lit * 16, fade));
        }
        o.diffuse = Pack(ch[0], ch[1], ch[2]);
    } else if (word & 4) {
        o.diffuse = Grey(f);
        if constexpr (kTwo) {
            const float l =
                c.a[0] * g_shade3d.lightDir[0] + c.a[1] * g_shade3d.lightDir[1] + c.a[2] * g_shade3d.lightDir[2];
            // Twice the positive part of the Lambert term, so surfaces turned from the light get s
            // = 0. The light thus acts through the second texture, while the diffuse colour
            // carries only the fade.
            o.s = l + std::fabs(l);
            o.t = g_envWeight;
        }
    } else {
        o.diffuse = Grey(f);
    }
}

#ifdef __SSE2__
// Four vertices at once in the plain, lit and lit-environment modes, fogged or rim-faded
// (words 0, 1, 4, 8, 9, 12), bit for bit what ProjectVertex gives: the same float operations
// in the same order; the fixed-point products are 16 x 16 -> high 16 of non-negative values,
// held in 32-bit lanes whose upper halves are 0. False, with nothing written, when a vertex
// lies before the near plane. Out: the one-texture layout (plain or lit) or the two-texture
// one (the lit environment: grey diffuse, s the doubled positive Lambert term, t the weight).
template <class Out>
inline __attribute__((always_inline)) bool ProjectFour(const CamTriVertex* in, Out* out, bool lit, bool rim) {
    constexpr bool kEnv = sizeof(Out) == sizeof(Tl3dTex2);
    // The four vertices' (x, y, z, a0) and (a1, a2, u, v), turned into one register per field.
    __m128 vx = _mm_loadu_ps(&in[0].x), vy = _mm_loadu_ps(&in[1].x), vz = _mm_loadu_ps(&in[2].x),
           n0 = _mm_loadu_ps(&in[3].x);
    // This relies on CamTriVertex being eight consecutive floats in the order x, y, z, a[0..2], u,
    // v. After the two transposes vx holds four x values, n0 four a[0] values, and so on.
    _MM_TRANSPOSE4_PS(vx, vy, vz, n0);
    __m128 n1 = _mm_loadu_ps(&in[0].a[1]), n2 = _mm_loadu_ps(&in[1].a[1]), vu = _mm_loadu_ps(&in[2].a[1]),
           vv = _mm_loadu_ps(&in[3].a[1]);
    _MM_TRANSPOSE4_PS(n1, n2, vu, vv);
    // The test comes before the first store, so the caller can redo the same four with
    // ProjectVertex. An ordered comparison is false for NaN, as in the scalar test.
    if (_mm_movemask_ps(_mm_cmpge_ps(vz, _mm_set1_ps(g_camera.nearZ))) != 0xF) return false;
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    // The fog or rim fade f, 0..4095: clamping before the truncation gives the saturated
    // result (and 0 for NaN, as the scalar conversion does).
    __m128 fv;
    if (rim) {
        const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
        const __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, n0), _mm_mul_ps(vy, n1)), _mm_mul_ps(vz, n2));
        const __m128 k = _mm_set1_ps(4095);
        // Adding one half here and truncating later stands in for the rounding of the scalar path.
        fv = _mm_add_ps(_mm_sub_ps(k, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(k, dn), dn), len2)), half);
        fv = _mm_and_ps(fv, _mm_cmpgt_ps(len2, zero));  // the eye itself: 0
    } else {
        const __m128 d = _mm_sub_ps(vz, _mm_set1_ps(g_camera.farZ));
        const __m128 a = _mm_add_ps(_mm_sub_ps(d, _mm_and_ps(d, absMask)), _mm_set1_ps(g_fogSpan));
        fv = _mm_add_ps(_mm_mul_ps(_mm_add_ps(a, _mm_and_ps(a, absMask)), _mm_set1_ps(g_fogScale)), half);
    }
    // The operand order matters: _mm_max_ps returns its second operand when either is NaN, so a
    // NaN becomes 0 only with zero in second place.
    fv = _mm_min_ps(_mm_max_ps(fv, zero), _mm_set1_ps(4095));
    const __m128i f = _mm_cvttps_epi32(fv);
    const __m128i fade = _mm_sub_epi32(_mm_set1_epi32(4095), f);
    // Projection and the log depth (z^2 in double, as the camera does).
    const __m128 rhw = _mm_div_ps(_mm_set1_ps(g_camera.screenFocal), vz);
    const __m128 sx = _mm_add_ps(_mm_mul_ps(vx, rhw), _mm_set1_ps(g_camera.centreX));
    const __m128 sy = _mm_add_ps(_mm_mul_ps(vy, rhw), _mm_set1_ps(g_camera.centreY));
    const __m128d ds = _mm_set1_pd(g_camera.depthScale);
    const __m128d zlo = _mm_cvtps_pd(vz), zhi = _mm_cvtps_pd(_mm_movehl_ps(vz, vz));
    const __m128 q = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(zlo, zlo), ds)),
                                   _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(zhi, zhi), ds)));
    // The bits of a positive float, read as an integer, rise roughly with its logarithm. Dividing
    // by 2^31 brings them into 0..1: q = 1.0 has the bits 0x3F800000 and gives 0.49609375, and
    // each doubling of q adds 1/256.
    __m128i bits = _mm_castps_si128(q);
    // Zeroes lanes whose sign bit is set, so that a negative q gives depth code 0.
    bits = _mm_andnot_si128(_mm_srai_epi32(bits, 31), bits);
    const __m128 code = _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.0f / 2147483648.0f));
    const __m128 sz = _mm_min_ps(_mm_mul_ps(code, _mm_set1_ps(g_camera.depthFactor)), _mm_set1_ps(1));
    // The fog colour times f / 4096, and the diffuse colour.
    const uint8_t* fog = g_shade3d.fogColour;
    const __m128i c255 = _mm_set1_epi32(255);
    __m128i specular = _mm_setzero_si128(), diffuse;
    for (int k = 0; k < 3; ++k) {
        const __m128i c = _mm_min_epi16(_mm_mulhi_epi16(_mm_set1_epi32(fog[k] * 16), f), c255);
        // Shifts of 16, 8 and 0 place the channels as Pack does. They can be joined with OR
        // because each was limited to 255 and the upper half of its lane is 0.
        specular = _mm_or_si128(specular, _mm_slli_epi32(c, 16 - 8 * k));
    }
    __m128 os = zero, ot = zero;
    if (kEnv) {
        const float* L = g_shade3d.lightDir;
        const __m128 l = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(n0, _mm_set1_ps(L[0])), _mm_mul_ps(n1, _mm_set1_ps(L[1]))), _mm_mul_ps(n2, _mm_set1_ps(L[2])));
        os = _mm_add_ps(l, _mm_and_ps(l, absMask));
        ot = _mm_set1_ps(g_envWeight);
    }
    if (lit && !kEnv) {
        const float* L = g_shade3d.lightDir;
        const __m128 l = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(n0, _mm_set1_ps(L[0])), _mm_mul_ps(n1, _mm_set1_ps(L[1]))), _mm_mul_ps(n2, _mm_set1_ps(L[2])));
        const __m128 w = _mm_add_ps(l, _mm_set1_ps(g_negWrap));
        const __m128 wrapped = _mm_mul_ps(_mm_add_ps(w, _mm_and_ps(w, absMask)), _mm_set1_ps(g_diffuseScale));
        __m128 iv = _mm_add_ps(_mm_add_ps(wrapped, _mm_set1_ps(g_ambient4096)), half);
        iv = _mm_min_ps(_mm_max_ps(iv, zero), _mm_set1_ps(32767));
        const __m128i intensity = _mm_cvttps_epi32(iv);
        const uint8_t* light = g_shade3d.lightColour;
        diffuse = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k) {
            __m128i lv = _mm_mulhi_epi16(intensity, _mm_set1_epi32(light[k] * 16));
            // The cap is needed: intensity 32767 with light 255 gives 2039, and adding 255 gives
            // 2294, which shifted left by 4 would no longer fit a signed 16-bit value.
            lv = _mm_min_epi16(_mm_add_epi32(lv, _mm_set1_epi32(fog[k])), _mm_set1_epi32(2047));
            const __m128i ch = _mm_min_epi16(_mm_mulhi_epi16(_mm_slli_epi32(lv, 4), fade), c255);
            diffuse = _mm_or_si128(diffuse, _mm_slli_epi32(ch, 16 - 8 * k));
        }
    } else {
        // The same grey as Grey(f), since fade is already 4095 - f.
        const __m128i g = _mm_srai_epi32(fade, 4);
        diffuse = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(g, 16), _mm_slli_epi32(g, 8)), g);
    }
    // Back to one vertex per register: (sx, sy, sz, rhw), (diffuse, specular, u, v), then s, t.
    __m128 p0 = sx, p1 = sy, p2 = sz, p3 = rhw;
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    // The packed colours travel as floats through the shuffles and stores, which move bits without
    // converting them.
    __m128 c0 = _mm_castsi128_ps(diffuse), c1 = _mm_castsi128_ps(specular), c2 = vu, c3 = vv;
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    // Stored one by one: through arrays the registers would go by the stack.
    auto put = [](Out& o, __m128 position, __m128 colours) {
        _mm_storeu_ps(&o.sx, position);
        _mm_storeu_ps(reinterpret_cast<float*>(&o.diffuse), colours);
    };
    put(out[0], p0, c0), put(out[1], p1, c1), put(out[2], p2, c2), put(out[3], p3, c3);
    if constexpr (kEnv) {
        // Interleaved into (s0, t0, s1, t1) and (s2, t2, s3, t3), so each 64-bit half is one
        // vertex's pair; t must directly follow s in the output.
        const __m128 lo = _mm_unpacklo_ps(os, ot), hi = _mm_unpackhi_ps(os, ot);
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[0].s), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&out[1].s), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[2].s), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&out[3].s), hi);
    }
    return true;
}

// The 4 x 4 transposes of _MM_TRANSPOSE4_PS in each half of four 256-bit registers.
#define PROJECT_TRANSPOSE_HALVES(r0, r1, r2, r3)                                             \
    do {                                                                                     \
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);       \
        const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);       \
        r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));                             \
        r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));                             \
        r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));                             \
        r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));                             \
    } while (0)

// Two vertices' four floats from lo and hi into the halves of a register; their halves back.
__attribute__((target("avx2"), always_inline)) inline __m256 LoadHalves(const float* lo, const float* hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
__attribute__((target("avx2"), always_inline)) inline void StoreHalves(float* lo, float* hi, __m256 v) {
    _mm_storeu_ps(lo, _mm256_castps256_ps128(v));
    _mm_storeu_ps(hi, _mm256_extractf128_ps(v, 1));
}

// ProjectFour on eight vertices, the same operations lane for lane (vertices 0-3 in the low
// halves, 4-7 in the high ones): bit for bit its results. False, with nothing written, when
// a vertex lies before the near plane.
template <class Out>
__attribute__((target("avx2"), always_inline)) inline bool ProjectEight(const CamTriVertex* in, Out* out, bool lit,
                                                                        bool rim) {
    constexpr bool kEnv = sizeof(Out) == sizeof(Tl3dTex2);
    const auto load = LoadHalves;
    __m256 vx = load(&in[0].x, &in[4].x), vy = load(&in[1].x, &in[5].x), vz = load(&in[2].x, &in[6].x),
           n0 = load(&in[3].x, &in[7].x);
    PROJECT_TRANSPOSE_HALVES(vx, vy, vz, n0);
    __m256 n1 = load(&in[0].a[1], &in[4].a[1]), n2 = load(&in[1].a[1], &in[5].a[1]),
           vu = load(&in[2].a[1], &in[6].a[1]), vv = load(&in[3].a[1], &in[7].a[1]);
    PROJECT_TRANSPOSE_HALVES(n1, n2, vu, vv);
    // Eight lanes give an eight-bit mask. One vertex that fails sends the whole group back to the
    // caller before a store is made.
    if (_mm256_movemask_ps(_mm256_cmp_ps(vz, _mm256_set1_ps(g_camera.nearZ), _CMP_GE_OS)) != 0xFF) return false;
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
    __m256 fv;
    if (rim) {
        const __m256 len2 =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, vx), _mm256_mul_ps(vy, vy)), _mm256_mul_ps(vz, vz));
        const __m256 dn = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, n0), _mm256_mul_ps(vy, n1)), _mm256_mul_ps(vz, n2));
        const __m256 k = _mm256_set1_ps(4095);
        // The multiplies and adds are separate, each with its own rounding. Fusing them here could
        // change the last bit and break the match with ProjectFour and ProjectVertex.
        fv = _mm256_add_ps(_mm256_sub_ps(k, _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(k, dn), dn), len2)), half);
        fv = _mm256_and_ps(fv, _mm256_cmp_ps(len2, zero, _CMP_GT_OS));
    } else {
        const __m256 d = _mm256_sub_ps(vz, _mm256_set1_ps(g_camera.farZ));
        const __m256 a = _mm256_add_ps(_mm256_sub_ps(d, _mm256_and_ps(d, absMask)), _mm256_set1_ps(g_fogSpan));
        fv = _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(a, _mm256_and_ps(a, absMask)), _mm256_set1_ps(g_fogScale)), half);
    }
    fv = _mm256_min_ps(_mm256_max_ps(fv, zero), _mm256_set1_ps(4095));
    const __m256i f = _mm256_cvttps_epi32(fv);
    const __m256i fade = _mm256_sub_epi32(_mm256_set1_epi32(4095), f);
    const __m256 rhw = _mm256_div_ps(_mm256_set1_ps(g_camera.screenFocal), vz);
    const __m256 sx = _mm256_add_ps(_mm256_mul_ps(vx, rhw), _mm256_set1_ps(g_camera.centreX));
    const __m256 sy = _mm256_add_ps(_mm256_mul_ps(vy, rhw), _mm256_set1_ps(g_camera.centreY));
    const __m256d ds = _mm256_set1_pd(g_camera.depthScale);
    const __m256d zlo = _mm256_cvtps_pd(_mm256_castps256_ps128(vz)), zhi = _mm256_cvtps_pd(_mm256_extractf128_ps(vz, 1));
    // The double results are narrowed four at a time and joined low half first, which keeps the
    // vertices in the lane order of vz.
    const __m256 q = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_mul_pd(zlo, zlo), ds))),
                                          _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_mul_pd(zhi, zhi), ds)), 1);
    __m256i bits = _mm256_castps_si256(q);
    bits = _mm256_andnot_si256(_mm256_srai_epi32(bits, 31), bits);
    const __m256 code = _mm256_mul_ps(_mm256_cvtepi32_ps(bits), _mm256_set1_ps(1.0f / 2147483648.0f));
    const __m256 sz = _mm256_min_ps(_mm256_mul_ps(code, _mm256_set1_ps(g_camera.depthFactor)), _mm256_set1_ps(1));
    const uint8_t* fog = g_shade3d.fogColour;
    const __m256i c255 = _mm256_set1_epi32(255);
    __m256i specular = _mm256_setzero_si256(), diffuse;
    for (int k = 0; k < 3; ++k) {
        const __m256i c = _mm256_min_epi16(_mm256_mulhi_epi16(_mm256_set1_epi32(fog[k] * 16), f), c255);
        specular = _mm256_or_si256(specular, _mm256_slli_epi32(c, 16 - 8 * k));
    }
    __m256 os = zero, ot = zero;
    const float* L = g_shade3d.lightDir;
    if (kEnv) {
        const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, _mm256_set1_ps(L[0])), _mm256_mul_ps(n1, _mm256_set1_ps(L[1]))),
                                       _mm256_mul_ps(n2, _mm256_set1_ps(L[2])));
        os = _mm256_add_ps(l, _mm256_and_ps(l, absMask));
        ot = _mm256_set1_ps(g_envWeight);
    }
    if (lit && !kEnv) {
        const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0, _mm256_set1_ps(L[0])), _mm256_mul_ps(n1, _mm256_set1_ps(L[1]))),
                                       _mm256_mul_ps(n2, _mm256_set1_ps(L[2])));
        const __m256 w = _mm256_add_ps(l, _mm256_set1_ps(g_negWrap));
        const __m256 wrapped = _mm256_mul_ps(_mm256_add_ps(w, _mm256_and_ps(w, absMask)), _mm256_set1_ps(g_diffuseScale));
        __m256 iv = _mm256_add_ps(_mm256_add_ps(wrapped, _mm256_set1_ps(g_ambient4096)), half);
        iv = _mm256_min_ps(_mm256_max_ps(iv, zero), _mm256_set1_ps(32767));
        const __m256i intensity = _mm256_cvttps_epi32(iv);
        const uint8_t* light = g_shade3d.lightColour;
        diffuse = _mm256_setzero_si256();
        for (int k = 0; k < 3; ++k) {
            __m256i lv = _mm256_mulhi_epi16(intensity, _mm256_set1_epi32(light[k] * 16));
            lv = _mm256_min_epi16(_mm256_add_epi32(lv, _mm256_set1_epi32(fog[k])), _mm256_set1_epi32(2047));
            const __m256i ch = _mm256_min_epi16(_mm256_mulhi_epi16(_mm256_slli_epi32(lv, 4), fade), c255);
            diffuse = _mm256_or_si256(diffuse, _mm256_slli_epi32(ch, 16 - 8 * k));
        }
    } else {
        const __m256i g = _mm256_srai_epi32(fade, 4);
        diffuse = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(g, 8)), g);
    }
    __m256 p0 = sx, p1 = sy, p2 = sz, p3 = rhw;
    PROJECT_TRANSPOSE_HALVES(p0, p1, p2, p3);
    __m256 c0 = _mm256_castsi256_ps(diffuse), c1 = _mm256_castsi256_ps(specular), c2 = vu, c3 = vv;
    PROJECT_TRANSPOSE_HALVES(c0, c1, c2, c3);
    const __m256 positions[4] = {p0, p1, p2, p3}, colours[4] = {c0, c1, c2, c3};
    // After the transposes, register k holds vertex k in its low half and vertex k + 4 in its high
    // half.
    for (int k = 0; k < 4; ++k) {
        StoreHalves(&out[k].sx, &out[k + 4].sx, positions[k]);
        StoreHalves(reinterpret_cast<float*>(&out[k].diffuse), reinterpret_cast<float*>(&out[k + 4].diffuse), colours[k]);
    }
    if constexpr (kEnv) {
        const __m256 lo = _mm256_unpacklo_ps(os, ot), hi = _mm256_unpackhi_ps(os, ot);
        // The 256-bit unpacks work inside each half, so the low halves hold the pairs of vertices
        // 0-3 and the high halves those of 4-7.
        for (int h = 0; h < 2; ++h) {
            const __m128 l = h ? _mm256_extractf128_ps(lo, 1) : _mm256_castps256_ps128(lo);
            const __m128 u = h ? _mm256_extractf128_ps(hi, 1) : _mm256_castps256_ps128(hi);
            _mm_storel_pi(reinterpret_cast<__m64*>(&out[4 * h].s), l);
            _mm_storeh_pi(reinterpret_cast<__m64*>(&out[4 * h + 1].s), l);
            _mm_storel_pi(reinterpret_cast<__m64*>(&out[4 * h + 2].s), u);
            _mm_storeh_pi(reinterpret_cast<__m64*>(&out[4 * h + 3].s), u);
        }
    }
    return true;
}
#undef PROJECT_TRANSPOSE_HALVES
#endif

// Whether ProjectFour (and ProjectEight) take vertices of this word.
template <class Out>
inline bool ProjectsFour(uint32_t word) {
    constexpr bool kTwo = sizeof(Out) == sizeof(Tl3dTex2);
    // Sphere mapping (words 2 and 10) and vertex colours (16) are left to ProjectVertex, since the
    // vector versions have no code for them. A word that does not suit the output layout is
    // refused as well.
    return kTwo ? (word == 4 || word == 12) : (word == 0 || word == 1 || word == 8 || word == 9);
}

// Inlined by force so that each caller compiles it for its own instruction set. It projects fours
// where the word allows, redoes a refused four one vertex at a time, and finishes the tail singly.
template <class Out>
inline __attribute__((always_inline)) void ProjectAllBody(const CamTriVertex* in, Out* out, int count, uint32_t word) {
    int i = 0;
#ifdef __SSE2__
    if (ProjectsFour<Out>(word))
        for (; i + 4 <= count; i += 4)
            if (!ProjectFour(in + i, out + i, word & 1, word & 8))
                for (int k = i; k < i + 4; ++k) ProjectVertex(in[k], word, out[k]);
#endif
    for (; i < count; ++i) ProjectVertex(in[i], word, out[i]);
}

// Built twice, the same operations in both: the VEX build's three-operand forms save the
// register copies.
template <class Out>
void ProjectAllSse2(const CamTriVertex* in, Out* out, int count, uint32_t word) {
    ProjectAllBody(in, out, count, word);
}
#ifdef __SSE2__
template <class Out>
__attribute__((target("avx"))) void ProjectAllVex(const CamTriVertex* in, Out* out, int count, uint32_t word) {
    ProjectAllBody(in, out, count, word);
}
// Eight vertices a step, then as the VEX build; eight with one before the near plane go
// four or one at a time.
template <class Out>
__attribute__((target("avx2"))) void ProjectAllAvx2(const CamTriVertex* in, Out* out, int count, uint32_t word) {
    int i = 0;
    if (ProjectsFour<Out>(word))
        for (; i + 8 <= count; i += 8)
            if (!ProjectEight(in + i, out + i, word & 1, word & 8)) ProjectAllBody(in + i, out + i, 8, word);
    // Takes the rest, or the whole count when the word is not one for the vector code. For a
    // supported word, 21 vertices in front of the near plane go as two eights, one four and one
    // single.
    ProjectAllBody(in + i, out + i, count - i, word);
}
#endif
template <class Out>
void ProjectAll(const CamTriVertex* in, Out* out, int count, uint32_t word) {
#ifdef __SSE2__
    // The widest form is tried first. Avx2Loops has to be asked before the AVX2 build is entered,
    // since its instructions fault on a processor without them.
    if (d3dsoft::Avx2Loops()) return ProjectAllAvx2(in, out, count, word);
    if (d3dsoft::kVexLoops) return ProjectAllVex(in, out, count, word);
#endif
    ProjectAllSse2(in, out, count, word);
}

}  // namespace

// Projects into the triangle twin that matches b->twoTexture and returns it. The twin's counts are
// not set here; the caller sets them before drawing. The output is written without a bounds check,
// so b must not hold more vertices than the twin's capacity.
Batch3d* Batch3dProjectSoft(Batch3d* b) {
    const bool two = b->twoTexture != 0;
    Batch3d* twin = two ? &g_batchTrisTl2 : &g_batchTrisTl1;
    if (two)
        ProjectAll(b->camTris(), twin->tl2(), b->vertexCount, g_shadingWord);
    else
        ProjectAll(b->camTris(), twin->tl1(), b->vertexCount, g_shadingWord);
    return twin;
}

// Draws and empties a batch. Camera-space batches project into a twin and call this function again
// on it, one level deep. An empty batch succeeds without a draw, and vertices with no index
// referring to them are discarded. A failed draw of points or of a twin leaves that batch's own
// counts in place, while a line or triangle source is emptied even when its twin's draw fails.
BOOL Batch3dFlush(Batch3d* b) {
    constexpr DWORD kTriFlags = D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS | D3DDP_DONOTLIGHT;
    BOOL result = TRUE;
    switch (b->format.formatIndex) {
    case BATCH_POINTS:
        if (b->vertexCount > 0) {
            if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
            if (!D3DRecord(g_device->DrawPrimitive(D3DPT_POINTLIST, b->format.fvf, b->vertices, b->vertexCount,
                                                D3DDP_DONOTCLIP | D3DDP_DONOTUPDATEEXTENTS)))
                return FALSE;
        }
        break;
    case BATCH_LINES_TL:
    case BATCH_TRIS_TL1:
    case BATCH_TRIS_TL2:
        if (b->indexCount > 0) {
            if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
            const bool lines = b->format.formatIndex == BATCH_LINES_TL;
            // Lines go without D3DDP_DONOTCLIP, so clipping is left to the device; triangles carry
            // the flag.
            if (!D3DRecord(g_device->DrawIndexedPrimitive(lines ? D3DPT_LINELIST : D3DPT_TRIANGLELIST, b->format.fvf,
                                                       b->vertices, b->vertexCount, b->indices, b->indexCount,
                                                       lines ? 0 : kTriFlags)))
                return FALSE;
        }
        break;
    case BATCH_LINES:
        if (b->indexCount > 0) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            for (int i = 0; i < b->vertexCount; ++i) {
                const CamLineVertex& c = b->camLines()[i];
                Tl3dPoint& o = g_batchLinesTl.tl()[i];
                // Line colours are already on a 0..255 scale, unlike the 0..1 colours of triangle
                // vertices. They are only clamped and truncated, with no fade applied.
                const uint32_t colour = Pack(uint32_t(ClampInt(SatTrunc(c.red), 0, 255)),
                                             uint32_t(ClampInt(SatTrunc(c.green), 0, 255)),
                                             uint32_t(ClampInt(SatTrunc(c.blue), 0, 255)));
                // Lines are tested against the eye and not the near distance, so the division by z
                // in the projection has a positive z.
                if (c.z > 0) {
                    const float p[3] = {c.x, c.y, c.z};
                    float s[3];
                    o.rhw = Cam3dProjectFog(s, p);
                    o.sx = s[0];
                    o.sy = s[1];
                    o.sz = s[2];
                } else {
                    // At or behind the eye there is no projection: the line is dropped.
                    o.sx = o.sy = o.sz = o.rhw = nan;
                }
                o.diffuse = o.specular = colour;
            }
            g_batchLinesTl.vertexCount = b->vertexCount;
            g_batchLinesTl.indexCount = b->indexCount;
            result = Batch3dFlush(&g_batchLinesTl);
            // Cleared here because a failed draw returns before the twin clears itself; stale
            // counts would otherwise survive.
            g_batchLinesTl.vertexCount = g_batchLinesTl.indexCount = 0;
        }
        break;
    case BATCH_TRIS:
        if (b->indexCount > 0) {
            Batch3d* twin = Batch3dProjectSoft(b);
            // The counts are copied after projection, and the indices need no copy because the
            // twin shares them. Both counts are cleared again below, whatever the draw returned.
            twin->vertexCount = b->vertexCount;
            twin->indexCount = b->indexCount;
            result = Batch3dFlush(twin);
            twin->vertexCount = twin->indexCount = 0;
        }
        break;
    default:
        return FALSE;
    }
    b->vertexCount = b->indexCount = 0;
    return result;
}

// Selects the shading word, derives the terms projection needs and applies the matching device
// state. It does not flush, so triangles queued earlier must be flushed first or they are drawn
// with the new mode. A mode outside 0..7 and 16 keeps the current word but still refreshes the
// rest.
BOOL Batch3dSetShading(int mode, float strength) {
    // Word bits: 1 is lit, 2 sphere environment, 4 lit environment, 8 rim fade instead of depth
    // fog. Mode 6, for example, gives 10, a sphere environment with rim fade.
    static const uint32_t kWords[8] = {0, 1, 2, 4, 8, 9, 10, 12};
    if (mode >= 0 && mode < 8)
        g_shadingWord = kWords[mode];
    else if (mode == 16)
        g_shadingWord = 16;
    const uint32_t word = g_shadingWord;
    // Bits 2 and 4 need the second texture; this flag makes Batch3dProjectSoft choose the layout
    // that has s and t.
    g_batchTris.twoTexture = (word & 6) ? 1 : 0;

    RenderStateBlock& s = g_stateQuad;
    // The edits are made on a full copy, so settings not named below carry over from
    // g_stateCurrent.
    s = g_stateCurrent;
    // Only the complement flag of the existing argument is kept; the source itself is replaced.
    s.words[9] = D3DTA_TEXTURE | (s.words[9] & D3DTA_COMPLEMENT);
    s.words[10] = D3DTA_DIFFUSE | (s.words[10] & D3DTA_COMPLEMENT);
    if (!(word & 6)) {
        s.words[18] = D3DTOP_DISABLE;
        if (word & 1) {
            s.words[8] = D3DTOP_MODULATE2X;
            // Maps strength 0..1 to wrap -1..1: 0 lets the light reach right round the object, 0.5
            // gives plain Lambert, and 1 is pulled down to 0.9999 below.
            g_shade3d.wrap = 2 * strength - 1;
        } else {
            s.words[8] = D3DTOP_MODULATE;
        }
    } else {
        s.words[18] = D3DTOP_MODULATE;
        s.words[27] = D3DTADDRESS_MIRROR;
        s.words[8] = (word & 2) ? D3DTOP_MODULATE : D3DTOP_MODULATE2X;
    }
    if (!(word & 2)) {
        // These are references, so the clamped values are written back to g_shade3d.
        float& t = g_shade3d.ambient;
        float& a = g_shade3d.wrap;
        t = !(t >= 0) ? 0 : t > 1 ? 1 : t;
        // Staying below 1 keeps the divisor 1 - a, used for g_diffuseScale, above 0. The negated
        // comparison turns NaN into -1.
        a = !(a >= -1) ? -1 : a > 0.9999f ? 0.9999f : a;
        g_ambient4096 = 4096 * t;
        g_negWrap = -a;
        // Chosen so that a surface facing the light reaches 4096 for any ambient and wrap: the
        // doubled term 2 * (1 - a) times this scale is 4096 * (1 - t), and ambient adds 4096 * t.
        g_diffuseScale = 2048 * (1 - t) / (1 - a);
        g_envWeight = 1 - strength;
        if ((word & 4) && !BindEnv(0)) return FALSE;
    } else {
        g_envWeight = 1 - strength;
        // A sphere environment picks its texture by strength, while the lit environment above uses
        // entry 0 and puts its weight into t instead.
        if (!BindEnv(Batch3dEnvEntry(strength))) return FALSE;
        if (!g_device) return D3DRecord(D3DERR_INVALID_DEVICE);
        if (!D3DRecord(g_device->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, 0))) return FALSE;
    }
    if (!StateBlockApply(&s)) return FALSE;
    if (!(word & 8)) {
        // Rim modes do not read the ramp and leave it as it was. FogFade combines this stored span
        // with the camera's current farZ, so this function must run again after farZ or the fog
        // start changes.
        g_fogSpan = 2 * (g_camera.farZ - g_shade3d.fogStart);
        // 2047.5 is 4095 / 2, which offsets the second doubling in FogFade. A fog start at or
        // beyond the far distance turns the fog off and avoids a division by zero.
        g_fogScale = g_fogSpan > 0 ? 2047.5f / g_fogSpan : 0;
    }
    return TRUE;
}
