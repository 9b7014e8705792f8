// The numeric helpers the pipe cases share, and the view of a pipe's output.
// F2/F10 turn the discrete 0..6 exponent settings into factors (1 at the default 3),
// wrap01 keeps a phase in [0, 1], wrapsym a value in [-h, h], PipeRate turns a 0..1 slider
// into a rate per second (1 at 0.7). All in float, as the cases compute.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/param.h"
#include "engine/pipe_store.h"

constexpr float PIPE_LN2 = 0.693147180559945f;
constexpr float PIPE_LN10 = 2.302585092994046f;

// 2^(v - 3) and 10^(v - 3), as exp of the scaled exponent.
inline float PipeF2(float v) { return std::exp((v - 3.0f) * PIPE_LN2); }
inline float PipeF10(float v) { return std::exp((v - 3.0f) * PIPE_LN10); }
// F2(a) x F10(b), as exp of the summed exponents.
inline float PipeF2F10(float a, float b) { return std::exp((a - 3.0f) * PIPE_LN2 + (b - 3.0f) * PIPE_LN10); }

// 0.5 + remainder(x - 0.5, 1) (IEEE remainder, quotient rounded to even): in [0, 1], both
// ends reachable (wrap01(1) = 1, wrap01(2) = 0).
inline float PipeWrap01(float x) { return 0.5f + std::remainder(x - 0.5f, 1.0f); }
// remainder(x, 2h): in [-h, h].
inline float PipeWrapSym(float x, float h) { return std::remainder(x, 2.0f * h); }
// exp(-6 (c - 0.7)) per second: 1 at 0.7, about 66.7 at 0, about 0.165 at 1.
inline float PipeRate(float c) { return std::exp(-6.0f * (c - 0.7f)); }

// A pipe's output seen as count x dims floats, element-major: the value array when the pipe
// has more than one element, else its inline out and out2 vectors (6 floats), which are
// copied in on construction and written back by Commit.
class PipeOutput {
public:
    explicit PipeOutput(PipeInstance* pipe) : pipe_(pipe) {
        dims_ = pipe->dims < 1 ? 1 : pipe->dims > 6 ? 6 : pipe->dims;
        if (pipe->count > 1 && pipe->values) {
            data_ = pipe->values;
            count_ = pipe->count;
        } else {
            memcpy(inl_, pipe->out, sizeof pipe->out);
            memcpy(inl_ + 3, pipe->out2, sizeof pipe->out2);
            data_ = inl_;
            count_ = 1;
            inline_ = true;
        }
    }
    ~PipeOutput() { Commit(); }
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    float* At(int e) { return data_ + static_cast<size_t>(e) * dims_; }
    float* Data() { return data_; }
    int Dims() const { return dims_; }
    int Count() const { return count_; }      // elements the output holds
    int Size() const { return count_ * dims_; }  // floats
    void Fill(float v) {
        for (int i = 0; i < Size(); i++) data_[i] = v;
    }
    void Commit() {
        if (!inline_) return;
        memcpy(pipe_->out, inl_, sizeof pipe_->out);
        memcpy(pipe_->out2, inl_ + 3, sizeof pipe_->out2);
    }

private:
    PipeInstance* pipe_;
    float* data_;
    float inl_[6] = {};
    int dims_ = 1, count_ = 1;
    bool inline_ = false;
};

// The inline output's component i (0..5): out, then out2.
inline float& PipeInline(PipeInstance* p, int i) { return i < 3 ? p->out[i] : p->out2[i - 3]; }

// Parameter i of a pipe, or null.
inline ParamRecord* PipeParam(PipeInstance* p, int i) {
    return i >= 0 && i < PIPE_PARAM_MAX ? p->params[i] : nullptr;
}
// Evaluates parameter i for the current element and gives it (never null: a missing record
// reads as zeros).
ParamRecord* PipeUpdate(PipeInstance* p, int i);
// The settings' current vectors := their base vectors.
void PipeSettingsToCurrent(PipeInstance* p, std::initializer_list<int> params);
