/*
 * Turns the camera's near and far distances, focal ratio and target size into frustum planes,
 * focal lengths and depth scaling, then uses them to project points and to sort spheres, boxes and
 * point sets by visibility. All positions are in camera space, with the eye at the origin looking
 * along +z. Side plane normals point inward, so a negative distance means outside. The projection
 * and the tests read the shared g_camera, so Cam3dSetup must run on it after an input field
 * changes; Cam3dDefaults ends with that call itself.
 */
#include "render3d/camera.h"

#include <cmath>
#include <cstring>

CameraBlock g_camera;
// Both take effect at the next Cam3dSetup, so they have to be written before it, as Fx3dStart does
// through ReadEndSettings.
float g_lodFocalMul = 1.0f, g_screenFocalMul = 1.0f;
void (*g_cam3dSphereDisplay)(float x, float y, float z, float r);

namespace {

void Normalise(float pair[2], float a, float b) {
    const float len2 = a * a + b * b;
    if (len2 > 0) {
        const float len = std::sqrt(len2);
        a /= len;
        b /= len;
    }
    pair[0] = a;
    pair[1] = b;
}

// A corner plane: normalised, then its first term scaled for (x + y) or (y - x).
void Corner(float pair[2], float a, float b) {
    Normalise(pair, a, b);
    // This term multiplies both x and y, so dividing it by sqrt(2) keeps the full three-component
    // normal at unit length and lets results be compared with a radius.
    pair[0] *= 0.70710677f;
}

}  // namespace

void Cam3dDefaults(CameraBlock* cam, float width, float height) {
    std::memset(cam, 0, sizeof *cam);
    cam->nearZ = 0.01f;
    cam->farZ = 200.0f;
    cam->focalNum = 0.5f;
    cam->focalDen = 0.0005f;
    cam->centreX = width / 2;
    cam->centreY = height / 2;
    cam->width = width;
    cam->height = height;
    // Fx3dStart rewrites the planes, focal, size and centre but not lodPixels or nearRatio.
    cam->lodPixels = 20.0f;
    cam->nearRatio = 10.0f;
    cam->unread10 = 0.5f;
    Cam3dSetup(cam);
}

void Cam3dSetup(CameraBlock* c) {
    // Cam3dClip divides by z - r once z exceeds nearRatio * r; a ratio of at least 2 keeps that
    // divisor larger than r.
    if (c->nearRatio < 2) c->nearRatio = 2;
    // A zero or non-finite focal would make the frustum zero wide (or NaN) and the size
    // threshold infinite: keep the previous set-up's focal and planes.
    const float focal = c->focalNum / c->focalDen;
    if (c->focalDen != 0 && std::isfinite(focal)) {
        // k is 1 / focal, so the four edges are slopes x / z and y / z: a width of 640 centred at
        // 320 with focal 1000 gives left -0.32 and right 0.32.
        const float k = c->focalDen / c->focalNum;
        c->left = -c->centreX * k;
        c->right = (c->width - c->centreX) * k;
        c->top = -c->centreY * k;
        c->bottom = (c->height - c->centreY) * k;
        Normalise(c->leftPlane, 1, -c->left);
        Normalise(c->rightPlane, -1, c->right);
        Normalise(c->topPlane, 1, -c->top);
        Normalise(c->bottomPlane, -1, c->bottom);
        // Adding the left and top conditions gives x + y >= (left + top) * z, a plane touching the
        // frustum only along that corner's edge. The other three combine their sides likewise.
        Corner(c->topLeftPlane, std::sqrt(2.0f), -(c->left + c->top));
        Corner(c->bottomRightPlane, -std::sqrt(2.0f), c->right + c->bottom);
        Corner(c->bottomLeftPlane, -std::sqrt(2.0f), c->bottom - c->left);
        Corner(c->topRightPlane, std::sqrt(2.0f), c->right - c->top);
        c->focal = focal;
        c->smallFactor = c->focalNum / (c->lodPixels * c->focalDen);
    }
    if (c->farZ > 0) c->invFar = 1 / c->farZ;
    c->lodFocal = c->focal * g_lodFocalMul;
    c->screenFocal = c->focal * g_screenFocalMul;
    c->depthScale = c->nearZ > 0 ? 1e-38 / (double(c->nearZ) * c->nearZ) : 1e-32;
    // Dividing 0.95 by the code of the far distance makes that distance come out at 0.95 after
    // scaling.
    const float farCode = Cam3dLogDepth(float(double(c->farZ) * c->farZ * c->depthScale));
    c->depthFactor = farCode > 0 ? 0.95f / farCode : 0.95f * 15;
    c->zero39 = c->zero40 = 0;
}

// p[2] must not be zero, since nothing here checks it.
void Cam3dProject(float out[2], const float p[3]) {
    const float f = g_camera.screenFocal / p[2];
    out[0] = p[0] * f + g_camera.centreX;
    out[1] = p[1] * f + g_camera.centreY;
}

int Cam3dClip(float x, float y, float z, float r) {
    const CameraBlock& c = g_camera;
    if (g_cam3dSphereDisplay != nullptr) g_cam3dSphereDisplay(x, y, z, r);
    if (z - r > c.farZ) return CAM_BEYOND_FAR;
    if (c.nearRatio * r < z) {
        // Far: a projected circle against the screen rectangle and its diagonals.
        const float f = c.screenFocal / z;
        const float sx = x * f + c.centreX, sy = y * f + c.centreY;
        // Dividing by the nearest depth, z - r, rather than z enlarges the circle.
        const float rs = c.focal * r / (z - r);
        if (sx + rs < 0 || sy + rs < 0 || sx - rs > c.width || sy - rs > c.height) return CAM_OFF_SCREEN;
        // The diagonals reject circles that pass the rectangle test near a corner: centre (-8, -8)
        // with rs 10 reaches 2 on each axis, yet s + rd is about -1.9.
        const float rd = std::sqrt(2.0f) * rs, s = sx + sy, e = sx - sy;
        if (s + rd < 0 || s - rd > c.width + c.height || e + rd < -c.height || e - rd > c.width) return CAM_OFF_SCREEN;
        if (sx - rs > 0 && sx + rs < c.width && sy - rs > 0 && sy + rs < c.height) return CAM_SMALL_INSIDE;
        return CAM_SMALL_BORDER;
    }
    if (z + r < c.nearZ) return CAM_BEFORE_NEAR;
    if (r * r >= x * x + y * y + z * z) return CAM_CAMERA_INSIDE;
    const float d[4] = {c.leftPlane[0] * x + c.leftPlane[1] * z, c.rightPlane[0] * x + c.rightPlane[1] * z,
                        c.topPlane[0] * y + c.topPlane[1] * z, c.bottomPlane[0] * y + c.bottomPlane[1] * z};
    bool inside = true;
    for (float di : d) {
        if (di + r < 0) return CAM_OUTSIDE_PLANE;
        if (!(di - r > 0)) inside = false;
    }
    // Only the four sides have been checked for this, so the sphere may still cut the near or far
    // plane.
    if (inside) return CAM_INSIDE;
    const float corner[4] = {c.topLeftPlane[0] * (x + y) + c.topLeftPlane[1] * z,
                             c.bottomRightPlane[0] * (x + y) + c.bottomRightPlane[1] * z,
                             c.bottomLeftPlane[0] * (y - x) + c.bottomLeftPlane[1] * z,
                             c.topRightPlane[0] * (y - x) + c.topRightPlane[1] * z};
    for (float di : corner)
        if (di + r < 0) return CAM_OUTSIDE_PLANE;
    return CAM_CROSSING;
}

// Each box axis is a row of a, with its half-length in e. Set reuse only while the axes and the
// camera planes are those of the last call that computed proj; centre and e may differ.
int Cam3dCullBox(const float centre[3], const float e[3], const float a[9], BOOL reuse) {
    // |plane . axis k| for the z axis and the four side planes, kept between calls.
    static float proj[5][3];
    const CameraBlock& c = g_camera;
    const float* planes[4] = {c.leftPlane, c.rightPlane, c.topPlane, c.bottomPlane};
    if (!reuse) {
        for (int k = 0; k < 3; ++k) {
            const float ax = a[3 * k], ay = a[3 * k + 1], az = a[3 * k + 2];
            proj[0][k] = std::fabs(az);
            proj[1][k] = std::fabs(planes[0][0] * ax + planes[0][1] * az);
            proj[2][k] = std::fabs(planes[1][0] * ax + planes[1][1] * az);
            proj[3][k] = std::fabs(planes[2][0] * ay + planes[2][1] * az);
            proj[4][k] = std::fabs(planes[3][0] * ay + planes[3][1] * az);
        }
    }
    // Half the box's width along a plane normal, which plays the part of a sphere's radius in the
    // tests below.
    auto extent = [&](int i) { return e[0] * proj[i][0] + e[1] * proj[i][1] + e[2] * proj[i][2]; };
    const float rz = extent(0);
    bool inside = true;
    if (centre[2] - rz > c.farZ) return CAM_BEYOND_FAR;
    if (centre[2] + rz > c.farZ) inside = false;
    if (centre[2] + rz < c.nearZ) return CAM_BEYOND_FAR;
    if (centre[2] - rz < c.nearZ) inside = false;
    // Equivalent to focal * rz / z < lodPixels. With the defaults smallFactor is 50, so rz 1 at z
    // 60 is small (about 17 pixels against 20).
    const bool small = c.smallFactor * rz < centre[2];
    for (int i = 0; i < 4; ++i) {
        const float coord = i < 2 ? centre[0] : centre[1];
        const float d = planes[i][0] * coord + planes[i][1] * centre[2];
        const float r = extent(i + 1);
        if (d + r < 0) return CAM_BEYOND_FAR;
        if (d - r < 0) inside = false;
    }
    // Small results are the codes one below CAM_INSIDE and CAM_CROSSING, so this depends on the
    // enum's order.
    return (inside ? CAM_INSIDE : CAM_CROSSING) - (small ? 1 : 0);
}

// p holds n packed x, y, z triples. There is no far-plane test, and CAM_BEYOND_FAR stands for any
// rejection, including n = 0.
int Cam3dCull(const float* p, int n) {
    const CameraBlock& c = g_camera;
    // One plane: 0 when every point is outside; *anyOut set when one is.
    auto scan = [&](auto outside, bool* anyOut) {
        bool out = false, in = false;
        for (int i = 0; i < n; ++i) {
            if (outside(p + 3 * i)) {
                out = true;
            } else {
                in = true;
                // One inside point rules out rejection, and once an outside point is known too,
                // the rest can't change either answer.
                if (out || *anyOut) break;
            }
        }
        if (out) *anyOut = true;
        return in;
    };
    bool anyOut = false;
    if (!scan([&](const float* q) { return q[2] < c.nearZ; }, &anyOut)) return CAM_BEYOND_FAR;
    const float* xz[2] = {c.leftPlane, c.rightPlane};
    for (const float* pl : xz)
        if (!scan([&](const float* q) { return pl[0] * q[0] + pl[1] * q[2] < 0; }, &anyOut)) return CAM_BEYOND_FAR;
    const float* yz[2] = {c.topPlane, c.bottomPlane};
    for (const float* pl : yz)
        if (!scan([&](const float* q) { return pl[0] * q[1] + pl[1] * q[2] < 0; }, &anyOut)) return CAM_BEYOND_FAR;
    // Points within all four sides also satisfy the corner planes, which are sums of side
    // conditions, so those can be skipped.
    if (!anyOut) return CAM_POINTS_INSIDE;
    // Written out as x, y, z normals; the two planes defined on y - x therefore get a negated x
    // term.
    const float corners[4][3] = {{c.topLeftPlane[0], c.topLeftPlane[0], c.topLeftPlane[1]},
                                 {c.bottomRightPlane[0], c.bottomRightPlane[0], c.bottomRightPlane[1]},
                                 {-c.bottomLeftPlane[0], c.bottomLeftPlane[0], c.bottomLeftPlane[1]},
                                 {-c.topRightPlane[0], c.topRightPlane[0], c.topRightPlane[1]}};
    // Starting at true lets each scan stop at its first inside point, as only rejection matters
    // here.
    bool ignored = true;
    for (const auto& pl : corners)
        if (!scan([&](const float* q) { return pl[0] * q[0] + pl[1] * q[1] + pl[2] * q[2] < 0; }, &ignored))
            return CAM_BEYOND_FAR;
    return CAM_POINTS_CROSSING;
}
