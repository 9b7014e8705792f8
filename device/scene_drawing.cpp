// The scene renderer's further drawing: sprites, light flares, the floor grid, the
// background, boxes, points, the screen frame, fans from the vertex block, the plotter and
// text on a texture. Every count from a caller is checked before anything is drawn.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/d3d_device.h"
#include "device/display.h"
#include "device/scene_renderer.h"
#include "device/texture_store.h"
#include "platform/gdi/gdi.h"
#include "runtime/errors.h"

// Turns camera-space or screen-space shapes into projected vertices and hands them to D3DDraw; the
// plotter and the text write to a surface instead. World positions pass through SceneToCamera and
// then SceneProject, which rejects what lies nearer than kNear, while SceneFade supplies the
// distance colours of sprites and grid. Points, circle and fan share g_sceneBlock, so its contents
// must be drawn before the next of them fills it.
uint32_t g_sceneFogColour = 0xFFFFFF;
// SceneProject applies these two to y only; SceneDraw has its own projection and does not read
// them.
float g_sceneVScale = 1, g_sceneVOffset = 0;
SceneTlVertex g_sceneBlock[SCENE_BLOCK_VERTICES];

namespace {

constexpr float kNear = 1.0f;


float Width() { return g_targetWidth > 0 ? float(g_targetWidth) : 1.0f; }
float Height() { return g_targetHeight > 0 ? float(g_targetHeight) : 1.0f; }

// Clamping comes before the cast because converting a float outside the range of uint8_t is
// undefined.
uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// k may exceed 1: a channel of 200 times 2 is 400 and saturates at 255. The top byte of the result
// is 0, so a caller that needs alpha must add it.
uint32_t Scaled(uint32_t colour, float k) {
    return uint32_t(Byte((colour >> 16 & 0xFF) * k)) << 16 | uint32_t(Byte((colour >> 8 & 0xFF) * k)) << 8 |
           Byte((colour & 0xFF) * k);
}

// A screen-space vertex with no projection.
SceneTlVertex Flat(float x, float y, uint32_t colour) { return SceneTlVertex{x, y, 0, 1, 0xFF000000u | colour, 0, 0, 0}; }

BOOL State(DWORD state, DWORD value) {
    if (!g_device) return FALSE;
    g_d3dResult = g_device->SetRenderState(state, value);
    return g_d3dResult == D3D_OK;
}

// Draws with blending ONE / ONE (the flares); the blend states are put back after.
BOOL Additive(const SceneTlVertex* v, int count) {
    DWORD enable = 0, src = D3DBLEND_ONE, dest = D3DBLEND_ZERO;
    if (!g_device) return FALSE;
    g_device->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &enable);
    g_device->GetRenderState(D3DRENDERSTATE_SRCBLEND, &src);
    g_device->GetRenderState(D3DRENDERSTATE_DESTBLEND, &dest);
    if (!State(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE) || !State(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE) ||
        !State(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE))
        return FALSE;
    const BOOL ok = D3DDraw(D3DPT_TRIANGLESTRIP, v, count);
    // ok comes last so that a failed draw still restores the states.
    return State(D3DRENDERSTATE_ALPHABLENDENABLE, enable) && State(D3DRENDERSTATE_SRCBLEND, src) &&
           State(D3DRENDERSTATE_DESTBLEND, dest) && ok;
}

// A camera-facing square round a camera-space centre, `side` pixels wide, as a strip.
bool Square(const float c[3], float side, uint32_t diffuse, uint32_t specular, SceneTlVertex out[4]) {
    SceneTlVertex centre;
    if (!SceneProject(c[0], c[1], c[2], &centre) || !std::isfinite(side) || side <= 0) return false;
    const float h = side / 2;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
    for (int i = 0; i < 4; ++i) {
        out[i] = centre;
        out[i].x += corners[i][0];
        out[i].y += corners[i][1];
        out[i].diffuse = 0xFF000000u | diffuse;
        out[i].specular = specular;
        out[i].u = i & 1 ? 1.0f : 0.0f;
        out[i].v = i & 2 ? 1.0f : 0.0f;
    }
    return true;
}

const SceneCamera* Camera(int camera) {
    return camera >= 0 && camera < g_sceneTables.cameraCount ? &g_sceneTables.cameras[camera] : nullptr;
}

}  // namespace

// cos and sin of 0.05 turn steps.
const float g_sceneCircle[SCENE_CIRCLE_STEPS][2] = {
    {1.00000000f, 0.00000000f}, {0.95105652f, 0.30901699f}, {0.80901699f, 0.58778525f}, {0.58778525f, 0.80901699f},
    {0.30901699f, 0.95105652f}, {0.00000000f, 1.00000000f}, {-0.30901699f, 0.95105652f}, {-0.58778525f, 0.80901699f},
    {-0.80901699f, 0.58778525f}, {-0.95105652f, 0.30901699f}, {-1.00000000f, 0.00000000f}, {-0.95105652f, -0.30901699f},
    {-0.80901699f, -0.58778525f}, {-0.58778525f, -0.80901699f}, {-0.30901699f, -0.95105652f}, {0.00000000f, -1.00000000f},
    {0.30901699f, -0.95105652f}, {0.58778525f, -0.80901699f}, {0.80901699f, -0.58778525f}, {0.95105652f, -0.30901699f},
};

// Positive y goes down the screen. Depth is linear in z: z = 1 gives about 0.4995 and z = 1505
// about 1. On a target 640 pixels wide, x = 10 at z = 100 lands on 74 + 320 = 394.
bool SceneProject(float x, float y, float z, SceneTlVertex* out) {
    // The negated test also rejects a NaN z. On false, out is left unwritten.
    if (!(z >= kNear) || !std::isfinite(z) || !std::isfinite(x) || !std::isfinite(y)) return false;
    *out = SceneTlVertex{x * 740.0f / z + Width() / 2, y * 480.0f / z * g_sceneVScale + Height() / 2 + g_sceneVOffset,
                         (z + 1500.0f) * 0.0003327787f, 1.0f / z, 0xFFFFFFFFu, 0, 0, 0};
    return true;
}

// f is 0 up to z = 30, 1 at z = 240 and 2 from z = 450 on. The fog colour grows in specular while
// diffuse shrinks: at 240 the fog is at full strength and the colour at half, at 450 the colour is
// gone.
void SceneFade(float z, uint32_t colour, uint32_t* diffuse, uint32_t* specular) {
    const float f = std::clamp((z - 30.0f) * 0.004761905f, 0.0f, 2.0f);
    *specular = Scaled(g_sceneFogColour, f);
    *diffuse = Scaled(colour, 1.0f - f / 2);
}

// Shifts the point relative to the camera, then turns it about the vertical axis by minus the
// heading. With a heading of a quarter turn, a point 10 units along +x from the camera comes out
// at z = 10, straight ahead.
void SceneToCamera(const SceneCamera& c, const float w[3], float out[3]) {
    const float cs = std::cos(-c.heading), sn = std::sin(-c.heading);
    const float wx = w[0] - c.x, wy = w[1] - c.y, wz = w[2] - c.z;
    out[0] = cs * wx + sn * wz;
    out[1] = wy;
    out[2] = -sn * wx + cs * wz;
}

BOOL SceneDrawGrid() {
    SceneTlVertex p[7][7];
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 7; ++col) {
            const float x = -90.0f + 30.0f * col, z = 210.0f - 30.0f * row;
            // The result can be ignored because z runs from 210 down to 30, above kNear. SceneFade
            // has to follow, since SceneProject writes both colours.
            SceneProject(x, 30.0f, z, &p[row][col]);
            SceneFade(z, g_sceneFogColour, &p[row][col].diffuse, &p[row][col].specular);
            p[row][col].diffuse |= 0xFF000000u;
        }
    if (!D3DSetTexture(-1)) return FALSE;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 6; ++col) {
            const SceneTlVertex strip[4] = {p[row][col], p[row][col + 1], p[row + 1][col], p[row + 1][col + 1]};
            if (!D3DDraw(D3DPT_TRIANGLESTRIP, strip, 4)) return FALSE;
        }
    return TRUE;
}

BOOL SceneDrawSprites(int camera) {
    const SceneCamera* c = Camera(camera);
    if (!c) return FALSE;
    for (int i = 0; i < g_sceneTables.spriteCount; ++i) {
        SceneSprite& s = g_sceneTables.sprites[i];
        const float world[3] = {s.x, s.y, s.z};
        float at[3];
        SceneToCamera(*c, world, at);
        uint32_t diffuse, specular;
        SceneFade(at[2], s.colour, &diffuse, &specular);
        // The side is 6400 * size / z squared: size 10 at z = 80 gives 10 pixels, at z = 40 it
        // gives 40. A size of zero or less is skipped too.
        if (!(at[2] >= kNear) || !Square(at, 800.0f * s.size / (at[2] * at[2] / 8), diffuse, specular, s.screen))
            continue;  // behind the eye
        // The slot is checked at each draw because SceneAddSprite stores it unchecked and it may
        // have died since.
        const int texture = s.texture >= 0 && s.texture < TEX_SLOTS && TexIsLive(s.texture) ? s.texture : -1;
        if (!D3DSetTexture(texture) || !D3DDraw(D3DPT_TRIANGLESTRIP, s.screen, 4)) return FALSE;
    }
    return TRUE;
}

BOOL SceneDrawBackground() {
    // Without a picture in slot 0 there is nothing to draw, which counts as success.
    if (!TexIsLive(0)) return TRUE;
    const float W = Width(), H = Height(), t = 0.7813f;
    SceneTlVertex v[4] = {{0, 0, 0.9999f, 1, 0xFFFFFFFFu, 0, 0, 0},
                          {W, 0, 0.9999f, 1, 0xFFFFFFFFu, 0, t, 0},
                          {0, H, 0.9999f, 1, 0xFFFFFFFFu, 0, 0, t},
                          {W, H, 0.9999f, 1, 0xFFFFFFFFu, 0, t, t}};
    return D3DSetTexture(0) && D3DDraw(D3DPT_TRIANGLESTRIP, v, 4);
}

BOOL SceneDrawFlares(int camera, float size) {
    const SceneCamera* c = Camera(camera);
    if (!c) return FALSE;
    if (!D3DSetTexture(-1)) return FALSE;
    for (int i = 0; i < g_sceneTables.flareCount; ++i) {
        SceneFlare& f = g_sceneTables.flares[i];
        if (!f.enabled) continue;
        // A following flare takes the object's current position, overwriting its own, so
        // SceneAnimate must run first for the flare to show the object's new place.
        if (f.follow >= 0 && f.follow < g_sceneTables.meshCount) {
            const SceneMesh& m = g_sceneTables.meshes[f.follow];
            f.x = m.pos[0], f.y = m.pos[1], f.z = m.pos[2];
        }
        const float world[3] = {f.x, f.y, f.z};
        float at[3];
        SceneToCamera(*c, world, at);
        SceneTlVertex v[4];
        // Unlike a sprite's, this side falls with z itself: size 500 at z = 100 gives 5 pixels.
        if (!Square(at, size / at[2], f.colour, 0, v)) continue;
        if (!Additive(v, 4)) return FALSE;
    }
    return TRUE;
}

BOOL SceneDrawBox(int camera, const float lo[3], const float hi[3], uint32_t colour) {
    const SceneCamera* c = Camera(camera);
    if (!c || !lo || !hi) return FALSE;
    SceneTlVertex corner[8];
    bool seen[8];
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k choose hi over lo for x, y and z; k = 5 is hi x, lo y, hi z.
        const float world[3] = {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]};
        float at[3];
        SceneToCamera(*c, world, at);
        seen[k] = SceneProject(at[0], at[1], at[2], &corner[k]);
        corner[k].diffuse = 0xFF000000u | colour;
    }
    SceneTlVertex lines[24];
    int n = 0;
    for (int a = 0; a < 8; ++a)
        for (int bit : {1, 2, 4}) {
            // Setting a clear bit leads to the neighbour along one axis, so each edge turns up
            // once, from its lower-numbered corner: 12 edges, at most 24 vertices, which lines
            // just holds.
            const int b = a | bit;
            if (b == a || !seen[a] || !seen[b]) continue;  // an edge reaching behind the eye is left out
            lines[n++] = corner[a];
            lines[n++] = corner[b];
        }
    return D3DSetTexture(-1) && (n == 0 || D3DDraw(D3DPT_LINELIST, lines, n));
}

BOOL SceneDrawPoints(int camera, const float* points, int count, uint32_t colour) {
    const SceneCamera* c = Camera(camera);
    if (!c || count < 0 || count > SCENE_BLOCK_VERTICES || (count > 0 && !points)) return FALSE;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        float at[3];
        SceneToCamera(*c, points + 3 * i, at);
        if (!SceneProject(at[0], at[1], at[2], &g_sceneBlock[n])) continue;
        g_sceneBlock[n++].diffuse = 0xFF000000u | colour;
    }
    return D3DSetTexture(-1) && (n == 0 || D3DDraw(D3DPT_POINTLIST, g_sceneBlock, n));
}

BOOL SceneDrawFrame(uint32_t colour) {
    const float r = Width() - 1, b = Height() - 1;
    const SceneTlVertex v[5] = {Flat(0, 0, colour), Flat(r, 0, colour), Flat(r, b, colour), Flat(0, b, colour),
                                Flat(0, 0, colour)};
    return D3DSetTexture(-1) && D3DDraw(D3DPT_LINESTRIP, v, 5);
}

// Expects the caller to have filled g_sceneBlock and set the texture; three vertices make the
// smallest fan.
BOOL SceneDrawFan(int count) {
    if (count < 3 || count > SCENE_BLOCK_VERTICES) return FALSE;
    return D3DDraw(D3DPT_TRIANGLEFAN, g_sceneBlock, count);
}

BOOL SceneDrawCircle(float x, float y, float radius, uint32_t colour) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius)) return FALSE;
    g_sceneBlock[0] = Flat(x, y, colour);
    // The loop runs one step past the table and wraps to entry 0, so the rim closes; with the
    // centre that makes SCENE_CIRCLE_STEPS + 2 vertices.
    for (int i = 0; i <= SCENE_CIRCLE_STEPS; ++i) {
        const float* d = g_sceneCircle[i % SCENE_CIRCLE_STEPS];
        g_sceneBlock[1 + i] = Flat(x + radius * d[0], y + radius * d[1], colour);
    }
    return D3DSetTexture(-1) && SceneDrawFan(SCENE_CIRCLE_STEPS + 2);
}

BOOL ScenePlot(const float* points, int count, uint16_t colour565) {
    if (count < 0 || count > SCENE_PLOT_MAX || (count > 0 && !points)) return FALSE;
    if (count == 0) return TRUE;
    uint8_t* bits = DisplayLockScreen(2);
    if (!bits) return FALSE;
    const int bpp = int(g_backDesc.ddpfPixelFormat.dwRGBBitCount);
    const int width = int(g_backDesc.dwWidth), height = int(g_backDesc.dwHeight);
    const uint32_t wide = 0xFF000000u | uint32_t(colour565 >> 11 & 31) * 255 / 31 << 16 |
                          uint32_t(colour565 >> 5 & 63) * 255 / 63 << 8 | uint32_t(colour565 & 31) * 255 / 31;
    for (int i = 0; i < count; ++i) {
        const float fx = points[2 * i] * 0.21333334f, fy = points[2 * i + 1] * 0.21333334f;
        if (!std::isfinite(fx) || !std::isfinite(fy)) continue;
        // Maps the coordinates to a 256 x 256 square at the top left: 0 goes to 128, 300 to 192,
        // and 600 or more to 255. Clamping precedes the cast, which is undefined for huge values.
        const int x = int(std::clamp(fx, -128.0f, 127.0f)) + 128, y = int(std::clamp(fy, -128.0f, 127.0f)) + 128;
        if (x >= width || y >= height) continue;
        uint8_t* row = bits + ptrdiff_t(y) * g_lockPitch;
        if (bpp == 16)
            std::memcpy(row + 2 * x, &colour565, 2);
        else if (bpp == 32)
            std::memcpy(row + 4 * x, &wide, 4);
    }
    return DisplayUnlockScreen(2);
}

BOOL SceneDrawText(int texture, int x, int y, const char* text) {
    if (!text || texture < 0 || texture >= TEX_SLOTS || !TexIsLive(texture) || !g_tex[texture].surface) return FALSE;
    HDC dc = nullptr;
    if (g_tex[texture].surface->GetDC(&dc) != DD_OK) return FALSE;
    // From here to ReleaseDC there must be no early return, or the surface would keep its DC.
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 0));
    TextOutA(dc, x, y, text, int(std::strlen(text)));
    return g_tex[texture].surface->ReleaseDC(dc) == DD_OK;
}
