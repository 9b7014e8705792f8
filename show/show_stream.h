// The bytes of one show file: a little-endian writer that collects a file in memory and
// puts it on disk through a temporary file and a rename, and a bounds-checked reader over a
// file read whole. Each keeps its own position, so opening other files while a show file is
// open (objects, fonts, the copies into the data folder) moves nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/types.h"

class ShowWriter {
public:
    void Clear() { bytes_.clear(); }
    size_t Pos() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    void PutU8(uint8_t v) { bytes_.push_back(v); }
    void PutU16(uint16_t v);
    void PutI32(int32_t v);
    void PutF32(float v);
    void PutBytes(const void* data, size_t count);
    // A u16 count that includes the terminating zero, then the text and its zero. Texts
    // longer than a u16 count allows are cut.
    void PutString(const char* text);
    // Overwrites two bytes already written (the back-patched header length).
    void PatchU16(size_t at, uint16_t v);
    // Overwrites the length word at `at` with the bytes written after it.
    void PatchLength(size_t at);

    // Writes the collected bytes to "<path>.tmp" and renames it over path, so that a failed
    // save leaves the previous file as it was. FALSE with FILEOPEN / FILEWRITE on failure.
    BOOL Commit(const char* path) const;

private:
    std::vector<uint8_t> bytes_;
};

class ShowReader {
public:
    // Reads the whole file; a file past the show-file cap is refused. FALSE when it cannot be
    // opened (no system error when quiet) or read.
    BOOL Open(const char* path, BOOL quiet);
    // Reads from bytes in memory (the clipboard copies and the tests).
    void OpenBytes(const uint8_t* data, size_t count);
    void Close();
    bool IsOpen() const { return open_; }

    size_t Pos() const { return pos_; }
    size_t Size() const { return bytes_.size(); }
    size_t Left() const { return bytes_.size() - pos_; }

    // Each read fails, with FILEREAD and the position unchanged, when the bytes are not there.
    BOOL GetU8(uint8_t* v);
    BOOL GetU16(uint16_t* v);
    BOOL GetI32(int32_t* v);
    BOOL GetF32(float* v);
    BOOL GetBytes(void* data, size_t count);
    // A string into a buffer of `capacity` bytes: a count of zero or less fails; a longer text
    // keeps its first capacity-1 bytes and the rest is stepped over; the result always ends in
    // a zero, also when the stored bytes carry none.
    BOOL GetString(char* buffer, size_t capacity);
    // Moves forward to an absolute position, never backwards and never past the end.
    BOOL SkipTo(size_t position);

private:
    BOOL Fail();
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    bool open_ = false;
};
