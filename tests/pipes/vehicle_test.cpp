// The camera vehicle: car engine and gearbox, steering, walking and flight limits, and the
// free body through the "Mozgas" pipe.
#include <cmath>

#include "pipes/vehicle.h"
#include "pipes_fixture.h"

namespace {

constexpr int MOZGAS = 19;

class VehicleTest : public PipesTest {
protected:
    void SetUp() override {
        PipesTest::SetUp();
        VehicleStateClear();
    }
    // One step of a model from a pose at the origin moving at `speed` along world +x.
    void Step(int mode, float c1, float c3, float c4) {
        const float controls[6] = {0, c1, 0, c3, c4, 0};
        const float dv[3] = {0, 0, 0};
        VehicleUpdate(pos, &rot, dv, vel, mode, controls);
    }
    float pos[3] = {0, 0, 0};
    RotVec rot{0, 0, 0};
    float vel[3] = {0, 0, 0};
};

TEST_F(VehicleTest, TorqueTableInterpolatesAndEndsAt13000) {
    struct Row {
        double rpm, torque;
    } rows[] = {{0, 5}, {750, 5}, {4250, 10.25}, {10000, 25.3}, {12750, 3.5}, {13000, 0}, {20000, 0}, {-5, 5}};
    for (const Row& r : rows) {
        g_vehicle.engineRpm = r.rpm;
        VehicleTorqueLookup();
        EXPECT_NEAR(g_vehicle.torque, r.torque, 1e-9) << r.rpm;
    }
}

TEST_F(VehicleTest, CarTopSpeedInGearFive) {
    const double top = 13000.0 * VEHICLE_CIRC / (60.0 * 14.0 * 0.92);
    EXPECT_NEAR(top, 35.4069, 1e-4);
    // Held full pedal from rest: the gearbox climbs and the speed never passes the limit.
    float best = 0;
    for (int i = 0; i < 4000; i++) {
        Step(VEHICLE_CAR, 0, -1, 0);
        best = std::fmax(best, g_vehicle.speed);
        ASSERT_LE(g_vehicle.speed, top + 1e-3);
    }
    EXPECT_EQ(g_vehicle.gear, 5);
    EXPECT_GT(best, 25.0f);
    // Pushed beyond it in gear 5, one engine step pins the wheels at 13000 rpm.
    g_vehicle.gear = 5;
    g_vehicle.speed = 60.0f;
    VehicleEngineUpdate();
    EXPECT_LE(g_vehicle.speed, top + 1e-4);
    EXPECT_GT(g_vehicle.speed, top - 1.0);
    EXPECT_EQ(g_vehicle.wheelRpm, 13000.0);
}

TEST_F(VehicleTest, CarSteersOnlyAboveSpeedOneWithRadiusAtLeastThree) {
    Step(VEHICLE_CAR, 0, 0, 0);  // the first update is a change of mode
    g_vehicle.gear = -1;
    vel[0] = 0.5f;
    Step(VEHICLE_CAR, 0, 0, 1);
    EXPECT_EQ(g_vehicle.steer, 0.0f);
    for (int i = 0; i < 50; i++) {
        vel[0] = 2.0f, vel[1] = vel[2] = 0;
        Step(VEHICLE_CAR, 0, 0, 1);
        EXPECT_TRUE(g_vehicle.turnRadius == 0.0f || std::fabs(g_vehicle.turnRadius) >= 3.0f) << i;
    }
    EXPECT_FLOAT_EQ(std::fabs(g_vehicle.turnRadius), 3.0f);
}

TEST_F(VehicleTest, WalkingPaceForwardAndBack) {
    Step(VEHICLE_WALK, 0, -1, 0);
    EXPECT_NEAR(g_vehicle.speed, 5.0f * (1.0f + 2.0f * 0.04f * 0.2f), 1e-5f) << "the first step starts at pace 1";
    for (int i = 0; i < 3000; i++) Step(VEHICLE_WALK, 0, -1, 0);
    EXPECT_NEAR(g_vehicle.speed, 15.0f, 0.01f);
    EXPECT_NEAR(std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]), 15.0f, 0.01f);
    Step(VEHICLE_WALK, 0, 1, 0);
    EXPECT_FLOAT_EQ(g_vehicle.speed, -1.5f);
    // The dead zone: exactly 0.2 counts as centred.
    Step(VEHICLE_WALK, 0, -0.2f, 0);
    EXPECT_EQ(g_vehicle.speed, 0.0f);
}

TEST_F(VehicleTest, FlightIsHeldAtGroundWithoutSideways) {
    pos[2] = -3.0f;
    for (int i = 0; i < 20; i++) {
        Step(VEHICLE_FLY, 1, 0, 1);
        EXPECT_GE(pos[2], 0.125f - 1e-6f) << i;
        EXPECT_EQ(g_vehicle.v, 0.0f);
    }
    EXPECT_GT(g_vehicle.throttle, 0.0f);
}

TEST_F(VehicleTest, FrameConversionRoundTrips) {
    Mat3 m, back;
    Mat3FromRotVec(&m, RotVec{0.1f, -0.2f, 0.05f});
    float f[3][3];
    VehicleFrameFromMat3(f, m);
    VehicleMat3FromFrame(&back, f);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(back.m[i], m.m[i], 1e-6f);
}

TEST_F(VehicleTest, MozgasFreeBodyAndReset) {
    const int p = Make(MOZGAS, 6);
    Set(p, 3, 3.0f);                 // free body
    SetVec(p, 2, {1, 0, 0});         // force
    Set(p, 1, 0.0f);                 // mass 100^0
    Set(p, 0, 0.0f);                 // no drag
    Set(p, 5, 0.0f);
    Eval(p);
    EXPECT_NEAR(P(p).outputs[0]->current[0], 0.04f, 1e-6f);
    EXPECT_NEAR(Out(p, 0, 0), 0.04f * 0.04f, 1e-7f);
    Set(p, 5, 1.0f);
    Eval(p);
    for (int d = 0; d < 6; d++) EXPECT_EQ(Out(p, 0, d), 0.0f);
    EXPECT_EQ(P(p).outputs[0]->current[0], 0.0f);
}

}  // namespace
