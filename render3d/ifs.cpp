// The IFS fractal effects, the tree's bounding sphere and its depth-first walk.
#include "render3d/ifs.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "engine/effect_store.h"
#include "engine/effect_types.h"
#include "engine/param.h"
#include "engine/texture_sources.h"
#include "platform/crt/crt.h"
#include "render3d/batches.h"
#include "render3d/bracket.h"
#include "render3d/camera.h"
#include "render3d/container.h"
#include "render3d/effects3d.h"
#include "render3d/mesh.h"
#include "render3d/mesh_layout.h"
#include "render3d/navigation.h"
#include "runtime/saturate.h"

// Builds and draws a fractal tree in which a child's pose comes from its parent's by one of up to
// four shrinking maps. Fx3dIfsParam stores the maps and walk limits in g_ifs3d; Fx3dIfsRender adds
// placement, material and leaf object, then draws through Fx3dIfsDraw or leaves the tree marked as
// handed on. Ifs3dRun calls Ifs3dPrepare before Ifs3dBranch, because the recursion reads the
// combined maps, bounding sphere and distance limit computed there. A failed draw sets
// g_ifs3d.failed, which stops the rest of the walk and becomes the result.
Ifs3dState g_ifs3d;
int g_ifs3dHandOn;
void (*g_ifs3dNodeObserver)(const Xform& pose, float size);

namespace {

// From P_SCALE0 = 7 on, the parameters come in pairs, branch k's scale at 7 + 2k and its offset
// and rotation at 8 + 2k, so branch 3 ends at index 14.
enum ParamParam { P_BRANCHES = 0, P_MIN_SIZE, P_MAX_SUM, P_MIN_AREA, P_MAX_SUM_AREA, P_MAX_LEVEL, P_SEED, P_SCALE0, PARAM_PARAMS = 15 };
enum RenderParam {
    R_FILE = 0, R_SELECT, R_POS, R_POSE, R_POS_EXP, R_SIZE, R_TEXTURE, R_UV_ZOOM, R_UV_POS, R_WRAP, R_SHADING,
    R_STRENGTH, R_INNER_POS, R_INNER_POSE, R_INNER_SIZE, R_DRAW, RENDER_PARAMS
};

// Added to the node's seed once per branch, so that siblings restart the random sequence at
// different values: seed 100 gives 100, 5912, 11724 and 17536.
constexpr int kBranchSeedStep = 5812;

// A missing parameter and a NaN or infinite value both read as 0, so the arithmetic and integer
// conversions after it start from a finite number.
float Value(const EffectInstance* e, int i, int k = 0) {
    const ParamRecord* p = e->params[i];
    const float v = p ? p->current[k] : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

int BranchCount() {
    const int n = g_ifs3d.branchCount;
    return n < 1 ? 1 : n > IFS_BRANCHES ? IFS_BRANCHES : n;
}

// inner first, then outer.
void Compose(Xform* out, const Xform& inner, const Xform& outer) {
    // The result is built in a local, so out may be the same object as inner or outer.
    Xform r;
    Mat3Mul(&r.rot, inner.rot, outer.rot);
    Mat3MulVec(r.t, inner.t, outer.rot);
    for (int i = 0; i < 3; ++i) r.t[i] += outer.t[i];
    *out = r;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length(const float a[3]) { return std::sqrt(Dot(a, a)); }

// Takes one number from the process's sequence, so adding, dropping or reordering calls changes
// the shape of seeded trees.
float Rand01() { return float(crt::rand()) / float(crt::RAND_TOP); }

// The leaf object's sphere in its own coordinates: centre (0, 0, offset) and radius.
void LeafSphere(float centre[3], float* radius) {
    centre[0] = centre[1] = centre[2] = 0;
    *radius = 0;
    // Without a leaf the sphere stays a point at the origin with radius 0.
    const Obj3dRoot& leaf = g_ifs3d.leaf;
    if (!leaf.record || !leaf.record->root) return;
    const uint8_t* n = leaf.record->root + leaf.node;
    centre[2] = Finite(Obj3dF32(n + MeshNode::kCentreOffset));
    *radius = std::fabs(Finite(Obj3dF32(n + MeshNode::kRadius)));
}

// Constraint values of a centre c: the leaf sphere's and every walked map's.
struct Constraints {
    float leaf[3], leafRadius;
    int count;

    float LeafValue(const float c[3]) const {
        const float d[3] = {leaf[0] - c[0], leaf[1] - c[1], leaf[2] - c[2]};
        return Length(d) + leafRadius;
    }
    // How far map k moves the point c; a fixed point of the map gives the zero vector.
    void MapDelta(int k, const float c[3], float out[3]) const {
        XformApply(out, g_ifs3d.map[k], c);
        for (int i = 0; i < 3; ++i) out[i] -= c[i];
    }
    // A sphere of radius R about c is sent into itself when the shift plus scale x R is at most R,
    // so R must be at least shift / (1 - scale). A shift of 3 at scale 0.5 gives 6: the image has
    // radius 3 and its centre lies 3 away, so it just fits. The clamp of mapScale to 0.999 keeps
    // the divisor above 0.
    float MapValue(int k, const float c[3]) const {
        float d[3];
        MapDelta(k, c, d);
        return Length(d) / (1 - g_ifs3d.mapScale[k]);
    }
    // The largest value and its owner: -1 the leaf, k a map (a map wins only when larger).
    float Max(const float c[3], int* owner) const {
        // The result is the smallest radius that, about c, holds the leaf sphere and is kept by
        // all the maps.
        float best = LeafValue(c);
        int who = -1;
        for (int k = 0; k < count; ++k) {
            const float v = MapValue(k, c);
            if (v > best) best = v, who = k;
        }
        if (owner) *owner = who;
        return best;
    }
};

struct Quad {
    float a, b, c;
    float At(float t) const { return (a * t + b) * t + c; }
};

// The squared constraint of map k along p(t) = origin + t d.
Quad MapQuad(const Constraints& q, int k, const float origin[3], const float d[3]) {
    // The map is affine, so its shift along the line is a + t b, with a the shift at the origin
    // and b the change per unit of t. The translation cancels out of b, which is why only the
    // rotation part is applied to d.
    float a[3], b[3];
    q.MapDelta(k, origin, a);
    Mat3MulVec(b, d, g_ifs3d.map[k].rot);
    for (int i = 0; i < 3; ++i) b[i] -= d[i];
    // The weight is squared because MapValue is squared here, which avoids the root and leaves a
    // plain quadratic in t.
    const float w = 1 / ((1 - g_ifs3d.mapScale[k]) * (1 - g_ifs3d.mapScale[k]));
    return Quad{Dot(b, b) * w, 2 * Dot(a, b) * w, Dot(a, a) * w};
}

// The t of the minimum. A quadratic term near 0 means the map's shift hardly changes along the
// line, so the search stays at t = 0.
float Vertex(const Quad& q) {
    if (q.a > 1e-20f) return -q.b / (2 * q.a);
    return 0;
}

// Expects g_meshScale and g_meshInvScale to match size already. A failure is recorded instead of
// returned, and Ifs3dBranch tests the flag at its next node.
void Draw(const Xform& pose, float size) {
    if (g_ifs3dNodeObserver) g_ifs3dNodeObserver(pose, size);
    if (!g_ifs3d.leaf.record) return;
    g_ifs3d.leafPhase = 1;
    ++g_obj3dDrawCount;
    if (!Mesh3dDrawNode(g_ifs3d.leaf.record, g_ifs3d.leaf.node, pose, MESH_LEVEL_TEST)) g_ifs3d.failed = TRUE;
    g_ifs3d.leafPhase = 0;
}

void DrawLeafList() {
    // Just the first object passes TRUE as its last argument. A failed draw does not end the loop,
    // and the list is emptied either way.
    for (int i = 0; i < g_ifs3d.leafCount; ++i)
        if (!Fx3dDrawObject(2, g_ifs3d.leafPose[i], g_ifs3d.leafSize[i], i == 0)) g_ifs3d.failed = TRUE;
    g_ifs3d.leafCount = 0;
}

void Terminal(const Xform& pose, float size) {
    // With a handed-on object the end nodes are collected for it, while inner nodes still draw the
    // leaf mesh. Drawing the list as soon as it is full keeps leafCount a valid index for the next
    // node.
    if (g_obj3dHandOn) {
        if (g_ifs3dNodeObserver) g_ifs3dNodeObserver(pose, size);
        g_ifs3d.leafPose[g_ifs3d.leafCount] = pose;
        g_ifs3d.leafSize[g_ifs3d.leafCount] = size;
        if (++g_ifs3d.leafCount == IFS_LEAF_LIST) {
            DrawLeafList();
            // The walk goes on drawing inner nodes after the list, so the tree's own texture,
            // states and texture scaling are put back.
            if (!Fx3dIfsStates()) g_ifs3d.failed = TRUE;
        }
        return;
    }
    g_meshScale = size;
    g_meshInvScale = size != 0 ? 1 / size : 0;
    Draw(pose, size);
}

}  // namespace

// The combined maps, the bounding sphere and the distance limit are not set here, since
// Ifs3dPrepare computes them again for each run.
void Ifs3dDefaults() {
    Ifs3dState& s = g_ifs3d;
    s.branchCount = 1;
    for (Ifs3dBranchMap& b : s.branch) b = Ifs3dBranchMap{};
    s.branch[0].scale = 0.5f;
    s.minSize = 0.01f;
    s.maxLevel = 4;
    s.maxSum = 50;
    s.seed[0] = s.seed[1] = s.seed[2] = 0;
    s.leaf = Obj3dRoot{nullptr, 0};
    s.renderPose = s.worldPose = Xform{g_mat3Identity, {0, 0, 0}};
    s.innerPose = s.innerPoseInv = Xform{g_mat3Identity, {0, 0, 0}};
    s.renderSize = s.innerSize = s.innerSizeInv = 1;
    s.shadingMode = 1;
    s.strength = 0.5f;
    s.wrap = 1;
    s.texture = -1;
    s.uScale = s.vScale = 1;
    s.uOffset = s.vOffset = 0;
    s.leafCount = 0;
    s.leafPhase = s.spherePhase = 0;
    s.nodeCount = 0;
    s.failed = FALSE;
    g_ifs3dHandOn = 0;
}

float Quad3dRoot(float a1, float b1, float c1, float a2, float b2, float c2) {
    const float a = a2 - a1, b = b2 - b1, e = c2 - c1;
    // Equal leading terms leave a line: t^2 and t^2 - 4 t + 4 give b = -4, e = 4 and t = 1.
    // Parallel or identical curves give 0.
    if (a == 0) return b != 0 ? -e / b : 0;
    const float D = b * b - 4 * a * e;
    if (D >= 0) {
        const float r = std::sqrt(D);
        const float t1 = (-b + r) / (2 * a), t2 = (-b - r) / (2 * a);
        const Quad q1{a1, b1, c1};
        // Of two meeting points the one with the lower value is taken, as the caller is
        // minimising. For t^2 and 2 t^2 - 3 t + 2 they are t = 2 and t = 1, with values 4 and 1,
        // so 1 is returned.
        return q1.At(t1) < q1.At(t2) ? t1 : t2;
    }
    // Curves that do not meet keep their order everywhere. Ifs3dBound passes the one that is
    // larger at its current t as the second, so the second's own minimum is the answer.
    if (a2 != 0) return -b2 / (2 * a2);
    if (b2 != 0) return -c2 / b2;
    return 0;
}

// Returns how many of t1 and t2 were written, or -1 for identical curves, when neither is. A
// touching point counts as two equal roots, and the roots come in no fixed order because a may be
// negative.
int Quad3dRoots(float a1, float b1, float c1, float a2, float b2, float c2, float* t1, float* t2) {
    const float a = a2 - a1, b = b2 - b1, e = c2 - c1;
    if (a == 0) {
        if (b != 0) {
            *t1 = -e / b;
            return 1;
        }
        return e == 0 ? -1 : 0;
    }
    const float D = b * b - 4 * a * e;
    if (D < 0) return 0;
    const float r = std::sqrt(D);
    *t1 = (r - b) / (2 * a);
    *t2 = (-b - r) / (2 * a);
    return 2;
}

// Looks for a centre whose largest constraint is small, since that value is the radius. The
// origin's value is kept as the one to beat.
void Ifs3dBound() {
    Ifs3dState& s = g_ifs3d;
    Constraints q;
    LeafSphere(q.leaf, &q.leafRadius);
    q.count = BranchCount();

    float c[3] = {0, 0, 0};
    int active;
    const float first = q.Max(c, &active);

    // One line search from the centre, along the direction of the active constraint.
    float origin[3], d[3];
    Quad main;
    if (active < 0) {
        // The search starts at the leaf's own centre, where the leaf's constraint is at its
        // smallest, leafRadius.
        for (int i = 0; i < 3; ++i) origin[i] = q.leaf[i], d[i] = q.leaf[i] - c[i];
        const float l = Length(d);
        main = Quad{l * l, 2 * l * q.leafRadius, q.leafRadius * q.leafRadius};
    } else {
        q.MapDelta(active, c, d);
        for (int i = 0; i < 3; ++i) origin[i] = c[i];
        main = MapQuad(q, active, origin, d);
    }
    float t = active < 0 ? 0 : Vertex(main);
    float current = main.At(t);
    for (int k = 0; k < q.count; ++k) {
        if (k == active) continue;
        const Quad other = MapQuad(q, k, origin, d);
        // A map that is higher at the current t now sets the radius, so t moves to where it meets
        // the main constraint; going further would lower one and raise the other.
        if (other.At(t) > current) {
            t = Quad3dRoot(main.a, main.b, main.c, other.a, other.b, other.c);
            current = std::fmax(main.At(t), other.At(t));
        }
    }
    auto at = [&](float u, float p[3]) {
        for (int i = 0; i < 3; ++i) p[i] = origin[i] + u * d[i];
    };
    float p[3];
    at(std::isfinite(t) ? t : 0, p);
    if (active >= 0) {
        // The leaf constraint is not a quadratic along the line: test it, and when it is
        // violated try the meeting points with its quadratic upper bound 2 (|e - t d|^2 + R^2).
        const float leafValue = q.LeafValue(p);
        if (leafValue * leafValue > current) {
            float e[3];
            for (int i = 0; i < 3; ++i) e[i] = q.leaf[i] - origin[i];
            const float R = q.leafRadius;
            // From (x + R)^2 <= 2 (x^2 + R^2): with x = 3 and R = 1 that is 16 <= 20. The bound is
            // a true quadratic, so it can be intersected with main.
            const Quad bound{2 * Dot(d, d), -4 * Dot(e, d), 2 * (Dot(e, e) + R * R)};
            float cand[3] = {t, 0, 0};
            float t1 = 0, t2 = 0;
            const int n = Quad3dRoots(main.a, main.b, main.c, bound.a, bound.b, bound.c, &t1, &t2);
            int m = 1;
            if (n >= 1) cand[m++] = t1;
            if (n == 2) cand[m++] = t2;
            float best = INFINITY;
            // The candidates are compared by their real largest constraint, not by the bound. The
            // current t is among them, so it stays when the meeting points are worse.
            for (int i = 0; i < m; ++i) {
                if (!std::isfinite(cand[i])) continue;
                float pc[3];
                at(cand[i], pc);
                const float v = q.Max(pc, nullptr);
                if (v < best) best = v, std::memcpy(p, pc, sizeof pc);
            }
        }
    }
    // The search only tightens: keep the first centre when it did not.
    if (!(q.Max(p, nullptr) <= first)) p[0] = p[1] = p[2] = 0;
    std::memcpy(s.boundCentre, p, sizeof p);
    s.boundRadius = q.Max(p, nullptr);
}

// The maps and their scales must be complete before Ifs3dBound, which reads both.
void Ifs3dPrepare() {
    Ifs3dState& s = g_ifs3d;
    const int n = BranchCount();
    for (int k = 0; k < n; ++k) {
        float sc = Finite(s.branch[k].scale);
        // A scale of 1 or more would have no finite sphere that maps into itself; at 0.999 the
        // factor 1 / (1 - scale) is about 1000.
        sc = sc > 0.999f ? 0.999f : sc < 0 ? 0.0f : sc;
        s.mapScale[k] = sc;
        Xform a;
        const RotVec r{Finite(s.branch[k].rot.x), Finite(s.branch[k].rot.y), Finite(s.branch[k].rot.z)};
        Mat3FromRotVec(&a.rot, r);
        for (float& m : a.rot.m) m *= sc;
        for (int i = 0; i < 3; ++i) a.t[i] = Finite(s.branch[k].offset[i]);
        Xform m;
        // The walk starts with T0 then the root pose, so a child is T0, A_k, T1, T0, root. T1 and
        // T0 cancel, which leaves the branch maps chained in the tree's frame with the leaf's
        // placement applied once.
        Compose(&m, s.innerPose, a);
        Compose(&s.map[k], m, s.innerPoseInv);
    }
    Ifs3dBound();
    float centre[3], radius;
    LeafSphere(centre, &radius);
    // Ifs3dBranch compares this times the node's size with twice its depth. With a threshold of
    // 500, a node of size 0.1 ends its branch from depth 25 on.
    s.lodThreshold = g_camera.lodFocal * radius;
}

// The budget passes from sibling to sibling through the return value, so earlier branches spend it
// first.
float Ifs3dBranch(const Xform& pose, int level, float budget, float size, int levelWord, int seed) {
    Ifs3dState& s = g_ifs3d;
    if (s.nodeCount >= IFS_NODE_CAP || s.failed) return budget;
    ++s.nodeCount;
    g_meshScale = size;
    g_meshInvScale = size != 0 ? 1 / size : 0;
    // Larger nodes cost more: size 1 costs 1.03 and size 0.25 costs 0.53. The fixed 0.03 makes
    // even tiny nodes use up the budget.
    budget -= std::sqrt(size) + 0.03f;
    // The node is still drawn, but has no children, when it is small, over budget, below the last
    // level or tiny at its distance. With maxLevel 1, a chain without shrinking has nodes at
    // levels 1, 0 and -1.
    if (size <= s.minSize || budget < 0 || level < 0 || 2 * pose.t[2] >= s.lodThreshold * size) {
        Terminal(pose, size);
        return budget;
    }
    Draw(pose, size);

    // The sphere is tested just while the parent's result was crossing; once a subtree is wholly
    // in view its descendants skip the test. As each map keeps the sphere inside itself, one miss
    // rules out the whole subtree.
    if ((levelWord >> 2) == 1) {
        float c[3];
        XformApply(c, pose, s.boundCentre);
        s.spherePhase = 1;
        levelWord = Cam3dClip(c[0], c[1], c[2], s.boundRadius * size);
        s.spherePhase = 0;
        if ((levelWord >> 2) == 0) return budget;
    }

    const int branches = BranchCount();
    int local = seed;
    for (int k = 0; k < branches; ++k, local += kBranchSeedStep) {
        int keep = 1;
        // Reseeding per child makes its numbers depend on its own seed alone, not on how many
        // nodes before it were culled, so moving the camera does not reshape the tree.
        if (s.seed[0] > 0 || s.seed[1] > 0) {
            crt::srand(unsigned(local));
            crt::rand();
            crt::srand(unsigned(crt::rand()));
            crt::rand();
            if (Rand01() > 1 - s.seed[0]) keep = 0;
        }
        Xform child;
        Compose(&child, s.map[k], pose);
        if (s.seed[1] > 0) {
            const float j = s.seed[1] * 0.2f;
            const float r1 = Rand01(), r2 = Rand01(), r3 = Rand01();
            Mat3 turn;
            Mat3FromRotVec(&turn, RotVec{r1 * j, r2 * j, r3 * j});
            // The jitter comes before the child's rotation, so the leaf turns about its own origin
            // and the child's position is unchanged.
            Mat3Mul(&child.rot, turn, child.rot);
        } else {
            // Drops the three numbers that jitter would have used, so childSeed is the same place
            // in the sequence with jitter on or off.
            for (int i = 0; i < 3; ++i) crt::rand();
        }
        float childSize = size;
        if (!keep) {
            // With a probability of 0.3 a chosen child is 0.7 times as large. Pose rows and
            // childSize shrink together, because size must stay the length of the rows.
            const float f = 1 - s.seed[0];
            for (float& m : child.rot.m) m *= f;
            childSize *= f;
        }
        // Taken before the recursion, which reseeds the sequence.
        const int childSeed = crt::rand();
        // A normal child goes down one level and a shrunken one two, so shrunken branches end
        // sooner.
        budget = Ifs3dBranch(child, level + keep - 2, budget, childSize * s.mapScale[k], levelWord, childSeed);
    }
    return budget;
}

BOOL Ifs3dRun(const Obj3dRoot& leaf, const Xform& root, float size) {
    Ifs3dState& s = g_ifs3d;
    s.leaf = leaf;
    s.failed = FALSE;
    s.nodeCount = 0;
    Ifs3dPrepare();
    if (g_obj3dHandOn) {
        g_obj3dContext.shadingMode = s.shadingMode;
        g_obj3dContext.shadingStrength = s.strength;
    }
    s.leafCount = 0;
    Xform start;
    Compose(&start, s.innerPose, root);
    // The budget grows with the root of the size, as a node's main cost does: size 4 and maxSum 50
    // give 100. A tree therefore keeps about the same number of nodes when it is scaled.
    Ifs3dBranch(start, s.maxLevel, std::sqrt(std::fmax(size, 0.0f)) * s.maxSum, s.innerSize * size, MESH_LEVEL_TEST,
                int(std::trunc(Finite(s.seed[2]) * 32767)));
    // Draws the end nodes left in a partly filled list.
    if (!s.failed) DrawLeafList();
    s.leafCount = 0;
    g_obj3dHandOn = 0;
    g_meshScale = g_meshInvScale = 1;
    return !s.failed;
}

BOOL Fx3dIfsStates() {
    const Ifs3dState& s = g_ifs3d;
    if (s.texture >= 0 && s.texture < TEX_SLOTS && TexIsLive(s.texture) && !D3DSetTextureMip(0, s.texture, 0))
        return FALSE;
    // Works on a copy, so these words do not stay in g_stateNext.
    RenderStateBlock b = g_stateNext;
    b.words[33] = 1;  // ZENABLE
    b.words[32] = 0;  // LASTPIXEL
    b.words[17] = s.wrap == 2 ? 2 : 1;  // stage 0 ADDRESS: MIRROR or WRAP
    if (!StateBlockApply(&b)) return FALSE;
    g_meshUScale = s.uScale, g_meshVScale = s.vScale;
    g_meshUOffset = s.uOffset, g_meshVOffset = s.vOffset;
    return TRUE;
}

BOOL Fx3dIfsDraw(int mode, const Xform& pose, float factor, BOOL setStates) {
    Ifs3dState& s = g_ifs3d;
    if (!s.leaf.record || !s.leaf.record->root) return TRUE;
    if (setStates && (!Fx3dIfsStates() || !Batch3dSetShading(s.shadingMode, s.strength))) return FALSE;
    g_meshScale = s.renderSize;
    // Restarting the sequence here makes repeated draws of one tree alike; a start of 0.5 gives
    // seed 16383.
    crt::srand(unsigned(int(std::trunc(Finite(s.seed[2]) * 32767))));
    crt::rand();
    crt::rand();
    Xform at;
    float size = s.renderSize;
    switch (mode) {
        case 0: at = s.renderPose; break;
        case 1: Compose(&at, pose, s.renderPose); break;
        case 2: Compose(&at, s.worldPose, pose); break;
        default: at = pose; break;
    }
    if (mode != 0) size *= factor;
    const BOOL ok = Ifs3dRun(s.leaf, at, size);
    g_meshScale = g_meshInvScale = 1;
    g_meshLandscapeTess = FALSE;
    return ok;
}

int Fx3dIfsParam(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, PARAM_PARAMS)) return FALSE;
    Ifs3dState& s = g_ifs3d;
    s.branchCount = SatTruncClamp(Value(e, P_BRANCHES) + 1, 1, IFS_BRANCHES);
    // An exponential range: 0 gives 1, 0.5 about 0.018 and 1 about 0.00034.
    s.minSize = std::exp(-8 * Value(e, P_MIN_SIZE));
    s.maxSum = 250 * Value(e, P_MAX_SUM);
    s.maxLevel = SatTrunc(Value(e, P_MAX_LEVEL));
    for (int i = 0; i < 3; ++i) s.seed[i] = Value(e, P_SEED, i);
    for (int k = 0; k < IFS_BRANCHES; ++k) {
        const ParamRecord* dir = e->params[P_SCALE0 + 2 * k + 1];
        Ifs3dBranchMap& b = s.branch[k];
        for (int i = 0; i < 3; ++i) b.offset[i] = Finite(dir->base[i] + dir->current[i] * dir->scale);
        Mat3 extra, turn, both;
        // The turn kept in the effect's state and the one from the parameter are joined as
        // matrices, because rotation vectors about different axes cannot simply be added.
        Mat3FromRotVec(&extra, RotVec{e->state[3 * k].f, e->state[3 * k + 1].f, e->state[3 * k + 2].f});
        Mat3FromRotVec(&turn, RotVec{Finite(dir->current[3] * dir->scale), Finite(dir->current[4] * dir->scale),
                                     Finite(dir->current[5] * dir->scale)});
        Mat3Mul(&both, extra, turn);
        RotVecFromMat3(&b.rot, both);
        b.scale = Value(e, P_SCALE0 + 2 * k);
    }
    return TRUE;
}

int Fx3dIfsRender(int mode, EffectInstance* e) {
    if (mode != MODE_RUN || !e) return TRUE;
    if (!Fx3dHasParams(e, RENDER_PARAMS)) return FALSE;
    if (!Bracket3dHasTarget()) return TRUE;
    // From here on the function runs to its end, so the scene opened here is closed there even
    // after a failed draw.
    if (!D3DBeginScene()) return FALSE;
    Ifs3dState& s = g_ifs3d;
    for (int i : {R_POSE, R_SIZE, R_TEXTURE, R_INNER_POSE}) ParamUpdate(e->params[i]);

    const ParamRecord* file = e->params[R_FILE];
    // The file slot holds root 2 unless the chosen file has a loaded root.
    g_obj3dRoots[OBJ3D_FILE_SLOT] = g_obj3dRoots[2];
    if (file->fileSlots) {
        const Obj3dRecord& f = file->fileSlots->files[SatTruncClamp(Value(e, R_FILE), 0, FILE_SLOT_COUNT - 1)];
        if (f.root) g_obj3dRoots[OBJ3D_FILE_SLOT] = Obj3dRoot{&f, 0};
    }

    s.texture = SourceResolve(SatTrunc(Value(e, R_TEXTURE) + 0.5f), e->inputs[0]);
    float aspect = 1;
    if (s.texture >= 0 && s.texture < TEX_SLOTS && TexIsLive(s.texture) && g_tex[s.texture].aspect > 0)
        aspect = g_tex[s.texture].aspect;
    // Keeps the texture's proportions and centres it: aspect 2 gives a = 0.5, half the v scale and
    // an added offset of 0.25.
    const float a = 1 / aspect;
    s.uScale = 8 * Value(e, R_UV_ZOOM, 0);
    s.vScale = 8 * a * Value(e, R_UV_ZOOM, 1);
    s.uOffset = 8 * Value(e, R_UV_POS, 0);
    s.vOffset = 8 * Value(e, R_UV_POS, 1) + 0.5f - a / 2;

    // Parameter 0 gives size 1, and 1 gives 1000. Size 0 from the next line makes the root an end
    // node, since 0 is not above minSize.
    s.renderSize = std::pow(10.0f, 3 * Value(e, R_SIZE));
    if (!std::isfinite(s.renderSize) || Nav3dHides(e)) s.renderSize = 0;  // a steered tree blinks
    Fx3dPoseXform(e, R_POS, R_POSE, R_POS_EXP, s.renderSize, &s.worldPose, &s.renderPose);
    Nav3dPublish(e, s.worldPose.t, R_POS, R_POSE, R_POS_EXP);

    // The inner pose places the leaf object inside the tree's frame; T1 is T0's exact inverse.
    const ParamRecord* ip = e->params[R_INNER_POSE];
    const Pose inner{{ip->current[0], ip->current[1], ip->current[2]}, {ip->current[3], ip->current[4], ip->current[5]}};
    Xform q;
    XformBuild(&q, e->params[R_INNER_POS]->base, inner, ip->scale, ip->base,
               RotVec{e->state[3].f, e->state[4].f, e->state[5].f}, 0.5f);
    s.innerSize = std::pow(10.0f, Value(e, R_INNER_SIZE));
    s.innerSizeInv = 1 / s.innerSize;
    s.innerPose = q;
    for (float& m : s.innerPose.rot.m) m *= s.innerSize;
    // The transpose inverts q's pure rotation, so it is read from q and not from the scaled
    // innerPose. With size 2 and shift (4, 0, 0) the inverse halves and shifts by -2: 1 goes to 6
    // and back to 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s.innerPoseInv.rot.m[3 * r + c] = q.rot.m[3 * c + r] * s.innerSizeInv;
    Mat3MulVec(s.innerPoseInv.t, q.t, s.innerPoseInv.rot);
    for (float& t : s.innerPoseInv.t) t = -t;

    s.leaf = Obj3dRootAt(SatTrunc(Value(e, R_SELECT) + 0.5f));
    s.shadingMode = SatTrunc(Value(e, R_SHADING) + 0.5f);
    s.strength = Value(e, R_STRENGTH);
    s.wrap = SatTrunc(Value(e, R_WRAP) + 0.5f);

    BOOL ok = TRUE;
    if (SatTrunc(Value(e, R_DRAW, 0) + 0.5f) == 0) {
        // The first mesh node drawn takes the armed slot; it is disarmed below in case no node was
        // drawn.
        if (SatTrunc(Value(e, R_DRAW, 1) + 0.5f) == 1) g_meshArmedSlot = 1;
        ok = Fx3dIfsDraw(0, Xform{}, 1.0f, TRUE);
        g_ifs3dHandOn = 0;
        g_meshArmedSlot = 0;
    } else {
        g_ifs3dHandOn = 1;
    }
    // The flush stands first so that it also runs after a failed draw; D3DEndScene is placed the
    // same way.
    ok = Bracket3dFlushAll() && ok;
    return D3DEndScene() && ok;
}
