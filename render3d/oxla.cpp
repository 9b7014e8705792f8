// The 3D engine's start-up: the batches, the built-in objects, the camera defaults, the
// fractal defaults and the galaxy.
#include "device/d3d_device.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/ifs.h"
#include "render3d/mesh.h"
#include "render3d/objects.h"
#include "render3d/oxla.h"

BOOL OxlaInit() {
    if (!Batch3dInit()) return FALSE;
    if (!Obj3dLoadBuiltins()) return FALSE;
    Cam3dDefaults(&g_camera, g_targetWidth > 0 ? g_targetWidth : 640, g_targetHeight > 0 ? g_targetHeight : 480);
    Mesh3dClearObjectSlots();
    Ifs3dDefaults();
    Obj3dBuildGalaxy();
    return TRUE;
}
