// Quad lists of several states drawn in one pass over the pool. A caller that draws many
// short quad lists, each after a few state changes (the panel GUI), brackets them with
// QuadGroupsBegin / QuadGroupsEnd: the device's quad batch keeps each list, with a copy of
// its draw context, instead of drawing it at the next state change, and QuadGroupsEnd draws
// all of them in one pass, each band of rows walking the lists in order, instead of a pass
// over the pool per list. Every pixel sees the same draws in the same order. Drawing thread
// only.
#pragma once

namespace d3dsoft {

// From here the quad lists drawn on this thread are kept until QuadGroupsEnd. Between the
// two the caller only changes render and stage states and binds textures, and draws quad
// lists (D3DDP_QUADLIST) inside a scene; the textures they read stay alive and unchanged,
// and none of them is (or shares memory with) the target. No clear, other primitive, scene
// bracket, target or viewport change, lock or copy.
void QuadGroupsBegin();
// Draws the quad lists kept on this thread, in order, and stops keeping them.
void QuadGroupsEnd();

}  // namespace d3dsoft
