// The states, positions and texel rectangles of the panel's quads, for tests that draw random
// quads two ways and compare the pixels.
#pragma once

#include <iterator>
#include <random>
#include <vector>

#include "tests/d3d/soft_device_fixture.h"

struct QuadState {
    DWORD colorOp, arg1, arg2;
    DWORD alphaArg;  // the stage alpha: the texture factor's or the diffuse colour's
    DWORD filter;
    bool blend;
    DWORD minFilter = 0;  // when shrinking, if not 0; else as `filter`
};

constexpr DWORD INVERTED_TEXTURE = D3DTA_TEXTURE | D3DTA_COMPLEMENT;

// The states text and panels are drawn with.
inline const QuadState PANEL_QUAD_STATES[] = {
    // Text: the glyph texture by the text colour or as it is, alpha from the factor.
    {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
    {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTFG_POINT, true},
    {D3DTOP_MODULATE, INVERTED_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
    {D3DTOP_MODULATE, INVERTED_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_POINT, false},
    // Panels and pictures: plain colour, copies, filtered.
    {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_POINT, true},
    {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_POINT, false},
    {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTFG_LINEAR, true},
    {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTFG_LINEAR, false},
};

// A fraction of a pixel or texel: mostly the common ones, now and then any 1/256.
inline float QuadFraction(std::mt19937& rng) {
    const float common[4] = {0.0f, 0.5f, 0.25f, 0.75f};
    return rng() % 3 ? common[rng() % 4] : float(rng() % 256) / 256;
}

// Sets the device up for drawing quads of state st from tex, blending over the target.
inline void SetQuadState(IDirect3DDevice7* dev, const QuadState& st, const TestSurface& tex) {
    dev->SetTexture(0, const_cast<SurfaceMemory*>(&tex.mem));
    SetTexturedStage(dev, st.colorOp, st.filter, D3DTADDRESS_CLAMP);
    if (st.minFilter) dev->SetTextureStageState(0, D3DTSS_MINFILTER, st.minFilter);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, st.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, st.arg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, st.alphaArg);
    dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, st.blend);
    dev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// An axis-aligned quad at a fractional position in a w x h target (partly outside it), of
// sides up to maxSide, reading a texel rectangle of a tw x th texture at one texel a pixel
// (text), a simple ratio or any, flipped now and then.
inline void RandomQuad(std::mt19937& rng, int w, int h, int tw, int th, int maxSide, TlVertex q[4],
                       bool mirrored = false) {
    const float x0 = float(int(rng() % (w + 16)) - 8) + QuadFraction(rng);
    const float y0 = float(int(rng() % (h + 16)) - 8) + QuadFraction(rng);
    const float qw = float(1 + rng() % maxSide) + QuadFraction(rng), qh = float(1 + rng() % maxSide) + QuadFraction(rng);
    const float steps[4] = {1.0f, 0.5f, 2.0f, 0.3f + float(rng() % 100) / 50};
    const float su = steps[rng() % 4] * (rng() % 5 ? 1.0f : -1.0f), sv = rng() % 3 ? su : steps[rng() % 4];
    const float u0 = (float(rng() % tw) + QuadFraction(rng)) / tw, v0 = (float(rng() % th) + QuadFraction(rng)) / th;
    uint32_t diffuse = rng();
    if (rng() % 4 == 0) diffuse |= 0xFF000000u;
    const float u1 = u0 + qw * su / tw, v1 = v0 + qh * sv / th;
    if (mirrored)
        MakeQuad(q, x0 + qw, y0, x0, y0 + qh, u0, v0, u1, v1, diffuse);
    else
        MakeQuad(q, x0, y0, x0 + qw, y0 + qh, u0, v0, u1, v1, diffuse);
}

// A target and a texture of the given formats filled with noise.
inline void NoiseFill(TestSurface& s, std::mt19937& rng) {
    for (int y = 0; y < s.mem.height; ++y)
        for (int x = 0; x < s.mem.width; ++x) s.SetRaw(x, y, rng());
}
