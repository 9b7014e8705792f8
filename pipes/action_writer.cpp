/*
 * Recordings are assembled in a byte vector that begins with room for the header. Each event call
 * appends its time, kind word, reference and payload in call order, without sorting by time.
 * Finish then fills in the header and copies everything into a zeroed heap block.
 */
#include "pipes/action_writer.h"

#include <cstring>

#include "runtime/files.h"

void ActionRecordingWriter::U32(uint32_t v) {
    const size_t n = b_.size();
    b_.resize(n + 4);
    memcpy(b_.data() + n, &v, 4);
}

void ActionRecordingWriter::F32(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    U32(u);
}

void ActionRecordingWriter::Crossfader(float time, float value) {
    F32(time);
    U32(1 | ACTION_DRAG_BIT);
    U32(0);  // the crossfader's reference
    F32(value);
}

void ActionRecordingWriter::LineLoad(float time, uint32_t line, const std::string& path) {
    F32(time);
    U32(5);
    U32(line);
    // The length counts the closing NUL: a 5-character path is stored as 6, followed by 6 bytes.
    U32(static_cast<uint32_t>(path.size() + 1));
    for (char c : path) b_.push_back(static_cast<uint8_t>(c));
    b_.push_back(0);
}

uint8_t* ActionRecordingWriter::Finish(float duration) {
    const uint32_t total = static_cast<uint32_t>(b_.size()), cursor = ACTION_HEADER;
    memcpy(b_.data(), &total, 4);
    memcpy(b_.data() + 4, &duration, 4);
    memcpy(b_.data() + 8, &cursor, 4);
    // Rounds up to a multiple of ACTION_GROW that is larger than total: 100 bytes take 2048, and
    // exactly 2048 take 4096.
    const size_t capacity = (total / ACTION_GROW + 1) * ACTION_GROW;
    auto* buf = static_cast<uint8_t*>(MemAlloc(capacity));
    if (!buf) return nullptr;
    memset(buf, 0, capacity);
    memcpy(buf, b_.data(), total);
    return buf;
}
