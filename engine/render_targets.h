// The render-target pool: every render target and plain texture the effect engine hands to
// the render functions, the fixed panel and effect textures made at start-up, and the
// render-to-texture test. All are texture-store slots addressed by SurfaceId; an id of -1
// means "not created". Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

extern int g_poolTexSize;     // source-slot textures, the CPU pair and the mirror (square)
extern int g_poolTargetSize;  // every render target (square)
extern int g_uploadFormat;    // pixel layout of CPU-side copies: 1 A1R5G5B5, 2 R5G6B5, 32 A8R8G8B8

extern int g_rememberTargets[6];  // two per line
extern int g_lineOutputs[2];      // LINE 1 and LINE 2 when both are visible
extern int g_pairA[2];            // ping-pong render targets of device effects
extern int g_fxScratch[2];        // per-call temporaries; the empty-line picture
extern int g_target3d;            // with a depth buffer
extern int g_slotTextures[10];    // the texture sources
extern int g_pairB[2];            // ping-pong plain textures of CPU effects
extern int g_mirrorTarget;        // off-screen copy of a render target before CPU reads ("g_offsc")
extern int g_keepTargets[8];      // the six remember targets, then the two line outputs
extern int g_poolTable[4];        // source ids 13..16: LINE 1 out, LINE 2 out, scratch 0, scratch 1

// Start-up textures.
extern int g_texSpot, g_texBlank, g_texPerforation, g_texGuiAtlas, g_texCharset, g_texLogo;
extern int g_texMips[8];  // 128 .. 1
extern char g_textureBankNames[10][8];  // "t0.jpg" .. "t9.jpg"
extern char g_guiSkinPath[260];
extern float g_composeAlignCopy;  // the compositor's copy of "g_texalign"

// The sizes of a resolution setting (0 Low, 1 Medium, 2 High; others read as Low).
void PoolSizesFor(int setting, int* texSize, int* targetSize);

BOOL TexPoolInit(int mode);
BOOL RenderTargetsCreate(int withTextures);
BOOL RenderTargetsRelease(int withTextures);
BOOL RenderTargetsResize();
// Makes the start-up textures (the display rebuild calls it again after the texture store
// has freed every slot).
BOOL GuiTexturesLoad();
BOOL PoolRebuild();
// mode 0: the white-through-grey test (module error 2 when the device cannot render into a
// texture); mode 1: measures "g_texalign".
BOOL RenderTargetsTest(int mode);

// A render target's picture into a plain texture of the CPU side: an exact copy when the
// sizes agree, else a scaled one (the CPU effects always see the whole picture).
BOOL PoolCopyToPlain(int source, int plain);
