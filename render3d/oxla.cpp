// The 3D engine's start-up: the batches and the camera defaults. The built-in objects, the
// fractal defaults and the galaxy come with the object effects.
#include "device/d3d_device.h"
#include "platform/diag/trace.h"
#include "render3d/batches.h"
#include "render3d/camera.h"
#include "render3d/mesh.h"
#include "render3d/oxla.h"

BOOL OxlaInit() {
    if (!Batch3dInit()) return FALSE;
    Cam3dDefaults(&g_camera, g_targetWidth > 0 ? g_targetWidth : 640, g_targetHeight > 0 ? g_targetHeight : 480);
    Mesh3dClearObjectSlots();
    TraceNotBuilt("OxlaInit: built-in objects, fractal defaults and galaxy");
    return TRUE;
}
