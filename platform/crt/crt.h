// The C runtime pieces whose exact behaviour the system relies on.
#pragma once

namespace crt {

// The classic linear congruential generator: x = x * 214013 + 2531011, result
// (x >> 16) & 0x7FFF. One state for the whole process, so that seeded looks are the same
// on every machine. (Named apart from the C library's RAND_MAX macro, which is larger.)
constexpr int RAND_TOP = 32767;
int rand();
void srand(unsigned seed);

// Creates one folder (a Windows path); 0 on success, -1 when it fails or already exists.
int mkdir(const char* windowsPath);

}  // namespace crt
