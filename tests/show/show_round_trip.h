// Show records written into memory and read back, as a show file carries them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect_store.h"
#include "engine/engine_alloc.h"
#include "engine/effect_types.h"
#include "engine/param.h"
#include "show/show_header.h"

using Bytes = std::vector<uint8_t>;

// The bytes that `write` puts into the show stream (which it must report done).
template <typename Write>
Bytes SaveRecords(Write write) {
    g_showOut.Clear();
    EXPECT_TRUE(write());
    Bytes b = g_showOut.Bytes();
    g_showOut.Clear();
    return b;
}

// Opens `b` as the show being read, with no links from an earlier read.
inline void OpenRecords(const Bytes& b) {
    ShowFileResetLinks();
    g_showIn.OpenBytes(b.data(), b.size());
}

// Reads `b` through `read` and closes it.
template <typename Read>
BOOL LoadRecords(const Bytes& b, Read read) {
    OpenRecords(b);
    const BOOL ok = read();
    g_showIn.Close();
    return ok;
}

// Gives `e` two versions of its values: value i of version k is (k * 100 + i) / scale, and the
// second version's third position is 3.5.
inline void AttachTwoVersions(EffectInstance& e, const EffectType& t, float scale) {
    auto* v = static_cast<VersionBlock*>(EngineAlloc(sizeof(VersionBlock)));
    std::memset(v, 0, sizeof *v);
    FileVersionHeadInit(&v->head);
    v->head.count = 2;
    v->positions[1][2] = 3.5f;
    for (int k = 0; k < 2; ++k) {
        const size_t n = t.valueCount > 0 ? t.valueCount : 1;
        v->arrays[k] = static_cast<float*>(EngineAlloc(n * sizeof(float)));
        for (size_t i = 0; i < n; ++i) v->arrays[k][i] = float(k * 100 + i) / scale;
    }
    e.versions = v;
}
