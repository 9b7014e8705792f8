// The demonstration mesh: a stand-in render function for "~3D_OBJECT" in the demonstration
// show "3d", drawing the built-in torus inside its bracket until the object effect is built.
#pragma once

#include "runtime/types.h"

struct EffectInstance;

// MODE_RUN: inside a 3D bracket, the torus of PROG\obj\belso2\kugli2.cbj, lit and
// textured with source 1's picture, turning, and swinging toward the camera and through
// its near plane. FALSE when the object cannot be loaded or a draw fails.
int Fx3dDemoMesh(int mode, EffectInstance* instance);
// Frees the loaded object.
void Fx3dDemoMeshFree();
