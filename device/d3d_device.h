// The Direct3D device layer: the device on the back buffer with its default states, the
// render target by SurfaceId with its viewport, clears, scene brackets, binding a texture
// slot, drawing pre-transformed vertices, and cached state setters that skip a device call
// when the state already has the value. Every device call records g_d3dResult (creating
// the Direct3D object records g_ddResult); an operation returns FALSE at the first failure.
// Render thread only.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d7.h"
#include "runtime/types.h"

extern IDirect3D7* g_d3d;
extern IDirect3DDevice7* g_device;
extern D3DVIEWPORT7 g_screenViewport;   // (0, 0, render size, z 0..1)
extern D3DRECT g_screenClearRect;       // (0, 0, render size)
extern int g_targetId;                  // the current render target; -1 none
extern float g_targetWidth, g_targetHeight;
extern int g_textureSlot;               // the slot D3DSetTexture bound last; -1 none

// Records a device call's result in g_d3dResult; TRUE when it succeeded.
BOOL D3DRecord(HRESULT hr);
BOOL Direct3DInit(int mode);
BOOL D3DCreateDevice();
BOOL D3DSetDefaults();
BOOL D3DSetTarget(int id);
BOOL D3DClear(uint32_t flags, uint32_t color);  // flags 1 target, 2 z-buffer; colour 0xAARRGGBB
BOOL D3DBeginScene();
BOOL D3DEndScene();
BOOL D3DSetTexture(int slot);
// Binds one level of a slot's mip chain to a stage: level 0 or less is the top, levels past
// the chain's end give its last one; a slot without a chain binds its surface.
BOOL D3DSetTextureMip(int stage, int id, int level);
BOOL D3DDraw(D3DPRIMITIVETYPE type, const void* vertices, int count);  // vertex format 0x1C4
// A triangle list of quads, each the six corners 0 1 2, 2 1 3 of a four-corner strip: the
// pixels of D3DDraw, axis-aligned rectangles drawn a span a row. The vertices are read where
// they lie: they stay alive and unchanged until the scene ends.
BOOL D3DDrawQuads(const void* vertices, int count);
BOOL D3DSetFog(DWORD mode, DWORD color, float start, float end, float density);
BOOL D3DSetFilter(int linear);

// Cached setters (stages 0 and 1). The cache keeps its value when the device call fails.
BOOL D3DSetColorOp(int stage, DWORD value);
BOOL D3DSetColorArg1(int stage, DWORD value);
BOOL D3DSetColorArg2(int stage, DWORD value);
BOOL D3DSetAlphaOp(int stage, DWORD value);
BOOL D3DSetAlphaArg1(int stage, DWORD value);
BOOL D3DSetAlphaArg2(int stage, DWORD value);
BOOL D3DSetTexAddress(int stage, DWORD value, int which);  // 0 U, 1 V, 2 both; other: FALSE
BOOL D3DSetTextureFactor(DWORD value);
BOOL D3DSetAlphaBlend(DWORD value);
BOOL D3DSetAlphaTest(DWORD value);
BOOL D3DSetAlphaRef(uint8_t value);
BOOL D3DSetAlphaFunc(DWORD value);
BOOL D3DSetSrcBlend(DWORD value);
BOOL D3DSetDestBlend(DWORD value);
DWORD D3DGetColorOp(int stage);
DWORD D3DGetColorArg1(int stage);
DWORD D3DGetColorArg2(int stage);
DWORD D3DGetAlphaOp(int stage);
DWORD D3DGetAlphaArg1(int stage);
DWORD D3DGetAlphaArg2(int stage);
DWORD D3DGetTexAddress(int stage, int which);  // 2: the common value when U and V agree, else 0
DWORD D3DGetTextureFactor();
