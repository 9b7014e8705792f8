// Effect versions: up to 16 stored sets of an effect's parameter values, switched or blended
// every frame by the selector of their head; the same blend plays the morph keys of a file
// slot's loaded file. A version's value array holds, per parameter in registration order,
// the words VersionValueOffset counts (file-list: base 0 and scale; array: scale; others:
// their base components, then the scale unless the template is fixed), then the state words.
// Counts and the selected version come from files, faders and pipes: every use clamps them.
// Render thread only.
#pragma once

#include <cstdint>

#include "engine/effect_store.h"
#include "engine/param.h"
#include "runtime/types.h"

// The head's version count clamped to 0..16.
int VersionCount(const FileVersionBlock& head);
// The selected version (base 3 of the selector) clamped to the versions that exist; -1 none.
int VersionSelected(const FileVersionBlock& head);
// Words before parameter n of the effect's type in a value array (n = paramCount: the state
// words' start); -1 for a bad effect or n.
int VersionValueOffset(int effect, int n);
BOOL VersionSnapshot(int effect, int v);
BOOL VersionApply(int effect, int v);
// The morph sources and weights (render3d/container.h) for a head and its count arrays.
void VersionWeights(FileVersionBlock* head, const float* const* arrays);
// Blends the effect's version arrays into its parameters with the weights set last.
void VersionBlendApply(int effect);
// The new head of a first "AddVersion": mode 0, selector range 1, selected 1.
void VersionHeadInitEffect(FileVersionBlock* head);

// Buttons and faders of the version panel (user data: unused for the effect's own head, the
// parameter's position for a file parameter's loaded head). Each rebuilds the panel.
BOOL VersionAdd(uint32_t);
BOOL VersionDelete(uint32_t);
BOOL VersionModeCb(uint32_t);
BOOL VersionModeLoadedCb(uint32_t param);
BOOL VersionSelectorCb(uint32_t);
BOOL VersionSelectorLoadedCb(uint32_t param);
// The mode change of a head: the selector's range and dims for the mode.
void VersionHeadModeChanged(FileVersionBlock* head);

// The loaded versions of a file slot blended into its image (installed as g_paramKeyBlend).
void VersionKeyBlend(ParamRecord* p, int slot);
