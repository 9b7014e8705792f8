// A device that records every call (kind, format, flags, counts, vertex bytes, states) for
// call-level checks, and can be told to fail draws.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d/d3d7.h"

// Stands in for the Direct3D device so that a test can read back what the renderer asked for.
// Setters, scene calls, clears and draws append a RecordedCall to calls in the order they arrive;
// the two state setters also keep the latest value in a map, from which their getters answer
// without recording anything. Draws copy their vertices and indices, so a record outlives the
// caller's buffers, and they return drawResult, which a test sets beforehand to make them fail.
struct RecordedCall {
    std::string kind;  // "draw", "drawIndexed", "state", "stage", "texture", "clear", "target", ...
    DWORD a = 0, b = 0, c = 0;  // type/state/stage, fvf/value/type, flags/value
    DWORD count = 0, indexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<WORD> indices;
    // The surface given to SetTexture or SetRenderTarget, kept for comparing identity. No
    // reference is taken on it, and it stays null for the other kinds.
    const void* pointer = nullptr;

    static RecordedCall Make(const char* kind, DWORD a = 0, DWORD b = 0, DWORD c = 0, DWORD count = 0, DWORD ni = 0) {
        RecordedCall r;
        r.kind = kind;
        r.a = a;
        r.b = b;
        r.c = c;
        r.count = count;
        r.indexCount = ni;
        return r;
    }
};

class RecordingDevice : public IDirect3DDevice7 {
public:
    std::vector<RecordedCall> calls;
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    HRESULT drawResult = D3D_OK;

    int Count(const std::string& kind) const {
        int n = 0;
        for (const RecordedCall& c : calls) n += c.kind == kind;
        return n;
    }
    // Searches from the newest call back and gives null if the kind never came. The pointer aims
    // into calls, so use it before another call is recorded.
    const RecordedCall* Last(const std::string& kind) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    ULONG AddRef() override { return 1; }
    // A constant count: the device belongs to the test that declares it, so releasing it never
    // deletes it.
    ULONG Release() override { return 1; }
    HRESULT GetCaps(D3DDEVICEDESC7*) override { return D3D_OK; }
    HRESULT EnumTextureFormats(D3DEnumPixelFormatsCallback, void*) override { return D3D_OK; }
    HRESULT BeginScene() override { return Push("begin"); }
    HRESULT EndScene() override { return Push("end"); }
    HRESULT SetRenderTarget(SurfaceMemory* t, DWORD) override {
        RecordedCall c = RecordedCall::Make("target");
        c.pointer = t;
        calls.push_back(c);
        return D3D_OK;
    }
    HRESULT GetRenderTarget(SurfaceMemory** t) override {
        *t = nullptr;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT7*) override { return Push("viewport"); }
    HRESULT GetViewport(D3DVIEWPORT7* v) override {
        *v = {};
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, DWORD colour, float, DWORD) override {
        RecordedCall c = RecordedCall::Make("clear", count, flags, colour);
        calls.push_back(c);
        return D3D_OK;
    }
    HRESULT SetRenderState(DWORD s, DWORD v) override {
        renderStates[s] = v;
        calls.push_back(RecordedCall::Make("state", s, v));
        return D3D_OK;
    }
    // A state that was never set reads as 0, because operator[] adds the missing entry;
    // renderStates therefore also grows by reads.
    HRESULT GetRenderState(DWORD s, DWORD* v) override {
        *v = renderStates[s];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD v) override {
        stageStates[{stage, type}] = v;
        calls.push_back(RecordedCall::Make("stage", stage, type, v));
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, DWORD type, DWORD* v) override {
        *v = stageStates[{stage, type}];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, SurfaceMemory* t) override {
        RecordedCall c = RecordedCall::Make("texture", stage);
        c.pointer = t;
        calls.push_back(c);
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD, SurfaceMemory** t) override {
        *t = nullptr;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* v, DWORD n, DWORD flags) override {
        RecordedCall c = RecordedCall::Make("draw", DWORD(type), fvf, flags, n);
        c.vertices.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n * Stride(fvf));
        calls.push_back(c);
        // The call is already in calls by now, so a draw told to fail is still counted.
        return drawResult;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, const void* v, DWORD n, const WORD* idx,
                                 DWORD ni, DWORD flags) override {
        RecordedCall c = RecordedCall::Make("drawIndexed", DWORD(type), fvf, flags, n, ni);
        c.vertices.assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n * Stride(fvf));
        c.indices.assign(idx, idx + ni);
        calls.push_back(c);
        return drawResult;
    }

    // Bytes per vertex: 24 for everything but texture coordinates, plus 8 for each coordinate set
    // counted in bits 8 to 11 of fvf. With two sets (0x200) a vertex takes 40 bytes, so a draw of
    // 3 copies 120. A format with another layout would need its own case here.
    static size_t Stride(DWORD fvf) { return 24 + 8 * ((fvf >> 8) & 0xF); }

    template <class V>
    V Vertex(const RecordedCall& c, int i) const {
        V v;
        // V must be as large as the stride of this call, or vertex i would start at the wrong
        // byte. Copying avoids a misaligned read.
        std::memcpy(&v, c.vertices.data() + i * sizeof(V), sizeof(V));
        return v;
    }

private:
    HRESULT Push(const char* kind) {
        calls.push_back(RecordedCall::Make(kind));
        return D3D_OK;
    }
};
