// Texture sources as the render path sees them: source ids to textures, the per-frame refresh
// and the texture bank. Render thread only.
#pragma once

#include "runtime/types.h"

// Source id to SurfaceId, relative to g_renderLine: 0 gives def; 1..10 a source slot's
// texture; 11, 12 the line's remember targets; 13..16 the pool table. Ids past the table
// give def.
int SourceResolve(int id, int def);
BOOL SourceFrame();
void SourceSlotMarkStale(int slot);  // the next SourceFrame refreshes the slot
BOOL TextureBankLoad(int mode);
void SourcePlaylistsFree();
