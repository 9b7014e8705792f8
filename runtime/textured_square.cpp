// The alpha-blended textured square (see textured_square.h).
#include "runtime/textured_square.h"

#include "device/d3d_device.h"
#include "effects2d/fx_device.h"

BOOL TexDrawSquareBlended(int source, int target, uint32_t diffuse) {
    if (!D3DSetTarget(target) || !D3DSetTexture(source)) return FALSE;
    const float w = g_targetWidth, h = g_targetHeight;
    // Strip order is top left, top right, bottom left, bottom right, so the two triangles share a
    // diagonal and texture coordinates 0 to 1 span the target once.
    const TlVertex v[4] = {
        {0, 0, 0.8f, 1.25f, diffuse, 0, 0, 0},
        {w, 0, 0.8f, 1.25f, diffuse, 0, 1, 0},
        {0, h, 0.8f, 1.25f, diffuse, 0, 0, 1},
        {w, h, 0.8f, 1.25f, diffuse, 0, 1, 1},
    };
    if (!D3DSetAlphaBlend(1) || !D3DSetSrcBlend(D3DBLEND_SRCALPHA) || !D3DSetDestBlend(D3DBLEND_INVSRCALPHA))
        return FALSE;
    BOOL drawn = D3DBeginScene() && D3DDraw(D3DPT_TRIANGLESTRIP, v, 4) && D3DEndScene();
    // Reached after a failed draw too, so that blending is not left on for the next draw.
    BOOL restored = D3DSetAlphaBlend(0) && D3DSetSrcBlend(D3DBLEND_ONE) && D3DSetDestBlend(D3DBLEND_ONE);
    return drawn && restored;
}
