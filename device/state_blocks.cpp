// Render-state blocks (see state_blocks.h).
#include "device/state_blocks.h"

#include "device/d3d_device.h"

// Keeps blocks of render and texture-stage states and sends them to the Direct3D device through
// one ordered table. StateBlockDefaults must succeed first: it sends each table entry
// unconditionally and so makes g_stateCurrent match the device. StateBlockApply then sends just
// the words that differ from that mirror, so a table state set on the device by other means would
// go unnoticed and might not be restored.
RenderStateBlock g_stateDefault;
RenderStateBlock g_stateNext;
RenderStateBlock g_stateCurrent;
RenderStateBlock g_stateAux1;
RenderStateBlock g_stateAux2;
RenderStateBlock g_stateQuad;
float g_gridOverhang = 3.5f;
float g_gridOverhangKept = 3.5f;

namespace {

enum Kind : uint8_t { RENDER, STAGE0, STAGE1 };
// Ties a block word to a device state; kind decides whether state is a render state or a state of
// texture stage 0 or 1.
struct Applied {
    int word;
    Kind kind;
    DWORD state;
};

// The applied words, in the order every block is sent.
const Applied kOrder[] = {
    {5, RENDER, D3DRENDERSTATE_ALPHABLENDENABLE}, {6, RENDER, D3DRENDERSTATE_SRCBLEND},
    {7, RENDER, D3DRENDERSTATE_DESTBLEND},        {30, RENDER, D3DRENDERSTATE_ALPHAFUNC},
    {29, RENDER, D3DRENDERSTATE_ALPHAREF},        {28, RENDER, D3DRENDERSTATE_ALPHATESTENABLE},
    {3, RENDER, D3DRENDERSTATE_SPECULARENABLE},   {31, RENDER, D3DRENDERSTATE_DITHERENABLE},
    {4, RENDER, D3DRENDERSTATE_TEXTUREFACTOR},    {33, RENDER, D3DRENDERSTATE_ZENABLE},
    {34, RENDER, D3DRENDERSTATE_ZWRITEENABLE},    {32, RENDER, D3DRENDERSTATE_LASTPIXEL},
    {17, STAGE0, D3DTSS_ADDRESS},   {14, STAGE0, D3DTSS_MAGFILTER}, {15, STAGE0, D3DTSS_MINFILTER},
    {16, STAGE0, D3DTSS_MIPFILTER}, {9, STAGE0, D3DTSS_COLORARG1},  {10, STAGE0, D3DTSS_COLORARG2},
    {8, STAGE0, D3DTSS_COLOROP},    {12, STAGE0, D3DTSS_ALPHAARG1}, {13, STAGE0, D3DTSS_ALPHAARG2},
    {11, STAGE0, D3DTSS_ALPHAOP},
    {27, STAGE1, D3DTSS_ADDRESS},   {24, STAGE1, D3DTSS_MAGFILTER}, {25, STAGE1, D3DTSS_MINFILTER},
    {26, STAGE1, D3DTSS_MIPFILTER}, {19, STAGE1, D3DTSS_COLORARG1}, {20, STAGE1, D3DTSS_COLORARG2},
    {18, STAGE1, D3DTSS_COLOROP},   {22, STAGE1, D3DTSS_ALPHAARG1}, {23, STAGE1, D3DTSS_ALPHAARG2},
    {21, STAGE1, D3DTSS_ALPHAOP},
};
static_assert(sizeof(kOrder) / sizeof(kOrder[0]) == STATE_BLOCK_WORDS - 3, "every word but 0..2 is applied");

// Indexed by word number, not by position in kOrder: the first entry of kOrder names word 5, so it
// reads the 0 that leaves blending off.
constexpr uint32_t kDefaults[STATE_BLOCK_WORDS] = {
    0x00FFFFFF, 0, 0, 1, 0x80808080, 0, 2, 1,  // colours, flag, SPECULAR, TFACTOR, blend
    4, 2, 0, 1, 2, 3, 2, 2, 3, 2,              // stage 0
    1, 2, 1, 1, 3, 1, 2, 2, 3, 2,              // stage 1
    0, 0x80, 8, 0, 1, 0, 1,                    // alpha test, ref, func, dither, last pixel, z
};

bool Send(const Applied& a, uint32_t value) {
    if (!g_device) return false;
    // The alpha reference is cut to eight bits for the device, while the mirror keeps the full
    // word.
    if (a.word == 29) value &= 0xFF;
    HRESULT hr = a.kind == RENDER ? g_device->SetRenderState(a.state, value)
                                  : g_device->SetTextureStageState(a.kind == STAGE0 ? 0 : 1, a.state, value);
    return hr == D3D_OK;
}

}  // namespace

BOOL StateBlockDefaults() {
    // The defaults are filled before the device check, so g_stateDefault is usable even when FALSE
    // is returned.
    for (int i = 0; i < STATE_BLOCK_WORDS; ++i) g_stateDefault.words[i] = kDefaults[i];
    if (!g_device) return FALSE;
    if (g_device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1) != D3D_OK ||
        g_device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0) != D3D_OK ||
        g_device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1) != D3D_OK)
        return FALSE;
    for (const Applied& a : kOrder)
        if (!Send(a, g_stateDefault.words[a.word])) return FALSE;
    // Copied after the last successful send, so the mirror does not claim defaults the device
    // refused.
    g_stateCurrent = g_stateDefault;
    g_stateAux1 = g_stateDefault;
    g_stateAux2 = g_stateDefault;
    return TRUE;
}

BOOL StateBlockApply(const RenderStateBlock* block) {
    if (!block) return FALSE;
    for (const Applied& a : kOrder) {
        uint32_t v = block->words[a.word];
        if (v != g_stateCurrent.words[a.word] && !Send(a, v)) return FALSE;
    }
    g_stateCurrent = *block;
    // Word 5 is the blend enable: 1 sets the overhang to 0, other values bring back
    // g_gridOverhangKept.
    g_gridOverhang = block->words[5] == 1 ? 0.0f : g_gridOverhangKept;
    return TRUE;
}
