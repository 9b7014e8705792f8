// Recordings of the "~ACTION" pipe built in code (the generated shows, the demonstrations), in
// the bytes the recorder writes and the show files carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipes/action.h"

class ActionRecordingWriter {
public:
    // A drag of the crossfader to `value` at `time` seconds.
    void Crossfader(float time, float value);
    // A load of the line file `path` into `line` at `time` seconds.
    void LineLoad(float time, uint32_t line, const std::string& path);
    // The recording in a heap block of the recorder's allocation steps, ready for a pipe's
    // recording word; null when memory runs out.
    uint8_t* Finish(float duration);

private:
    void U32(uint32_t v);
    void F32(float v);
    std::vector<uint8_t> b_ = std::vector<uint8_t>(ACTION_HEADER, 0);
};
