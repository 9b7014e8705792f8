// "KALEIDOSZKÓP": pattern pass into scratch 1, rotated and zoomed view with wrap-around into
// scratch 0, cross-fade with the untouched source into the output.
#include "effects2d/kaleidoscope.h"

#include <cmath>

#include "device/d3d_device.h"
#include "device/state_blocks.h"
#include "device/texture_store.h"
#include "effects2d/fx_device.h"
#include "effects2d/fx_pass.h"
#include "engine/effect_list.h"
#include "engine/effect_store.h"
#include "engine/param.h"
#include "engine/render_targets.h"
#include "runtime/saturate.h"

namespace {

constexpr uint32_t ADDRESS_WRAP = 1;
constexpr float PATTERN_Z = 0.8f;
constexpr float PATTERN_RHW = 1.25f;
// Stage 0 selects the texture, so the diffuse colour is not seen; opaque white keeps a
// modulating state (should one be left behind) from darkening the pattern.
constexpr uint32_t PATTERN_DIFFUSE = 0xFFFFFFFFu;

// The source map T(a, b): a point of a unit frame rotated by theta, scaled by R and centred
// at (cx, cy), in texture units.
struct SourceMap {
    float cx, cy, rc, rs;  // rc = R cos theta, rs = R sin theta
    void At(float a, float b, float* u, float* v) const {
        *u = cx + rc * a + rs * b;
        *v = cy + (-rs * a + rc * b);
    }
};

// A pattern vertex before mapping: screen position and the unit-frame source point.
struct PatternVertex {
    float x, y, a, b;
};

constexpr int PATTERN_MAX_VERTICES = 10;

TlVertex Vertex(float x, float y, float u, float v) {
    TlVertex t;
    t.x = x;
    t.y = y;
    t.z = PATTERN_Z;
    t.rhw = PATTERN_RHW;
    t.diffuse = PATTERN_DIFFUSE;
    t.specular = 0;
    t.u = u;
    t.v = v;
    return t;
}

enum Primitive { STRIP, FAN };

BOOL Draw(Primitive type, const TlVertex* v, int count) {
    return D3DDraw(type == FAN ? D3DPT_TRIANGLEFAN : D3DPT_TRIANGLESTRIP, v, count);
}

BOOL DrawPattern(Primitive type, const PatternVertex* pattern, int count, const SourceMap& map) {
    TlVertex v[PATTERN_MAX_VERTICES];
    for (int i = 0; i < count; i++) {
        float u, w;
        map.At(pattern[i].a, pattern[i].b, &u, &w);
        v[i] = Vertex(pattern[i].x, pattern[i].y, u, w);
    }
    return Draw(type, v, count);
}

// Draws the primitive in the top-left quadrant, then mirrored into the bottom-left,
// bottom-right and top-right quadrants (y := H - y, x := W - x, y := H - y in turn).
BOOL DrawQuadrants(Primitive type, PatternVertex* pattern, int count, const SourceMap& map, float w, float h) {
    if (DrawPattern(type, pattern, count, map) != TRUE) return FALSE;
    for (int step = 0; step < 3; step++) {
        for (int i = 0; i < count; i++) {
            if (step == 1)
                pattern[i].x = w - pattern[i].x;
            else
                pattern[i].y = h - pattern[i].y;
        }
        if (DrawPattern(type, pattern, count, map) != TRUE) return FALSE;
    }
    return TRUE;
}

// Mode "3": four copies of the right-angled wedge T(0,0), T(1,-1), T(1,1) around the centre
// of each quadrant, neighbours mirrored.
BOOL PatternMode3(const SourceMap& map, float w, float h) {
    PatternVertex fan[6] = {
        {w / 4, h / 4, 0, 0}, {w / 2, 0, 1, -1}, {w / 2, h / 2, 1, 1},
        {0, h / 2, 1, -1},    {0, 0, 1, 1},      {w / 2, 0, 1, -1},
    };
    return DrawQuadrants(FAN, fan, 6, map, w, h);
}

// Mode "6": bands of alternately upward and downward triangles (base W/3, height H/2),
// each a mirrored copy of the equilateral source triangle of side R around the centre.
BOOL PatternMode6(const SourceMap& map, float w, float h) {
    static const float P[3][2] = {{-0.5f, -0.28867513f}, {0.5f, -0.28867513f}, {0.0f, 0.57735026f}};
    PatternVertex strip[9];
    for (int k = 0; k < 9; k++)
        strip[k] = {(k - 1) * w / 6, (k % 2 == 0) ? h / 2 : 0.0f, P[k % 3][0], P[k % 3][1]};
    if (DrawPattern(STRIP, strip, 9, map) != TRUE) return FALSE;
    for (PatternVertex& p : strip) p.y = h - p.y;
    return DrawPattern(STRIP, strip, 9, map);
}

// Mode "8": each half of the target is eight mirrored copies of the 45-degree wedge
// T(0,0), T(0,-1), T(1,-1) around the half's centre.
BOOL PatternMode8(const SourceMap& map, float w, float h) {
    static const float RIM[9][2] = {{0.25f, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0.5f, 1}, {0.25f, 1},
                                    {0, 1},     {0, 0.5f}, {0, 0},       {0.25f, 0}};
    PatternVertex fan[10];
    fan[0] = {w / 4, h / 2, 0, 0};
    for (int k = 0; k < 9; k++) fan[k + 1] = {RIM[k][0] * w, RIM[k][1] * h, (k % 2 == 0) ? 0.0f : 1.0f, -1.0f};
    if (DrawPattern(FAN, fan, 10, map) != TRUE) return FALSE;
    for (PatternVertex& p : fan) p.x += w / 2;
    return DrawPattern(FAN, fan, 10, map);
}

// Mode "4": the rotated square of half-size R around the centre, mirrored into the four
// quadrants.
BOOL PatternMode4(const SourceMap& map, float w, float h) {
    PatternVertex strip[4] = {{0, 0, -1, -1}, {w / 2, 0, 1, -1}, {0, h / 2, -1, 1}, {w / 2, h / 2, 1, 1}};
    return DrawQuadrants(STRIP, strip, 4, map, w, h);
}

// Pattern pass: scratch 1 := the tiled source.
BOOL PatternPass(int src, int scratch1, float r, float theta, float cx, float cy, int mode) {
    if (D3DSetTarget(scratch1) != TRUE || D3DBeginScene() != TRUE) return FALSE;
    if (FxDevSetTexture(0, src) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
    g_stateQuad = g_stateDefault;
    g_stateQuad.words[sbw::S0_COLOROP] = fxc::TOP_SELECTARG1;
    if (StateBlockApply(&g_stateQuad) != TRUE) return FALSE;

    const SourceMap map = {cx, cy, r * std::cos(theta), r * std::sin(theta)};
    const float w = g_targetWidth, h = g_targetHeight;
    BOOL ok = TRUE;
    switch (mode) {
        case KALEIDO_MODE_3: ok = PatternMode3(map, w, h); break;
        case KALEIDO_MODE_6: ok = PatternMode6(map, w, h); break;
        case KALEIDO_MODE_8: ok = PatternMode8(map, w, h); break;
        case KALEIDO_MODE_4: ok = PatternMode4(map, w, h); break;
        default: break;  // nothing drawn: scratch 1 keeps what it had
    }
    if (ok != TRUE) return FALSE;
    return D3DEndScene();
}

// View pass: scratch 0 := the pattern, rotated by phi and zoomed by Z, wrapping around.
BOOL ViewPass(int src, int scratch0, int scratch1, float zoom, float phi, int mode) {
    if (D3DSetTarget(scratch0) != TRUE || D3DBeginScene() != TRUE) return FALSE;
    if (FxDevSetTexture(0, scratch1) != TRUE) return FALSE;
    g_stateQuad.words[sbw::S0_ADDRESS] = ADDRESS_WRAP;
    if (StateBlockApply(&g_stateQuad) != TRUE) return FALSE;

    const float c2 = std::cos(phi), s2 = std::sin(phi);
    const float zy = zoom * g_tex[src].aspect;
    const float ky = KaleidoViewCorrection(mode);
    const float w = g_targetWidth, h = g_targetHeight;
    const float corner[4][4] = {{0, 0, -zoom, -zy}, {w, 0, zoom, -zy}, {0, h, -zoom, zy}, {w, h, zoom, zy}};
    TlVertex v[4];
    for (int i = 0; i < 4; i++) {
        const float a = corner[i][2], b = corner[i][3];
        v[i] = Vertex(corner[i][0], corner[i][1], 0.5f + c2 * a + s2 * b, 0.5f + ky * (c2 * b - s2 * a));
    }
    if (Draw(STRIP, v, 4) != TRUE) return FALSE;
    return D3DEndScene();
}

bool IsTexture(int id) { return id >= 0 && id < TEX_SLOTS && TexIsLive(id); }

}  // namespace

float KaleidoViewCorrection(int mode) {
    switch (mode) {
        case KALEIDO_MODE_6: return 1.7320508f;
        case KALEIDO_MODE_8: return 2.0f;
        default: return 1.0f;
    }
}

BOOL FxKaleidoscopeDraw(int src, int dst, int scratch0, float blend, int scratch1, float zoom, float phi, float r,
                        float theta, float cx, float cy, int mode) {
    // The source is sampled as a texture and both scratches drawn into: all three must be
    // slots of the store (a missing scratch or source is a failed call, not a crash).
    if (!IsTexture(src) || !IsTexture(scratch0) || !IsTexture(scratch1)) return FALSE;
    // A strength that is not a number (a broken pipe) leaves the picture untouched.
    if (blend != blend) blend = 1.0f;
    blend = blend < 0.0f ? 0.0f : blend > 1.0f ? 1.0f : blend;

    if (PatternPass(src, scratch1, r, theta, cx, cy, mode) != TRUE) return FALSE;
    if (ViewPass(src, scratch0, scratch1, zoom, phi, mode) != TRUE) return FALSE;

    // Cross-fade: src x blend + kaleidoscope x (1 - blend), the source keeping its content
    // aspect inside the output.
    if (FxBeginPass(src, dst, 1) != TRUE) return FALSE;
    if (FxDevSetTexture(0, src) != TRUE || FxDevSetTexture(1, -1) != TRUE) return FALSE;
    if (g_stateNext.words[sbw::FORCE_TARGET]) dst = g_listTarget;
    return TexPassMulti(src, blend, scratch0, 1.0f - blend, dst, 1, g_passAspect * g_passInvExtent);
}

int FxKaleidoscope(int mode, EffectInstance* instance) {
    g_fxInstance = instance;
    if (mode != MODE_RUN || !instance) return TRUE;
    ParamAdvancePhase(instance, KALEIDO_ROT_POS, KALEIDO_ROT_SPEED);
    ParamAdvancePhase(instance, KALEIDO_TEX_ROT_POS, KALEIDO_TEX_ROT_SPEED);
    ParamRecord* const* p = instance->params;
    for (int i = 0; i <= KALEIDO_MODE; i++)
        if (!p[i]) return FALSE;
    const float* centre = p[KALEIDO_TEX_CENTRE]->current;
    return FxKaleidoscopeDraw(instance->inputs[0], instance->output, g_fxScratch[0],
                              1.0f - p[KALEIDO_STRENGTH]->current[0], g_fxScratch[1],
                              2.0f * p[KALEIDO_ZOOM]->current[0],
                              (2.0f * p[KALEIDO_ROT_POS]->current[0] + 1.0f) * KALEIDO_ANGLE_FACTOR,
                              p[KALEIDO_TEX_ZOOM]->current[0],
                              (2.0f * p[KALEIDO_TEX_ROT_POS]->current[0] + 1.0f) * KALEIDO_ANGLE_FACTOR,
                              (centre[0] + 1.0f) / 2.0f, (centre[1] + 1.0f) / 2.0f,
                              SatTrunc(p[KALEIDO_MODE]->current[0]));
}
