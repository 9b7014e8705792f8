// The pipes that build vectors, poses and arrays: the curve player, the array and dimension
// joiners and splitters, the pose pipes, the ripple-tank sampler and the force field.
#include <cmath>
#include <cstring>

#include "engine/param.h"
#include "engine/pipe_store.h"
#include "pipes/pipe_geometry.h"
#include "pipes/pipe_math.h"
#include "pipes/pipes_frame.h"
#include "runtime/cubic_solvers.h"
#include "runtime/math.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Evaluates the pipes whose outputs are vectors, poses, curve points, table reads or fields. The
// cases write through PipeOutput and set g_paramElement before updating per-element parameters, so
// the order of those two steps matters. A pose is six floats, translation then rotation vector; it
// becomes an Xform for composing and goes back through WriteRot. State kept between frames sits in
// parameter records: play positions in base[0], spins and last found faces in the output records.
// The object-space pipe also waits for the renderer, which hands it a surface through
// ObjectSpaceDrawn.
const float* g_tankCurrent = nullptr;
// One waiting pipe per object slot, not owned; a second pipe parking on the same slot replaces the
// first.
PipeInstance* g_objectSpaceParked[8] = {};

namespace {

// Reads the stored base and runs no update, so a value arriving in current through an update is
// not seen here.
float Base0(PipeInstance* p, int i, float fallback) {
    const ParamRecord* r = PipeParam(p, i);
    return r ? r->base[0] : fallback;
}

// Element e of an output record: its array when it has one, else its current vector.
float* RecordState(PipeInstance* p, int o, int e, int dims) {
    ParamRecord* r = o >= 0 && o < PIPE_OUTPUT_MAX ? p->outputs[o] : nullptr;
    if (!r) return nullptr;
    if (r->count > 1 && r->data) {
        if (e < 0 || e >= r->count) return nullptr;
        return static_cast<float*>(r->data) + static_cast<size_t>(e) * dims;
    }
    // A record with one element serves every e with the same vector, so state kept there is shared
    // by all the elements. An array record without data has a vector for element 0 only.
    return e == 0 || r->count <= 1 ? r->current : nullptr;
}

// The element count and dims a linked parameter reads from: its live source pipe's, else
// (1, fallbackDims).
void SourceShape(PipeInstance* p, int i, int fallbackDims, int* count, int* dims) {
    *count = 1;
    *dims = fallbackDims;
    const ParamRecord* r = PipeParam(p, i);
    if (r && PipeIsLive(r->sourcePipe)) {
        // The dims are held to 1..6 because a parameter's value vector has six components, and the
        // count to at least 1 so that callers' loops run.
        const PipeInstance& s = g_pipes[r->sourcePipe];
        *count = s.count < 1 ? 1 : s.count;
        *dims = s.dims < 1 ? 1 : s.dims > 6 ? 6 : s.dims;
    }
}

// Coefficients run from the highest power down: q = {1, 2, 3, 4} at t = 2 gives ((1*2 + 2)*2 +
// 3)*2 + 4 = 26.
float Cubic(const float* q, float t) { return ((q[0] * t + q[1]) * t + q[2]) * t + q[3]; }

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross3(float* o, const float* a, const float* b) {
    // All three components are computed before the first store, so o may be the same array as a or
    // b.
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    o[0] = x;
    o[1] = y;
    o[2] = z;
}
// Normalises v in place; false (v unchanged) when its length is 0 or not finite.
bool Normalise3(float* v) {
    const float L = std::sqrt(Dot3(v, v));
    // The negated test also catches NaN, which would pass a plain L <= 0.
    if (!(L > 0.0f) || !std::isfinite(L)) return false;
    for (int i = 0; i < 3; i++) v[i] /= L;
    return true;
}

// X2 composed after X1: translation t2 R1 + t1, rotation R2 R1.
Xform Compose(const Xform& x2, const Xform& x1) {
    Xform r;
    Mat3Mul(&r.rot, x2.rot, x1.rot);
    // The offset of x2 is turned by x1 before x1's own is added, so it is measured in x1's axes.
    // With x1 unrotated at (1, 0, 0) and x2.t = (0, 2, 0) the result is (1, 2, 0).
    Mat3MulVec(r.t, x2.t, x1.rot);
    for (int i = 0; i < 3; i++) r.t[i] += x1.t[i];
    return r;
}

// The six current values form the pose, the record's scale and base go in beside it, and r2 points
// to three floats holding a second rotation vector. The record must be updated first.
Xform PoseXform(const ParamRecord* r, const float* r2) {
    Pose pose{{r->current[0], r->current[1], r->current[2]}, {r->current[3], r->current[4], r->current[5]}};
    const float world[3] = {0, 0, 0};
    Xform x;
    XformBuild(&x, world, pose, r->scale, r->base, RotVec{r2[0], r2[1], r2[2]}, 0.0f);
    return x;
}

// Fills o[3] to o[5] only; the caller writes the translation, and the element must have six
// floats.
void WriteRot(float* o, const Mat3& m) {
    RotVec v;
    RotVecFromMat3(&v, m);
    o[3] = v.x;
    o[4] = v.y;
    o[5] = v.z;
}

// A loaded curve file: channel count, segment count and the segments, checked against the
// image it came in.
struct CurveView {
    uint32_t channels = 0, segments = 0;
    const uint8_t* image = nullptr;
    bool ok = false;
    // A segment is one 16-byte cubic per channel followed by a 16-byte tail that starts with
    // length and start. With 3 channels the stride is 64, the length is at byte 48 and the start
    // at byte 52.
    size_t Stride() const { return (channels + 1) * 16u; }
    float Length(uint32_t s) const { return Obj3dF32(image + s * Stride() + channels * 16u); }
    float Start(uint32_t s) const { return Obj3dF32(image + s * Stride() + channels * 16u + 4); }
    void Quad(uint32_t s, uint32_t c, float q[4]) const { memcpy(q, image + s * Stride() + c * 16u, 16); }
};

// Every failed check returns a view with ok false, and the accessors may be used only when ok is
// true, since they do no checking themselves.
CurveView CurveOf(const ParamRecord* load) {
    CurveView v;
    if (!load || !load->fileSlots) return v;
    const int k = SatTrunc(load->current[0]);
    if (k < 0 || k >= FILE_SLOT_COUNT) return v;
    const Obj3dRecord& f = load->fileSlots->files[k];
    // The two counts are read from the first 8 bytes of the body, so the segments must begin after
    // them.
    if (!f.root || !f.body || f.root < f.body + 8) return v;
    v.channels = Obj3dU32(f.body);
    v.segments = Obj3dU32(f.body + 4);
    v.image = f.root;
    if (v.channels < 1 || v.channels > 6 || v.segments < 1) return v;
    // The product is taken in 64 bits so that a huge segment count cannot wrap round and pass as
    // small. The channel range is checked first, which keeps the stride at 112 bytes or less.
    if (uint64_t(v.segments) * v.Stride() > f.dataSize) return v;
    v.ok = true;
    return v;
}

}  // namespace

// CurveLoad, play poz, Idoszorzo, Idofactor2, Ido:Edit/1, Replaymode, Fazis, Scale,
// Factor2, Factor10.
int PipeCaseCurve(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    ParamRecord* load = PipeUpdate(p, 0);
    const float ido = PipeUpdate(p, 2)->current[0];
    const float replay = PipeUpdate(p, 5)->current[0];
    const CurveView cv = CurveOf(load);
    if (!cv.ok) return TRUE;
    ParamRecord* play = PipeParam(p, 1);
    // The stored position is used for this frame and advanced only after the loop, so base[0] is
    // both the setting and the running state.
    const float pos = play ? play->base[0] : 0.0f;
    // The last segment's end is the length of the whole curve, which turns the 0..1 position into
    // the unit of the segment starts.
    const float L = cv.Start(cv.segments - 1) + cv.Length(cv.segments - 1);
    const float F = PipeF2F10(Base0(p, 8, 3.0f), Base0(p, 9, 3.0f));
    const float g = PipeF2(Base0(p, 3, 3.0f));
    const int editMode = SatTrunc(Base0(p, 4, 0.0f));
    const int comps = static_cast<int>(cv.channels) < dims ? static_cast<int>(cv.channels) : dims;
    uint32_t seg = 0;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const float fazis = PipeUpdate(p, 6)->current[0];
        const float scale = PipeUpdate(p, 7)->current[0];
        float u = pos + fazis;
        // Exactly 1 skips the wrap, so a curve held at its end by the replay mode shows its end
        // point.
        if (u != 1.0f) u = PipeWrap01(u);
        if (!std::isfinite(u)) u = 0.0f;
        const float T = u * L;
        // The search goes on from the previous element's segment when T lies beyond its start, and
        // otherwise begins again. With starts 0, 2, 5 and seg = 1, T = 4 continues from 1 and T =
        // 1 restarts at 0.
        uint32_t s = e > 0 && T > cv.Start(seg) ? seg : 0;
        while (s + 1 < cv.segments && !(cv.Start(s) + cv.Length(s) >= T)) s++;
        seg = s;
        const float len = cv.Length(s);
        // A segment of length 0 is a point: its start.
        const float t = len != 0.0f ? (T - cv.Start(s)) / len : 0.0f;
        float* o = out.At(e);
        for (int c = 0; c < dims; c++) {
            if (c >= comps) {
                o[c] = 0.0f;
                continue;
            }
            float q[4];
            cv.Quad(s, c, q);
            const float v = Cubic(q, t);
            // The scale factors apply to the first three channels; the fourth to sixth are written
            // as stored.
            o[c] = c < 3 ? v * F * scale : v;
        }
    }
    // In edit mode 0 the step is in curve lengths: "Idoszorzo" 1 plays the whole curve in L
    // seconds.
    float step = g_frameDt * g * ido;
    // With L = 4, g and ido 1 and a frame of 0.02 s the step is 0.005, so 200 frames cover the
    // curve. A curve of length 0 stands still.
    if (editMode == 0) step = L != 0.0f ? step / L : 0.0f;
    float np = pos + step;
    if (replay > 0.5f)
        np = np < 0.0f ? 0.0f : np > 1.0f ? 1.0f : np;
    else
        np = PipeWrap01(np);
    // A NaN stored in base[0] would come back in every later frame, so the position restarts at 0.
    if (!std::isfinite(np)) np = 0.0f;
    if (play) play->base[0] = np;
    return TRUE;
}

// in 1 .. in 4: the output elements in order from the inputs' elements.
int PipeCaseArrayConn(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    int n = 0;
    // n runs on across the inputs. With 3 elements in the first, 2 in the second and an output of
    // 4, outputs 0..2 come from the first and output 3 from element 0 of the second. An unlinked
    // input counts as one element.
    for (int k = 0; k < 4 && n < out.Count(); k++) {
        int m, sd;
        SourceShape(p, k, dims, &m, &sd);
        for (int j = 0; j < m && n < out.Count(); j++) {
            // The index is the source's element j, not the output's n, because the parameter is
            // read at its position in the source array.
            g_paramElement = j;
            const ParamRecord* in = PipeUpdate(p, k);
            float* o = out.At(n++);
            for (int d = 0; d < dims; d++) o[d] = d < sd ? in->current[d] : 0.0f;
        }
    }
    return TRUE;
}

// 1D a, 1D b, 1D c, 2/3D a, 2/3D b, Factor2.
int PipeCaseDimConnect(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    const float F = PipeF2(Base0(p, 5, 3.0f));
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const float a = PipeUpdate(p, 0)->current[0];
        const float b = PipeUpdate(p, 1)->current[0];
        const float c = PipeUpdate(p, 2)->current[0];
        const ParamRecord* A = PipeUpdate(p, 3);
        const ParamRecord* B = PipeUpdate(p, 4);
        float* o = out.At(e);
        switch (dims) {
            case 1: o[0] = F * a; break;
            case 2:
                o[0] = F * a;
                o[1] = F * b;
                break;
            // The two planar inputs overlap in y: A covers x and y, B covers y and z. With a, b, c
            // = 1, 2, 3, A = (10, 20), B = (5, 6) and F = 1 the output is (11, 27, 9).
            case 3:
                o[0] = (a + A->current[0]) * F;
                o[1] = (b + A->current[1] + B->current[0]) * F;
                o[2] = (c + B->current[1]) * F;
                break;
            case 6: {
                const float abc[3] = {a, b, c};
                // The base of A is added to its current value as a second offset, and F scales the
                // translation alone.
                for (int i = 0; i < 3; i++) o[i] = (abc[i] + A->current[i] + A->base[i]) * F;
                Mat3 m1, m2, m;
                Mat3FromRotVec(&m1, RotVec{B->current[0], B->current[1], B->current[2]});
                // B carries two rotations in different forms, a rotation vector in current and
                // three angles in base; their product is the output rotation.
                Mat3FromAngles(&m2, B->base[0], B->base[1], B->base[2]);
                Mat3Mul(&m, m1, m2);
                WriteRot(o, m);
                break;
            }
            default: break;  // 4D and 5D write nothing
        }
    }
    return TRUE;
}

// Bemenet, Dim valaszto, Same/Step, Factor2. Components past the input's six read 0.
int PipeCaseDimSplit(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    int start = SatTrunc(PipeUpdate(p, 1)->current[0]);
    const int step = SatTrunc(Base0(p, 2, 0.0f) + 0.5f);
    const float F = PipeF2(Base0(p, 3, 3.0f));
    ParamRecord* in = PipeParam(p, 0);
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        float v[6] = {};
        if (in) {
            // The record's dims are raised to 6 for this update so that all six components are
            // evaluated, whatever the output's width, and are put back at once because the record
            // outlives the call.
            const int saved = in->dims;
            in->dims = 6;
            ParamUpdate(in);
            in->dims = saved;
            memcpy(v, in->current, sizeof v);
        }
        float* o = out.At(e);
        for (int d = 0; d < dims; d++) {
            // With start 1, step 1 and two dims, element 0 takes components 1 and 2, element 1
            // takes 3 and 4, and element 2 takes 5 and then 0. With step 0 every component reads
            // the same one. The 64-bit index keeps a saturated start from overflowing.
            const int64_t i = int64_t(start) + int64_t(d) * step;
            o[d] = i >= 0 && i < 6 ? F * v[i] : 0.0f;
        }
        // The start carries over to the next element; the clamp bounds it over long arrays while
        // still letting it pass well outside 0..5.
        start = SatTruncClamp(static_cast<float>(int64_t(start) + int64_t(step) * dims), -64, 64);
    }
    return TRUE;
}

// Alap 6d, Rel 6d, Factor2, Factor10; OUT0 holds the two second rotations.
int PipeCaseMatrixsum(PipeInstance* p) {
    PipeOutput out(p);
    if (out.Dims() != 6) return TRUE;
    const float F = PipeF2F10(Base0(p, 2, 3.0f), Base0(p, 3, 3.0f));
    PipeUpdate(p, 0);
    static const float kZero[6] = {};
    // Floats 0..2 are the second rotation of the first input, floats 3..5 that of the second;
    // without the record both are zero.
    const float* r2 = p->outputs[0] ? p->outputs[0]->current : kZero;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* alap = PipeUpdate(p, 0);
        const ParamRecord* rel = PipeUpdate(p, 1);
        // The relative pose is applied in the axes of the base pose, so the order of the arguments
        // cannot be swapped.
        const Xform X = Compose(PoseXform(rel, r2 + 3), PoseXform(alap, r2));
        float* o = out.At(e);
        for (int i = 0; i < 3; i++) o[i] = X.t[i] * F;
        WriteRot(o, X.rot);
    }
    return TRUE;
}

// poz 3d, Factor10, tengely, alfa, Sebesseg, Factor10; OUT0 the spin per element.
int PipeCaseRotate(PipeInstance* p) {
    PipeOutput out(p);
    if (out.Dims() != 6) return TRUE;
    const float Fa = PipeF10(Base0(p, 1, 3.0f));
    const float Fb = PipeF10(Base0(p, 5, 3.0f));
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* poz = PipeUpdate(p, 0);
        const ParamRecord* ax = PipeUpdate(p, 2);
        const float alfa = PipeUpdate(p, 3)->current[0];
        const float speed = PipeUpdate(p, 4)->current[0];
        float* state = RecordState(p, 0, e, 3);
        if (!state) continue;
        float axis[3] = {ax->current[0], ax->current[1], ax->current[2]};
        // The result is ignored on purpose of the data flow: a zero axis stays zero, so both
        // rotation vectors below are zero and the spin holds.
        Normalise3(axis);
        // Speed is per second: Fb = 1, speed 2 and a frame of 0.01 s turn the element by 0.02.
        const float turn = Fb * speed * g_frameDt;
        Mat3 ms, mt, m;
        Mat3FromRotVec(&ms, RotVec{state[0], state[1], state[2]});
        Mat3FromRotVec(&mt, RotVec{axis[0] * turn, axis[1] * turn, axis[2] * turn});
        // The turn is multiplied onto the stored rotation, so when the axis changes the spin
        // continues from the present attitude.
        Mat3Mul(&m, ms, mt);
        RotVec s;
        RotVecFromMat3(&s, m);
        // State is replaced only by a finite result; one NaN stored here would spoil every later
        // frame.
        if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z)) {
            state[0] = s.x;
            state[1] = s.y;
            state[2] = s.z;
        }
        Mat3FromRotVec(&ms, RotVec{state[0], state[1], state[2]});
        // The alfa turn goes into the output only and is not stored, so it acts as an offset and
        // does not accumulate.
        Mat3FromRotVec(&mt, RotVec{axis[0] * alfa, axis[1] * alfa, axis[2] * alfa});
        Mat3Mul(&m, ms, mt);
        float* o = out.At(e);
        for (int i = 0; i < 3; i++) o[i] = poz->current[i] * Fa;
        WriteRot(o, m);
    }
    return TRUE;
}

// Alap 3d, Rel 3d: a pose at Alap looking towards Rel, its up as close to world z as it goes.
int PipeCaseFollow3d(PipeInstance* p) {
    PipeOutput out(p);
    if (out.Dims() != 6) return TRUE;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* a = PipeUpdate(p, 0);
        const ParamRecord* r = PipeUpdate(p, 1);
        float* o = out.At(e);
        // The position is written before the direction is tested, so it follows even when the two
        // points coincide and the rotation cannot be set.
        for (int i = 0; i < 3; i++) o[i] = a->current[i];
        float d[3] = {r->current[0] - a->current[0], r->current[1] - a->current[1], r->current[2] - a->current[2]};
        if (!Normalise3(d)) continue;
        const float L = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        if (!(L > 0.0f)) continue;  // straight up or down: the rotation stays
        // This is world z with its part along d removed, at unit length. For d = (0.6, 0, 0.8), L
        // is 0.6 and up is (-0.8, 0, 0.6), perpendicular to d.
        const float up[3] = {-d[0] * d[2] / L, -d[1] * d[2] / L, L};
        Mat3 m;
        // The rows are side, direction and up, so the viewing direction is the local y axis. Both
        // inputs are perpendicular unit vectors, so the side needs no normalising.
        Cross3(m.m, d, up);
        memcpy(m.m + 3, d, sizeof d);
        memcpy(m.m + 6, up, sizeof up);
        WriteRot(o, m);
    }
    return TRUE;
}

namespace {

// The segment of a curve list that holds s (first whose start + length >= s, else the last)
// and s made local to it; false when the segment has no positive length.
bool CurveListFind(const float* list, int count, float s, int* index, float* local) {
    // A list entry is 16 floats, with start at 12 and length at 13; count must be at least 1. The
    // index is set even when false is returned.
    int i = 0;
    while (i + 1 < count && !(list[i * 16 + 12] + list[i * 16 + 13] >= s)) i++;
    const float start = list[i * 16 + 12], len = list[i * 16 + 13];
    *index = i;
    if (!(len > 0.0f)) return false;
    *local = (s - start) / len;
    return true;
}

float ListLength(const float* list, int count) { return list[(count - 1) * 16 + 12] + list[(count - 1) * 16 + 13]; }

float WrapInto(float x, float L) {
    if (!(L > 0.0f) || !std::isfinite(x)) return 0.0f;
    // fmod keeps the sign of x, so negative remainders are lifted by L: x = -1 with L = 4 gives 3.
    float r = std::fmod(x, L);
    return r < 0.0f ? r + L : r;
}

// U gives a radius (its second cubic) and a height (its first), and V gives an outline that the
// radius scales. Radius 2, height 5 and outline point (0.6, 0.8) give (1.2, 1.6, 5).
void SurfacePoint(float P[3], const float* U, const float* V, float su, float sv) {
    const float B = Cubic(U + 4, su), A = Cubic(U, su);
    P[0] = Cubic(V, sv) * B;
    P[1] = Cubic(V + 4, sv) * B;
    P[2] = A;
}

// The local frame (rows tu, tv', N; translation P + w N) from a point and its two tangents.
bool LocalFrame(Xform* x, const float P[3], float tu[3], float tv[3], float w) {
    // tu is normalised in place, so the caller's array changes. Parallel or zero tangents have no
    // normal and return false.
    float N[3];
    Cross3(N, tu, tv);
    if (!Normalise3(N) || !Normalise3(tu)) return false;
    float tv2[3];
    // The second tangent is rebuilt from N and tu, so the rows are orthonormal even where the
    // surface's own tangents are skewed.
    Cross3(tv2, N, tu);
    memcpy(x->rot.m, tu, 12);
    memcpy(x->rot.m + 3, tv2, 12);
    memcpy(x->rot.m + 6, N, 12);
    for (int i = 0; i < 3; i++) x->t[i] = P[i] + w * N[i];
    return true;
}

// On false, face, ss and tt are not set; bounds goes to every inverse call and is what the caller
// wraps with before a second try.
bool PatchFind(const ObjectSpaceSurface& s, float u, float v, int f0, int* face, float* ss, float* tt, float* bounds) {
    const int n = s.faceCount;
    int call = 1;
    // f0, f0, f0 - 1, f0 + 1, f0 - 2, f0 + 2, ...: every face once more after the first.
    for (int k = 0; k <= n; k++) {
        int f = k < 2 ? f0 : k % 2 == 0 ? f0 - k / 2 : f0 + k / 2;
        // The double modulo brings negative indexes back into range. With n = 5 and f0 = 0 the
        // faces tried are 0, 0, 4, 1, 3, 2.
        f = ((f % n) + n) % n;
        const float* fd = s.faces + static_cast<size_t>(f) * OBJSPACE_FACE_FLOATS;
        QuadMap m;
        memcpy(m.a, fd + 57, 16);
        memcpy(m.b, fd + 61, 16);
        float a, b, a2 = 0, b2 = 0;
        int two = 0;
        if (QuadInverseBilinear(&a, &b, &a2, &b2, &two, u, v, m, &bounds[0], &bounds[1], &bounds[2], &bounds[3],
                                call++)) {
            // A bilinear map can have two inverses; the second is taken when the first lies
            // outside the unit square.
            if (two && !(a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f)) {
                a = a2;
                b = b2;
            }
            *face = f;
            *ss = a;
            *tt = b;
            return true;
        }
    }
    return false;
}

}  // namespace

// Obj.Select, UW-Z poz, Side, Rel 6d; OUT0 the second rotation of "Rel 6d", OUT1 the last
// segment or face found per element. Without a surface the pipe waits in its parking entry
// until the mesh renderer draws its object.
int PipeCaseObjectSpace(PipeInstance* p) {
    PipeOutput out(p);
    // The mask folds any integer into the eight slots: 8 becomes 0 and -1 becomes 7.
    const int k = SatTrunc(PipeUpdate(p, 0)->current[0]) & 7;
    const bool flip = PipeUpdate(p, 2)->current[0] > 0.5f;
    const ObjectSpaceSurface* s = static_cast<const ObjectSpaceSurface*>(g_pipeObjectSlots[k]);
    if (!s) {
        g_objectSpaceParked[k] = p;
        return TRUE;
    }
    // The surface is taken once: the slot is emptied before the early returns, so no path leaves
    // the pointer behind.
    g_pipeObjectSlots[k] = nullptr;
    if (out.Dims() != 6) return TRUE;
    const bool curves = s->uCurves && s->vCurves && s->uCount > 0 && s->vCount > 0;
    const bool patches = !curves && s->faces && s->faceCount > 0;
    if (!curves && !patches) return TRUE;
    static const float kZero[6] = {};
    const float* r2 = p->outputs[0] ? p->outputs[0]->current : kZero;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const ParamRecord* uvw = PipeUpdate(p, 1);
        const ParamRecord* rel = PipeUpdate(p, 3);
        float* idx = RecordState(p, 1, e, 2);
        float u = uvw->current[0], v = uvw->current[1];
        const float w = uvw->current[2];
        Xform local;
        if (curves) {
            u = WrapInto(u, ListLength(s->uCurves, s->uCount));
            v = WrapInto(v, ListLength(s->vCurves, s->vCount));
            int iu, iv;
            float su = 0, sv = 0;
            const bool okU = CurveListFind(s->uCurves, s->uCount, u, &iu, &su);
            const bool okV = CurveListFind(s->vCurves, s->vCount, v, &iv, &sv);
            // The segments are recorded before the success test, so they are kept even for an
            // element that is then skipped.
            if (idx) {
                idx[0] = static_cast<float>(iu);
                idx[1] = static_cast<float>(iv);
            }
            if (!okU || !okV) continue;
            const float* U = s->uCurves + iu * 16;
            const float* V = s->vCurves + iv * 16;
            float P[3], Pu[3], Pv[3];
            SurfacePoint(P, U, V, su, sv);
            // Tangents are differences over 0.01 of a segment. Near the end su passes 1 and the
            // same cubic is extrapolated; their lengths do not matter because the frame
            // normalises.
            SurfacePoint(Pu, U, V, su + 0.01f, sv);
            SurfacePoint(Pv, U, V, su, sv + 0.01f);
            float tu[3], tv[3];
            for (int i = 0; i < 3; i++) {
                // Reversing tu also reverses the normal, so w then moves the point to the other
                // side of the surface.
                tu[i] = flip ? P[i] - Pu[i] : Pu[i] - P[i];
                tv[i] = Pv[i] - P[i];
            }
            if (!LocalFrame(&local, P, tu, tv, w)) continue;
        } else {
            // The search starts at the face this element found last, which is the quickest hit
            // while the point moves slowly; the modulo below makes any stored value a valid face.
            int f0 = idx ? SatTrunc(idx[0]) : 0;
            f0 = ((f0 % s->faceCount) + s->faceCount) % s->faceCount;
            float bounds[4] = {};
            int face;
            float ss, tt;
            bool found = PatchFind(*s, u, v, f0, &face, &ss, &tt, bounds);
            if (!found) {
                // A point on no face is wrapped into the bounds and tried once more: with bounds
                // 0..2, u = 2.5 becomes 0.5. If that fails too, the element is not written.
                u = bounds[0] + WrapInto(u - bounds[0], bounds[1] - bounds[0]);
                v = bounds[2] + WrapInto(v - bounds[2], bounds[3] - bounds[2]);
                found = PatchFind(*s, u, v, f0, &face, &ss, &tt, bounds);
            }
            if (!found) continue;
            if (idx) idx[0] = static_cast<float>(face);
            const float* fd = s->faces + static_cast<size_t>(face) * OBJSPACE_FACE_FLOATS;
            CubicBlock b[3];
            memcpy(b, fd, sizeof b);
            float P[3], du[3], dv[3];
            PatchEval3(P, du, dv, ss, tt, &b[0], &b[1], &b[2]);
            if (flip)
                for (float& c : du) c = -c;
            if (!LocalFrame(&local, P, du, dv, w)) continue;
        }
        const Xform world = Compose(local, s->world);
        // The relative pose comes last, in the axes of the surface frame, so its offset runs along
        // the tangents and the normal.
        const Xform fin = Compose(PoseXform(rel, r2), world);
        Mat3 r = fin.rot;
        // The factor goes to the matrix alone, before its conversion to a rotation vector; the
        // translation keeps the world's scale.
        for (float& c : r.m) c *= s->invScale;
        float* o = out.At(e);
        for (int i = 0; i < 3; i++) o[i] = fin.t[i];
        WriteRot(o, r);
    }
    return TRUE;
}

void ObjectSpaceDrawn(int k, const ObjectSpaceSurface* surface) {
    if (k < 0 || k >= 8) return;
    PipeInstance* p = g_objectSpaceParked[k];
    // The entry is cleared before evaluating, because the pipe may park again during the call if
    // its selected slot has changed.
    g_objectSpaceParked[k] = nullptr;
    if (!p || p->type != 14 || !surface) return;  // the entry may have been freed and reused
    g_pipeObjectSlots[k] = const_cast<ObjectSpaceSurface*>(surface);
    PipeEvaluateKeepingContext(p);
    // If the pipe chose another slot it did not take the surface, so it is removed here and the
    // pointer does not outlive the call.
    g_pipeObjectSlots[k] = nullptr;
}

// Kad Valaszto (unread), Ki.koord.X/Y/Z: heights of the tank at the given points; a point
// outside the grid reads 0.
int PipeCaseWaveSpool(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims() < 3 ? out.Dims() : 3;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        float* o = out.At(e);
        for (int c = 0; c < dims; c++) {
            // Each output component has its own point parameter, so a 3D output samples three
            // places.
            const ParamRecord* r = PipeUpdate(p, c + 1);
            // The second coordinate picks the row and the first the column: (0.5, 0.25) reads row
            // 32, column 64.
            const int row = SatTrunc(128.0f * r->current[1]);
            const int col = SatTrunc(128.0f * r->current[0]);
            const bool inside = row >= 0 && row < TANK_SIZE && col >= 0 && col < TANK_SIZE;
            o[c] = g_tankCurrent && inside ? g_tankCurrent[row * TANK_SIZE + col] : 0.0f;
        }
    }
    return TRUE;
}

// WaveTable, Olvasas, poz tolas, interpol.
int PipeCaseArrayRead(PipeInstance* p) {
    PipeOutput out(p);
    const int dims = out.Dims();
    ParamRecord* wt = PipeParam(p, 0);
    const float* table = nullptr;
    float single[6] = {};
    int N = 1, stride = dims;
    if (wt && PipeIsLive(wt->sourcePipe)) {
        const PipeInstance& s = g_pipes[wt->sourcePipe];
        stride = s.dims < 1 ? 1 : s.dims > 6 ? 6 : s.dims;
        if (s.count > 1 && s.values) {
            table = s.values;
            N = s.count;
        } else {
            // A source without an array gives a table of one entry with N = 1, so every neighbour
            // index is 0.
            memcpy(single, s.out, sizeof s.out);
            memcpy(single + 3, s.out2, sizeof s.out2);
            table = single;
        }
    } else if (wt) {
        memcpy(single, wt->base, sizeof single);
        table = single;
    } else {
        table = single;
    }
    const int mode = SatTrunc(Base0(p, 3, 2.0f));
    const int comps = stride < dims ? stride : dims;
    auto at = [&](int i, int d) { return table[static_cast<size_t>(i) * stride + d]; };
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        const float pos = PipeWrap01(PipeUpdate(p, 1)->current[0]) * static_cast<float>(N);
        const int ip = SatTrunc(pos);
        const float t = std::isfinite(pos) ? pos - static_cast<float>(ip) : 0.0f;
        const int i = ((ip % N) + N) % N;
        // The neighbours wrap, so the table is read as a closed loop and the last entry blends
        // into the first.
        const int im = (i - 1 + N) % N, i1 = (i + 1) % N, i2 = (i + 2) % N;
        float* o = out.At(e);
        for (int d = 0; d < dims; d++) {
            if (d >= comps) {
                o[d] = 0.0f;
                continue;
            }
            // Mode 2 is a Catmull-Rom spline, which passes through the entries. At t = 0.5 the
            // weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
            if (mode == 2) {
                const float t2 = t * t, t3 = t2 * t;
                const float w0 = -0.5f * t3 + t2 - 0.5f * t, w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
                const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t, w3 = 0.5f * t3 - 0.5f * t2;
                o[d] = w0 * at(im, d) + w1 * at(i, d) + w2 * at(i1, d) + w3 * at(i2, d);
            } else {
                // Mode 0 makes mt zero and holds the entry; mode 1 blends linearly to the next.
                const float mt = static_cast<float>(mode) * t;
                o[d] = (1.0f - mt) * at(i, d) + mt * at(i1, d);
            }
        }
    }
    const float shift = PipeUpdate(p, 2)->current[0];
    if (ParamRecord* r = PipeParam(p, 1)) {
        // The read position advances after the loop, so the new value shows from the next
        // evaluation.
        const float v = PipeWrap01(r->base[0] + g_frameDt * shift);
        r->base[0] = std::isfinite(v) ? v : 0.0f;
    }
    return TRUE;
}

// 0DForceTyp, PointsPoz, PointsQ, 1dForceTyp, LinesPoz, LinesDir, LinesQ, 2dForceTyp,
// PlanesPoz, PlanesQ, InputP.
int PipeCaseEroter(PipeInstance* p) {
    PipeOutput out(p);
    if (out.Dims() != 3) return TRUE;
    const int t0 = SatTrunc(PipeUpdate(p, 0)->current[0] + 0.5f);
    const int t1 = SatTrunc(PipeUpdate(p, 3)->current[0] + 0.5f);
    const int t2 = SatTrunc(PipeUpdate(p, 7)->current[0] + 0.5f);
    int nPoints, nLines, nPlanes, unused;
    // The position inputs set how many sources there are; charges and directions are read at the
    // same indexes.
    SourceShape(p, 1, 3, &nPoints, &unused);
    SourceShape(p, 4, 3, &nLines, &unused);
    SourceShape(p, 8, 3, &nPlanes, &unused);
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        float P[3];
        // The point is copied while g_paramElement is still e, since the source loops below change
        // it.
        memcpy(P, PipeUpdate(p, 10)->current, sizeof P);
        float F[3] = {0, 0, 0};
        for (int j = 0; j < nPoints; j++) {
            g_paramElement = j;
            const float* pos = PipeUpdate(p, 1)->current;
            const float q = PipeUpdate(p, 2)->current[0];
            const float d[3] = {pos[0] - P[0], pos[1] - P[1], pos[2] - P[2]};
            const float r2 = Dot3(d, d);
            if (!(r2 > 0.0f)) continue;
            const float r = std::sqrt(r2);
            // d is not normalised, so k holds one more power of 1/r than the force. Type 0 at r =
            // 2 gives k = 1/8 and a force of 1/4 per unit charge, the inverse square.
            float k = t0 == 0 ? 1.0f / (r2 * r) : t0 == 1 ? 1.0f / r2 : t0 == 2 ? 1.0f / r : 1.0f;
            if (k > 1000.0f) k = 1000.0f;
            // d points from P to the source, so the minus sign makes a positive charge push away.
            for (int i = 0; i < 3; i++) F[i] -= q * k * d[i];
        }
        for (int j = 0; j < nLines; j++) {
            g_paramElement = j;
            const float* pos = PipeUpdate(p, 4)->current;
            float a[3];
            memcpy(a, PipeUpdate(p, 5)->current, sizeof a);
            const float q = PipeUpdate(p, 6)->current[0];
            Normalise3(a);
            const float qv[3] = {P[0] - pos[0], P[1] - pos[1], P[2] - pos[2]};
            const float qa = Dot3(qv, a);
            // Removing the part along the line leaves the perpendicular from the line to P. A zero
            // direction removes nothing, and the line then acts as a point.
            const float n[3] = {qv[0] - qa * a[0], qv[1] - qa * a[1], qv[2] - qa * a[2]};
            const float r2 = Dot3(n, n);
            float k;
            // The force is k times the distance: 1/r for type 0, constant for type 1, and r for
            // type 2. On the line itself types 0 and 1 fall through to k = 0.
            if (t1 == 0 && r2 > 0.0f)
                k = 1.0f / r2;
            else if (t1 == 1 && r2 > 0.0f)
                k = 1.0f / std::sqrt(r2);
            else if (t1 == 2)
                k = 1.0f;
            else
                k = r2;
            if (k > 1000.0f) k = 1000.0f;
            for (int i = 0; i < 3; i++) F[i] += q * k * n[i];
        }
        for (int j = 0; j < nPlanes; j++) {
            g_paramElement = j;
            const float* m = PipeUpdate(p, 8)->current;
            const float q = PipeUpdate(p, 9)->current[0];
            const float m2 = Dot3(m, m);
            if (!(m2 > 0.0f)) continue;
            // m gives the direction of the force and enters its size. Type 1 yields the projection
            // of P on m: m = (0, 0, 2) and P = (1, 1, 3) give k = 1.5 and a force of (0, 0, 3) per
            // unit charge.
            float k = t2 == 0 ? 1.0f / std::sqrt(m2) : t2 == 1 ? Dot3(m, P) / m2 : m2;
            if (k > 1000.0f) k = 1000.0f;
            for (int i = 0; i < 3; i++) F[i] += q * k * m[i];
        }
        float* o = out.At(e);
        memcpy(o, F, sizeof F);
    }
    // The source loops leave g_paramElement at a source index; this sets it to the last output
    // element, where the element loops of the other cases end.
    g_paramElement = out.Count() - 1;
    return TRUE;
}
