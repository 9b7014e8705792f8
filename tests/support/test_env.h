// Test fixtures shared by the suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh temporary folder, removed at the end; the registry points into it and the
// headless back end is in use.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    // A Windows-style path ("dir\name") below the folder.
    std::string WinPath(const std::string& relative) const;
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, oldCwd_;
};

// Runs a command and returns its exit code; standard output and error go into *output.
int RunCommand(const std::string& command, std::string* output);

// The bytes of a one-channel PCM WAV file: `data` at `rate`, `bits` (8 or 16) per sample. The
// header announces `announced` bytes of sound: more than `data` makes a file shorter than it claims.
std::string WavBytes(uint32_t rate, int bits, const std::string& data, uint32_t announced);
inline std::string WavBytes(uint32_t rate, int bits, const std::string& data) {
    return WavBytes(rate, bits, data, static_cast<uint32_t>(data.size()));
}
// 16-bit samples as WAV data bytes.
inline std::string Pcm16(const std::vector<int16_t>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}
