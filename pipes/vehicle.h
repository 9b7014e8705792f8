// The camera vehicle behind "Mozgas": walking, a car with engine and gearbox, flight and a
// free body. One state for the whole program, shared by every "Mozgas" pipe and element;
// deterministic for a fixed frame step. Frame thread only.
#pragma once

#include <cstdint>

#include "runtime/math.h"

constexpr float VEHICLE_ONE = 16384.0f;   // 1.0 in the fixed-point frame
constexpr float VEHICLE_UNITS = 128.0f;   // internal units per world unit
constexpr float VEHICLE_CIRC = 3.1415f * 0.67f;
constexpr double VEHICLE_FINAL_DRIVE = 14.0;
constexpr double VEHICLE_MASS = 148.5;
constexpr double VEHICLE_AIR_DRAG = 0.33132109465199316;
constexpr double VEHICLE_RPM_IDLE = 2000.0, VEHICLE_RPM_LIMIT = 13000.0;
constexpr int VEHICLE_TORQUE_ROWS = 27;  // 0, 500, .. 13000 rpm
extern const double kVehicleGearRatio[6];
extern const double kVehicleTorque[VEHICLE_TORQUE_ROWS];

enum VehicleMode { VEHICLE_WALK = 0, VEHICLE_CAR = 1, VEHICLE_FLY = 2, VEHICLE_FREE = 3 };

struct VehicleState {
    int32_t mode;       // the model run last, -1 at load
    float frame[3][3];  // rows forward, side, up, 16384 = 1
    float position[3];  // internal units
    float speed;
    float heading[3];
    int32_t gear;  // -1 neutral .. 5
    double pedal;
    double engineRpm, wheelRpm, torque;
    double driveForce, brakeForce, airDrag;
    double shiftTimer;
    float steer, turnRadius;
    float rollInput, pitchInput, throttle;
    float u, v, w;
    float pace;
    int32_t walking;
    float controls[6];
};
extern VehicleState g_vehicle;

// The state as at load (mode -1, everything else 0).
void VehicleStateClear();
void VehicleUpdate(float position[3], RotVec* rotation, const float dv[3], float velocity[3], int mode,
                   const float controls[6]);
void VehicleRotateAxis(int axis, double angle);
void VehicleReset();
void VehicleDriveWalk();
void VehicleDriveCar();
void VehicleDriveFly();
void VehicleEngineUpdate();
void VehicleTorqueLookup();

// The internal frame of a world rotation matrix, and back.
void VehicleFrameFromMat3(float frame[3][3], const Mat3& m);
void VehicleMat3FromFrame(Mat3* m, const float frame[3][3]);

int PipeCaseMozgas(struct PipeInstance* p);
