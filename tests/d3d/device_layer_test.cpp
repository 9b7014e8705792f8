// The device layer's cached setters, the render-state blocks and the quad geometry, on a
// recording device that wraps the software one.
#include <vector>

#include "device/d3d_device.h"
#include "device/quad_draw.h"
#include "device/state_blocks.h"
#include "runtime/errors.h"
#include "tests/d3d/soft_device_fixture.h"

namespace {

// One intercepted setter call. For a render state, stage is false and stageNo is 0. For a texture
// stage state, stage is true and state holds the D3DTSS type. The two kinds number their states
// separately, so a check on state alone can confuse them.
struct Call {
    bool stage;
    DWORD stageNo, state, value;
};

// Records SetRenderState / SetTextureStageState and can fail them.
class RecordingDevice final : public IDirect3DDevice7 {
public:
    explicit RecordingDevice(IDirect3DDevice7* inner) : inner_(inner) {}
    std::vector<Call> calls;
    // Affects only the two recorded setters. Every other method still forwards to the inner device
    // and returns its result.
    bool fail = false;

    // The reference count is a constant, so releasing the recorder never destroys it; the fixture
    // owns it as a plain member.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetCaps(D3DDEVICEDESC7* d) override { return inner_->GetCaps(d); }
    HRESULT EnumTextureFormats(D3DEnumPixelFormatsCallback cb, void* c) override { return inner_->EnumTextureFormats(cb, c); }
    HRESULT BeginScene() override { return inner_->BeginScene(); }
    HRESULT EndScene() override { return inner_->EndScene(); }
    HRESULT SetRenderTarget(SurfaceMemory* t, DWORD f) override { return inner_->SetRenderTarget(t, f); }
    HRESULT GetRenderTarget(SurfaceMemory** t) override { return inner_->GetRenderTarget(t); }
    HRESULT SetViewport(const D3DVIEWPORT7* v) override { return inner_->SetViewport(v); }
    HRESULT GetViewport(D3DVIEWPORT7* v) override { return inner_->GetViewport(v); }
    HRESULT Clear(DWORD n, const D3DRECT* r, DWORD f, DWORD c, float z, DWORD s) override {
        return inner_->Clear(n, r, f, c, z, s);
    }
    HRESULT SetRenderState(DWORD state, DWORD value) override {
        // Recorded before fail is looked at, so a refused call still counts in calls although the
        // inner device never sees it.
        calls.push_back({false, 0, state, value});
        return fail ? D3DERR_INVALIDPARAMS : inner_->SetRenderState(state, value);
    }
    HRESULT GetRenderState(DWORD s, DWORD* v) override { return inner_->GetRenderState(s, v); }
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) override {
        calls.push_back({true, stage, type, value});
        return fail ? D3DERR_INVALIDPARAMS : inner_->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD s, DWORD t, DWORD* v) override { return inner_->GetTextureStageState(s, t, v); }
    HRESULT SetTexture(DWORD s, SurfaceMemory* t) override { return inner_->SetTexture(s, t); }
    HRESULT GetTexture(DWORD s, SurfaceMemory** t) override { return inner_->GetTexture(s, t); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, DWORD f, const void* v, DWORD n, DWORD fl) override {
        return inner_->DrawPrimitive(t, f, v, n, fl);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, DWORD f, const void* v, DWORD n, const WORD* i, DWORD ni,
                                 DWORD fl) override {
        return inner_->DrawIndexedPrimitive(t, f, v, n, i, ni, fl);
    }

private:
    // Not owned: the wrapped device has to outlive the recorder.
    IDirect3DDevice7* inner_;
};

class DeviceLayer : public ::testing::Test {
protected:
    // The declaration order matters: the device is made on target's memory and the recorder wraps
    // that device, so construction runs downwards and destruction runs back up.
    TestSurface target{4, 4, PixelFormat::X8R8G8B8};
    DevicePtr soft = MakeDevice(&target.mem);
    RecordingDevice rec{soft.get()};
    IDirect3DDevice7* saved = nullptr;

    void SetUp() override {
        // Only the device pointer is swapped and restored. The layer's caches are globals that
        // SetUp does not reset, while the recorder starts each test with an empty list.
        saved = g_device;
        g_device = &rec;
    }
    void TearDown() override { g_device = saved; }
};

TEST_F(DeviceLayer, StateBlockRules) {
    ASSERT_TRUE(StateBlockDefaults());
    // Three set-up states and every applied word.
    EXPECT_EQ(rec.calls.size(), 3u + 32u);
    EXPECT_EQ(g_stateCurrent.words[4], 0x80808080u);
    for (int i = 0; i < STATE_BLOCK_WORDS; ++i) EXPECT_EQ(g_stateAux1.words[i], g_stateDefault.words[i]);

    // A working copy, changed one step at a time. After each successful apply the mirror equals b,
    // so the next apply differs only in the words changed since.
    RenderStateBlock b = g_stateDefault;
    rec.calls.clear();
    ASSERT_TRUE(StateBlockApply(&b));
    EXPECT_TRUE(rec.calls.empty()) << "applying the current block sends nothing";

    // The mirror must still take these words although the device gets no call for them.
    b.words[0] = 0x12345678, b.words[1] = 7, b.words[2] = 1;
    ASSERT_TRUE(StateBlockApply(&b));
    EXPECT_TRUE(rec.calls.empty()) << "words 0..2 are never sent";
    EXPECT_EQ(g_stateCurrent.words[0], 0x12345678u);

    // The value is cut to its low byte on the way out: 0x1FF & 0xFF = 0xFF.
    b.words[29] = 0x1FF;  // only ALPHAREF, low byte
    ASSERT_TRUE(StateBlockApply(&b));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].state, DWORD(D3DRENDERSTATE_ALPHAREF));
    EXPECT_EQ(rec.calls[0].value, 0xFFu);

    rec.calls.clear();
    b.words[28] = 1;  // only ALPHATESTENABLE
    ASSERT_TRUE(StateBlockApply(&b));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].state, DWORD(D3DRENDERSTATE_ALPHATESTENABLE));

    rec.calls.clear();
    b.words[20] = D3DTA_TFACTOR;  // a stage-1 word
    ASSERT_TRUE(StateBlockApply(&b));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_TRUE(rec.calls[0].stage);
    EXPECT_EQ(rec.calls[0].stageNo, 1u);
    EXPECT_EQ(rec.calls[0].state, DWORD(D3DTSS_COLORARG2));

    // Blending toggles the grid overhang.
    b.words[5] = 1;
    ASSERT_TRUE(StateBlockApply(&b));
    EXPECT_EQ(g_gridOverhang, 0.0f);
    b.words[5] = 0;
    ASSERT_TRUE(StateBlockApply(&b));
    EXPECT_EQ(g_gridOverhang, 3.5f);

    // A failing apply leaves the mirror, so the next apply sends the state again.
    b.words[6] = D3DBLEND_SRCALPHA;
    rec.fail = true;
    EXPECT_FALSE(StateBlockApply(&b));
    EXPECT_EQ(g_stateCurrent.words[6], DWORD(D3DBLEND_ONE));
    rec.fail = false;
    rec.calls.clear();
    ASSERT_TRUE(StateBlockApply(&b));
    EXPECT_EQ(rec.calls.size(), 1u);
    rec.fail = true;
    EXPECT_FALSE(StateBlockDefaults());
    rec.fail = false;
}

TEST_F(DeviceLayer, CachedSetters) {
    const int before = static_cast<int>(rec.calls.size());
    // The count of one needs the cache to hold something other than 9 beforehand.
    ASSERT_TRUE(D3DSetColorOp(1, 9));
    ASSERT_TRUE(D3DSetColorOp(1, 9));  // same value: no device call
    EXPECT_EQ(static_cast<int>(rec.calls.size()), before + 1);
    EXPECT_EQ(D3DGetColorOp(1), 9u);

    // A failing call keeps the cache, so the next call tries again.
    rec.fail = true;
    EXPECT_FALSE(D3DSetColorOp(1, 10));
    EXPECT_EQ(D3DGetColorOp(1), 9u);
    // The setter itself returns only false; the device's HRESULT is kept in g_d3dResult.
    EXPECT_EQ(g_d3dResult, D3DERR_INVALIDPARAMS);
    rec.fail = false;
    rec.calls.clear();
    ASSERT_TRUE(D3DSetColorOp(1, 10));
    EXPECT_EQ(rec.calls.size(), 1u);

    // ADDRESS (which 2) is sent when either cache differs, then both take the value.
    ASSERT_TRUE(D3DSetTexAddress(0, 3, 0));
    ASSERT_TRUE(D3DSetTexAddress(0, 4, 1));
    rec.calls.clear();
    ASSERT_TRUE(D3DSetTexAddress(0, 3, 2));
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].state, DWORD(D3DTSS_ADDRESS));
    EXPECT_EQ(D3DGetTexAddress(0, 0), 3u);
    EXPECT_EQ(D3DGetTexAddress(0, 1), 3u);
    EXPECT_EQ(D3DGetTexAddress(0, 2), 3u);
    ASSERT_TRUE(D3DSetTexAddress(0, 3, 2));
    EXPECT_EQ(rec.calls.size(), 1u);
    // The device is accepting calls again, so these two fail on their arguments: which 5 and stage
    // 2 are out of range.
    EXPECT_FALSE(D3DSetTexAddress(0, 3, 5));
    EXPECT_FALSE(D3DSetColorOp(2, 1));

    rec.calls.clear();
    ASSERT_TRUE(D3DSetTextureFactor(0x11223344));
    ASSERT_TRUE(D3DSetTextureFactor(0x11223344));
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(D3DGetTextureFactor(), 0x11223344u);
}

TEST_F(DeviceLayer, TargetAndClearWithoutATarget) {
    int savedId = g_targetId;
    // An id of -1 stands for no target. The old id is put back because the global outlives the
    // test, and EXPECT_FALSE lets the restore run even when the check fails.
    g_targetId = -1;
    EXPECT_FALSE(D3DClear(1, 0));
    g_targetId = savedId;
}

TEST(QuadGeometry, BandsAspectAndTexelShift) {
    struct Case {
        float w, h;
        bool back;
        float aspect, srcW, align;
        // Expected results. The bands fit r = h / (w * aspect) and m = (1 - r) / 2, giving v from
        // m to 1 - m. For 640 x 480 at 0.75, r = 480 / 480 = 1 and m = 0.
        float v0, v1, shift;
    } cases[] = {
        {256, 256, false, 1.0f, 256, 0, 0.0f, 1.0f, 0},          // same shape: v 0..1
        {512, 256, false, 1.0f, 256, 0, 0.25f, 0.75f, 0},        // r 0.5, m 0.25
        {640, 480, true, 0.75f, 256, 0, 0.0f, 1.0f, 0},          // aspect 0.75 on 640 x 480: the whole source
        {256, 256, false, 1.0f, 256, 0.5f, 0.0f, 1.0f, 0.5f / 256},
    };
    for (const Case& c : cases) {
        TlVertex v[4];
        TexQuadVertices(c.w, c.h, c.back, c.aspect, c.srcW, c.align, 0xFFFFFFFF, 0, v);
        // Vertices 0 and 3 are opposite corners, so checking these two covers both ends of the u
        // and v ranges.
        EXPECT_FLOAT_EQ(v[3].x, c.w);
        EXPECT_FLOAT_EQ(v[3].y, c.h);
        // The shift is align / srcW, here 0.5 / 256 = 0.001953125. It is added to u and v at both
        // ends, so the band moves without changing size.
        EXPECT_FLOAT_EQ(v[0].u, c.shift);
        EXPECT_FLOAT_EQ(v[3].u, 1 + c.shift);
        EXPECT_FLOAT_EQ(v[0].v, c.v0 + c.shift);
        EXPECT_FLOAT_EQ(v[3].v, c.v1 + c.shift);
        EXPECT_FLOAT_EQ(v[0].z, 0.8f);
        // The reciprocal of the depth: 1 / 0.8 = 1.25. The two constants have to change together.
        EXPECT_FLOAT_EQ(v[0].rhw, 1.25f);
    }
}

}  // namespace
