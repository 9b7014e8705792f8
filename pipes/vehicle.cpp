/*
 * Moves pipe elements by stick controls as a walker, a car or an aircraft, or lets them drift
 * under forces. PipeCaseMozgas works out a velocity change for each element and calls
 * VehicleUpdate, which loads position, rotation and speed into g_vehicle, runs the drive function
 * of the mode and converts the result back. The drive functions take their input from g_vehicle,
 * so they rely on VehicleUpdate having filled it. Gear, pedal, throttle and steering stay there
 * between calls and are shared by the elements.
 */
#include "pipes/vehicle.h"

#include <cmath>
#include <cstring>

#include "engine/pipe_store.h"
#include "pipes/pipe_math.h"
#include "runtime/saturate.h"
#include "runtime/settings.h"

// Indexed by gear 0..5. Gear -1 has no ratio, so the gear must be tested before each lookup.
const double kVehicleGearRatio[6] = {15.0 / 7.0, 12.0 / 7.0, 1.4, 13.0 / 11.0, 25.0 / 24.0, 0.92};
// One row per 500 rpm from 0; the peak of 25.3 is row 20, at 10,000 rpm.
const double kVehicleTorque[VEHICLE_TORQUE_ROWS] = {5,    5,    5,    5,    5,  6,  7,    8,    9.5,
                                                   11,   12.5, 12.7, 12.7, 13, 14, 17.2, 19.3, 21.2,
                                                   22.1, 23.9, 25.3, 24.5, 22, 17, 13,   7,    0};

// Mode -1 matches no mode that VehicleUpdate runs, so its first call counts as a mode change and
// sets up the heading.
VehicleState g_vehicle = {-1, {}, {}, 0, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}};

namespace {

constexpr float kPi = 3.1415f;

// A stick component counts only beyond the dead zone.
bool Below(float c) { return c < -0.2f; }
bool Above(float c) { return c > 0.2f; }

// Rows are forward, side and up. The heading should have length 1; VehicleDriveCar may pass a
// shorter one, and the rotation after it restores the row lengths.
void LevelFrame(float hx, float hy) {
    float (&f)[3][3] = g_vehicle.frame;
    const float r[3][3] = {{hx, hy, 0}, {-hy, hx, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) f[i][j] = r[i][j] * VEHICLE_ONE;
}

// Speed at which the wheels turn the engine at the limit in a gear.
double LimitSpeed(int gear) {
    // The inverse of the wheelRpm formula in VehicleEngineUpdate; the two must change together.
    return VEHICLE_RPM_LIMIT / kVehicleGearRatio[gear] / VEHICLE_FINAL_DRIVE * VEHICLE_CIRC / 60.0;
}

}  // namespace

void VehicleStateClear() {
    memset(&g_vehicle, 0, sizeof g_vehicle);
    g_vehicle.mode = -1;
}

// Changes axes as well as scale: the vehicle's x is the caller's y and its y is the caller's -x.
// Row 0 comes from the matrix's second row, row 1 from its first row negated, so the identity
// stays the identity. VehicleMat3FromFrame is the exact inverse, and VehicleUpdate swaps the
// position the same way.
void VehicleFrameFromMat3(float f[3][3], const Mat3& M) {
    const float* m = M.m;
    const float r[3][3] = {{m[4], -m[3], m[5]}, {-m[1], m[0], -m[2]}, {m[7], -m[6], m[8]}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) f[i][j] = r[i][j] * VEHICLE_ONE;
}

void VehicleMat3FromFrame(Mat3* M, const float f[3][3]) {
    float* m = M->m;
    m[0] = f[1][1];
    m[1] = -f[1][0];
    m[2] = -f[1][2];
    m[3] = -f[0][1];
    m[4] = f[0][0];
    m[5] = f[0][2];
    m[6] = -f[2][1];
    m[7] = f[2][0];
    m[8] = f[2][2];
    for (int i = 0; i < 9; i++) m[i] /= VEHICLE_ONE;
}

// A first-order turn: two rows each take a share of the other, then all rows are brought back to
// length 16384. With a = 0.1 on axis 2, a forward row (16384, 0, 0) becomes (16384, 1638, 0) and
// then about (16303, 1630, 0), a turn of 5.7 degrees.
void VehicleRotateAxis(int axis, double a) {
    float (&f)[3][3] = g_vehicle.frame;
    double T[3][3];
    // Both updates need the rows from before the turn; reading f directly would feed the first
    // result into the second.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) T[i][j] = static_cast<double>(SatTrunc(f[i][j]));
    const int r1 = axis == 0 ? 1 : axis == 1 ? 2 : 0;  // gains a x T[r2]
    const int r2 = axis == 0 ? 2 : axis == 1 ? 0 : 1;  // loses a x T[r1]
    if (axis < 0 || axis > 2) return;
    for (int j = 0; j < 3; j++) {
        f[r1][j] = static_cast<float>(f[r1][j] + a * T[r2][j]);
        f[r2][j] = static_cast<float>(f[r2][j] - a * T[r1][j]);
    }
    for (auto& row : f) {
        // The factor is 1/16384. A zero row is left alone, as it has no direction to restore.
        const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]) * 6.103515625e-5f;
        if (len > 0.0f)
            for (float& c : row) c /= len;
    }
}

void VehicleReset() {
    g_vehicle.heading[0] = 1.0f;
    g_vehicle.heading[1] = 0.0f;
    g_vehicle.heading[2] = 0.0f;
    g_vehicle.speed = 0.0f;
    g_vehicle.gear = 0;
}

// Pace is a fifth of the speed. A walk starts at 1 and creeps towards 3, so the speed runs from 5
// towards 15; the walking flag tells a start from a walk under way. The opposite stick gives a
// fixed pace of -0.3, a speed of -1.5.
void VehicleDriveWalk() {
    VehicleState& s = g_vehicle;
    const float dt = g_frameDt;
    s.pace = s.speed * 0.2f;
    if (Below(s.controls[3])) {
        if (!s.walking) s.pace = 1.0f;
        s.pace += (3.0f - s.pace) * dt * 0.2f;
        s.walking = 1;
    } else {
        s.pace = 0.0f;
        s.walking = 0;
    }
    if (Above(s.controls[3])) s.pace = -0.3f;
    if (Below(s.controls[4]) || Above(s.controls[4])) VehicleRotateAxis(2, -0.1 * s.controls[4]);
    s.speed = 5.0f * s.pace;
    for (int j = 0; j < 3; j++) s.position[j] += s.frame[0][j] * dt * s.speed / VEHICLE_UNITS;
}

void VehicleTorqueLookup() {
    const double x = g_vehicle.engineRpm * 0.002;
    // Capped before the cast, since a huge value would not fit an int. At 5250 rpm x is 10.5, so
    // rows 10 and 11 give (12.5 + 12.7) / 2 = 12.6.
    int i = x > 0.0 ? static_cast<int>(x < 1e6 ? x : 1e6) : 0;
    // 13000 rpm is the table's last row: interpolate within the last interval.
    if (i > VEHICLE_TORQUE_ROWS - 2) i = VEHICLE_TORQUE_ROWS - 2;
    double f = x - i;
    if (f < 0.0) f = 0.0;
    if (f > 1.0) f = 1.0;
    g_vehicle.torque = (1.0 - f) * kVehicleTorque[i] + f * kVehicleTorque[i + 1];
}

// The order matters: gear and pedal come first, then rpm and torque, then forces and the new
// speed. The automatic shift comes last and acts from the next frame on.
void VehicleEngineUpdate() {
    VehicleState& s = g_vehicle;
    const double dt = g_frameDt;
    const float c1 = s.controls[1], c3 = s.controls[3];
    if (Above(c1) && s.gear > -1) s.gear -= 1;
    if (Below(c1) && s.gear < 5) s.gear += 1;
    // The pedal is above 0 for driving and below 0 for braking. Pushing the other way drops the
    // old value at once and starts from 0. The limit is tested before the step, so the pedal may
    // pass 1 by up to one step.
    if (Above(c3) && s.pedal > -1.0)
        s.pedal = s.pedal > 0.0 ? -2.0 * dt : s.pedal - 2.0 * dt;
    else if (Below(c3) && s.pedal < 1.0)
        s.pedal = s.pedal < 0.0 ? 2.0 * dt : s.pedal + 2.0 * dt;
    // 0.04 is the dead zone of 0.2 squared; a released stick lets the pedal fade to 0.
    if (c3 * c3 < 0.04f) s.pedal -= 4.0 * dt * s.pedal;

    // Without a gear the engine revs with the pedal alone, between idle and the limit, and drives
    // nothing.
    if (s.gear < 0) {
        double rpm = s.pedal * 20000.0 + VEHICLE_RPM_IDLE;
        s.engineRpm = rpm < VEHICLE_RPM_IDLE ? VEHICLE_RPM_IDLE : rpm > VEHICLE_RPM_LIMIT ? VEHICLE_RPM_LIMIT : rpm;
        s.torque = 0.0;
    } else {
        const double ratio = kVehicleGearRatio[s.gear];
        s.wheelRpm = s.speed / VEHICLE_CIRC * VEHICLE_FINAL_DRIVE * ratio * 60.0;
        if (s.wheelRpm > VEHICLE_RPM_LIMIT) {
            s.wheelRpm = VEHICLE_RPM_LIMIT;
            s.speed = static_cast<float>(LimitSpeed(s.gear));
        } else {
            s.engineRpm = s.wheelRpm < VEHICLE_RPM_IDLE ? VEHICLE_RPM_IDLE : s.wheelRpm;
            VehicleTorqueLookup();
            // Engine braking: above the rpm the pedal asks for, the torque turns negative by 15
            // per 11,000 rpm, so 1100 rpm too many give -1.5.
            const double target = VEHICLE_RPM_IDLE + 11000.0 * s.pedal;
            if (s.engineRpm > target) s.torque = (s.engineRpm - target) * -0.0013636363636363635;
        }
    }
    // The mass cancels out later, so a full brake slows by 15 a second per second.
    if (s.pedal < 0.0) {
        s.brakeForce = VEHICLE_MASS * s.pedal * 15.0;
        s.driveForce = 0.0;
    } else {
        s.brakeForce = 0.0;
        s.driveForce = s.gear >= 0 ? 2.0 * 3.1415 * s.torque * kVehicleGearRatio[s.gear] * VEHICLE_FINAL_DRIVE /
                                         VEHICLE_CIRC
                                   : 0.0;
    }
    s.airDrag = static_cast<double>(s.speed) * s.speed * VEHICLE_AIR_DRAG;
    double speed = s.speed + (s.driveForce + s.brakeForce - s.airDrag) * dt / VEHICLE_MASS;
    // Brake and drag can stop the car but not push it backwards.
    if (speed < 0.0) speed = 0.0;
    s.speed = static_cast<float>(speed);
    if (s.gear >= 0 && s.speed / VEHICLE_CIRC * VEHICLE_FINAL_DRIVE * kVehicleGearRatio[s.gear] * 60.0 >
                           VEHICLE_RPM_LIMIT)
        s.speed = static_cast<float>(LimitSpeed(s.gear));
    // Shifting from gear 0 to 1 at 12,250 rpm lands at 0.8 of that, 9800, well above the 7250 that
    // shifts down. The timer leaves half a second between automatic shifts.
    if (s.engineRpm > 12250.0 && s.gear < 5 && s.shiftTimer <= 0.0) {
        s.gear += 1;
        s.shiftTimer = 0.5;
    }
    if (s.engineRpm < 7250.0 && s.gear > 0 && s.shiftTimer <= 0.0) {
        s.gear -= 1;
        s.shiftTimer = 0.5;
    }
    if (s.shiftTimer > 0.0) s.shiftTimer -= dt;
}

// Steer is the sideways pull as a share of gravity, held near -1..1. It grows with the square root
// of the speed and is zeroed at speed 1 or below, so a standing car does not turn.
void VehicleDriveCar() {
    VehicleState& s = g_vehicle;
    const float dt = g_frameDt;
    VehicleEngineUpdate();
    if (s.speed <= 1.0f) {
        s.steer = 0.0f;
        s.turnRadius = 0.0f;
    } else {
        const float c = s.controls[4];
        if (Below(c)) {
            if (s.steer <= -1.0f) {
                s.steer = -1.0f;
            } else {
                // While the wheel is still on the other side, this extra step brings it back
                // faster.
                if (s.steer > 2.0f * dt) s.steer += 2.0f * dt * c;
                s.steer -= std::sqrt(s.speed) * dt * 0.125f;
            }
        } else if (Above(c)) {
            if (s.steer >= 1.0f) {
                s.steer = 1.0f;
            } else {
                if (s.steer < -2.0f * dt) s.steer += 2.0f * dt * c;
                s.steer += std::sqrt(s.speed) * dt * 0.125f;
            }
        } else {
            s.steer -= 2.0f * dt * s.steer;
        }
        if (s.steer != 0.0f) {
            // The radius is speed squared over 9.8 x steer: speed 20 with steer 0.5 gives about
            // 82. Below 3 it is held at 3 and steer is cut to match: speed 3 with steer 1 gives
            // 0.92, so the radius becomes 3 and steer 0.3.
            float r = s.speed * s.speed / s.steer * 0.1020408163265306f;
            if (r > 0.0f && r < 3.0f) {
                r = 3.0f;
                s.steer = s.speed * s.speed * 0.033333335f;
            } else if (r < 0.0f && r > -3.0f) {
                r = -3.0f;
                s.steer = s.speed * s.speed * -0.033333335f;
            }
            s.turnRadius = r;
        }
    }
    for (int j = 0; j < 3; j++) s.position[j] += s.heading[j] * dt * s.speed * VEHICLE_UNITS;
    // Rebuilding a level frame each time keeps the lean added below from piling up over frames.
    LevelFrame(s.heading[0], s.heading[1]);
    if (s.steer * s.steer > 0.0f && s.speed > 0.0f) VehicleRotateAxis(2, -10.0 * s.steer / s.speed * dt);
    VehicleRotateAxis(0, s.steer);
}

// u, v and w are the speeds along the frame's forward, side and up rows. Pitch and roll inputs
// fade while the stick feeds them, so a stick held at 1 settles near 0.5, an angle of attack of
// 1.5 degrees.
void VehicleDriveFly() {
    VehicleState& s = g_vehicle;
    float (&f)[3][3] = s.frame;
    const float dt = g_frameDt;
    float d = 1.0f - 2.0f * dt;
    // A frame longer than half a second would otherwise flip the sign of the inputs.
    if (d < 0.0f) d = 0.0f;
    s.rollInput *= d;
    s.pitchInput *= d;
    if (Below(s.controls[3]) || Above(s.controls[3])) s.pitchInput += dt * s.controls[3];
    if (Below(s.controls[4]) || Above(s.controls[4])) s.rollInput += dt * s.controls[4];
    const float P = 30.0f * s.rollInput;
    const float alpha = 3.0f * s.pitchInput;
    s.u = s.speed;
    s.v = 0.0f;
    s.w = 0.0f;
    float g = 9.8f;
    if (Below(s.controls[1]) || Above(s.controls[1])) s.throttle += s.controls[1] * dt * 0.2f;
    s.throttle = s.throttle < 0.0f ? 0.0f : s.throttle > 1.0f ? 1.0f : s.throttle;
    const float ar = kPi * alpha / 180.0f;
    // Below 15 degrees 0.2 x alpha is taken as radians: 5 degrees give 1.5 x sin(1) = 1.26. Beyond
    // that the lift falls to sin of twice the angle, 0.64 at 20 degrees.
    const float CL = std::fabs(alpha) < 15.0f ? 1.5f * std::sin(0.2f * alpha) : std::sin(2.0f * ar);
    const float q = s.u * s.u;
    const float lift = CL * 20.0f * q * 0.6f;
    const float sa = std::sin(ar);
    const float CD = 2.0f * sa * sa + 0.01f + CL * CL * 0.01111111f;
    // Thrust weakens with speed; the added 5 keeps the division finite at a standstill, where full
    // throttle gives 10,000.
    float drag = (CD * 20.0f * 0.6f + 0.009f) * q - s.throttle * 50000.0f / (std::sqrt(q) + 5.0f);
    const bool ground = s.position[2] <= 16.0f;
    if (ground) {
        s.position[2] = 16.0f;
        g = 0.0f;
        drag += 500.0f * 0.5f;
    }
    s.w += lift * dt / 500.0f;
    s.u -= drag * dt / 500.0f;
    s.u -= (f[0][2] / VEHICLE_ONE) * dt * g;
    s.v -= (f[1][2] / VEHICLE_ONE) * dt * g;
    s.w -= (f[2][2] / VEHICLE_ONE) * dt * g;
    if (ground) {
        // Gravity was switched off on the ground, so the weight is taken from the lift here. The
        // aircraft rises only when the lift outweighs it.
        if (s.w > 0.0f) s.w -= dt * (f[2][2] / VEHICLE_ONE) * 9.8f;
        if (s.w < 0.0f) s.w = 0.0f;
        if (s.u < 0.0f) s.u = 0.0f;
        s.v = 0.0f;
    }
    if (s.u != 0.0f) {
        // Turns the nose towards the actual path, sideways by v / u and up by w / u. The last turn
        // adds the roll input and pulls the wings level. A zero u is skipped because of the
        // divisions.
        VehicleRotateAxis(2, s.v / s.u);
        VehicleRotateAxis(1, -s.w / s.u);
        VehicleRotateAxis(0, P * dt * 0.1f - f[1][2] * dt / 32768.0f);
    }
    s.speed = std::sqrt(s.w * s.w + s.v * s.v + s.u * s.u);
    for (int j = 0; j < 3; j++) s.position[j] += s.speed * f[0][j] * dt / VEHICLE_UNITS;
    // On touching down the frame is levelled but keeps its heading; a nose pointing straight up
    // has none and gets the x axis.
    if (s.position[2] <= 16.0f && f[2][2] * s.w + f[1][2] * s.v + f[0][2] * s.u <= 0.0f) {
        f[2][0] = f[2][1] = 0.0f;
        f[2][2] = VEHICLE_ONE;
        f[0][2] = f[1][2] = 0.0f;
        const float L = std::sqrt(f[0][0] * f[0][0] + f[0][1] * f[0][1]);
        if (L > 0.0f) {
            f[0][0] = f[0][0] / L * VEHICLE_ONE;
            f[0][1] = f[0][1] / L * VEHICLE_ONE;
            f[1][0] = -f[0][1];
            f[1][1] = f[0][0];
        } else {
            f[0][0] = VEHICLE_ONE;
            f[0][1] = 0.0f;
            f[1][0] = 0.0f;
            f[1][1] = VEHICLE_ONE;
        }
    }
}

void VehicleUpdate(float position[3], RotVec* rotation, const float dv[3], float velocity[3], int mode,
                   const float controls[6]) {
    VehicleState& s = g_vehicle;
    memcpy(s.controls, controls, sizeof s.controls);
    Mat3 M = g_mat3Identity;
    if (mode < 3) {
        Mat3FromRotVec(&M, *rotation);
        VehicleFrameFromMat3(s.frame, M);
        s.position[0] = position[1] * VEHICLE_UNITS;
        s.position[1] = -position[0] * VEHICLE_UNITS;
        s.position[2] = position[2] * VEHICLE_UNITS;
        // Only the length of the velocity is used; its direction comes from the rotation.
        s.speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    }
    mode = mode < 0 ? 0 : mode > 3 ? 3 : mode;
    // A mode change levels the frame along the old forward direction. Walking and driving start at
    // speed 0, while flying keeps the speed and starts with the throttle closed.
    if (mode != s.mode) {
        if (mode < 3) {
            float hx = M.m[4], hy = -M.m[3];
            const float L = std::sqrt(hx * hx + hy * hy);
            if (L > 0.0f) {
                hx /= L;
                hy /= L;
            } else {
                hx = 1.0f;
                hy = 0.0f;
            }
            s.heading[0] = hx;
            s.heading[1] = hy;
            s.heading[2] = 0.0f;
            LevelFrame(hx, hy);
        }
        if (mode == VEHICLE_WALK) s.speed = 0.0f;
        if (mode == VEHICLE_CAR) VehicleReset();
        if (mode == VEHICLE_FLY) s.throttle = 0.0f;
        s.mode = mode;
    }
    switch (mode) {
        case VEHICLE_WALK: VehicleDriveWalk(); break;
        case VEHICLE_CAR:
            s.heading[0] = M.m[4];
            s.heading[1] = -M.m[3];
            s.heading[2] = 0.0f;
            VehicleDriveCar();
            break;
        case VEHICLE_FLY: VehicleDriveFly(); break;
        default:
            // The only mode that uses dv. The velocity is updated first, so the position moves
            // with the new one.
            for (int j = 0; j < 3; j++) {
                velocity[j] += dv[j];
                position[j] += velocity[j] * g_frameDt;
            }
            return;
    }
    Mat3 W;
    VehicleMat3FromFrame(&W, s.frame);
    RotVecFromMat3(rotation, W);
    for (int j = 0; j < 3; j++) velocity[j] = s.speed * W.m[j];
    position[0] = -s.position[1] / VEHICLE_UNITS;
    position[1] = s.position[0] / VEHICLE_UNITS;
    position[2] = s.position[2] / VEHICLE_UNITS;
}

// Drag Co/Li/Sq, Mass(exp100), Ext.Force, vehicleSel., Controlls, reset; OUT0 the velocity
// of each element.
int PipeCaseMozgas(PipeInstance* p) {
    PipeOutput out(p);
    if (out.Dims() != 6) return TRUE;
    const ParamRecord* drag = PipeUpdate(p, 0);
    // Adding 0.5 before truncating rounds to the nearest mode: 1.6 becomes 2.
    const int mode = SatTrunc(PipeUpdate(p, 3)->current[0] + 0.5f);
    float controls[6];
    memcpy(controls, PipeUpdate(p, 4)->current, sizeof controls);
    const int reset = SatTrunc(PipeUpdate(p, 5)->current[0] + 0.5f);
    const float Dc = drag->current[0], Dl = drag->current[1], Dq = drag->current[2];
    ParamRecord* o0 = p->outputs[0];
    if (!o0) return TRUE;
    for (int e = 0; e < out.Count(); e++) {
        g_paramElement = e;
        float* vel = nullptr;
        // With several velocities each element has its own slot in the array; otherwise only
        // element 0 has one, and elements without a slot are skipped.
        if (o0->count > 1 && o0->data) {
            if (e < o0->count) vel = static_cast<float*>(o0->data) + static_cast<size_t>(e) * (o0->dims < 1 ? 1 : o0->dims);
        } else if (e == 0) {
            vel = o0->current;
        }
        if (!vel) continue;
        const float sp = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
        // Multiplied by the velocity, this gives a constant, a linear and a quadratic drag. With
        // 0, 0.1 and 0.01 at speed 10 it is -0.2. At rest it is 0, which avoids dividing by zero.
        const float k = sp > 0.0f ? -Dc / sp - Dl - Dq * sp : 0.0f;
        const float mass = PipeUpdate(p, 1)->current[0];
        const float* ext = PipeUpdate(p, 2)->current;
        // This is 100 to the power of mass: 0 divides by 1, 0.5 by 10, and -0.5 multiplies by 10.
        const float div = std::exp(2.0f * 2.302585f * mass);
        float dv[3];
        for (int j = 0; j < 3; j++) dv[j] = (ext[j] + k * vel[j]) * g_frameDt / div;
        float* o = out.At(e);
        RotVec r{o[3], o[4], o[5]};
        VehicleUpdate(o, &r, dv, vel, mode, controls);
        o[3] = r.x;
        o[4] = r.y;
        o[5] = r.z;
        // Comes after the step, so the zeros win over its result. Gear, pedal and throttle in
        // g_vehicle are not reset here.
        if (reset != 0)
            for (int j = 0; j < 3; j++) vel[j] = o[j] = o[3 + j] = 0.0f;
    }
    return TRUE;
}
