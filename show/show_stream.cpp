/*
 * Turns values into little-endian bytes and back, independent of the machine's own byte order for
 * integers. The writer only grows a vector, so lengths not yet known are patched in later, and
 * nothing reaches the disk before Commit. The reader holds the complete file and passes its reads
 * through GetBytes, the one place that checks the remaining size before moving the position.
 */
#include "show/show_stream.h"

#include <cstdio>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/files.h"

void ShowWriter::PutU16(uint16_t v) {
    PutU8(static_cast<uint8_t>(v));
    PutU8(static_cast<uint8_t>(v >> 8));
}

void ShowWriter::PutI32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // Lowest byte first: -2 becomes FE FF FF FF. The shifts work on the unsigned copy so that the
    // sign plays no part.
    for (int i = 0; i < 4; ++i) PutU8(static_cast<uint8_t>(u >> (8 * i)));
}

void ShowWriter::PutF32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI32(static_cast<int32_t>(u));
}

void ShowWriter::PutBytes(const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
}

// The text "abc" is stored as 04 00, the three letters and 00; a null pointer is stored like an
// empty text, 01 00 00.
void ShowWriter::PutString(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > 0x7FFE) n = 0x7FFE;  // the reader takes the count as signed
    PutU16(static_cast<uint16_t>(n + 1));
    PutBytes(text, n);
    PutU8(0);
}

void ShowWriter::PatchU16(size_t at, uint16_t v) {
    if (at + 2 > bytes_.size()) return;
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
}

void ShowWriter::PatchLength(size_t at) {
    if (at + 4 > bytes_.size()) return;
    // The length word does not count itself: patched at 10 in a buffer of 50 bytes, it becomes 36.
    const uint32_t n = static_cast<uint32_t>(bytes_.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(n >> (8 * i));
}

BOOL ShowWriter::Commit(const char* path) const {
    char tmp[PATH_SIZE + 8];
    std::snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FileHandle h;
    if (!FileCreate(tmp, &h)) return FALSE;
    const BOOL written = bytes_.empty() || FileWrite(h, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    // A failed close counts as a failed write, so an incomplete temporary file never replaces the
    // old one.
    const BOOL closed = FileClose(h);
    if (!written || !closed) {
        DeleteFile(tmp);
        // An error code that is already set is kept, as it may be more precise.
        if (!g_sysError) g_sysError = FILEWRITE;
        return FALSE;
    }
    if (!MoveFileEx(tmp, path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFile(tmp);
        g_sysError = FILEWRITE;
        return FALSE;
    }
    return TRUE;
}

BOOL ShowReader::Open(const char* path, BOOL quiet) {
    // Closing first means that a failed Open leaves the reader closed, not still holding the
    // previous file.
    Close();
    FileHandle h;
    if (!FileOpenRead(path, &h, quiet)) return FALSE;
    uint32_t size = 0;
    BOOL ok = FileSizeWithin(h, FILE_KIND_SHOW, &size);
    if (ok) {
        bytes_.resize(size);
        ok = size == 0 || FileRead(h, bytes_.data(), size);
    }
    FileClose(h);
    if (!ok) {
        bytes_.clear();
        return FALSE;
    }
    pos_ = 0;
    open_ = true;
    return TRUE;
}

void ShowReader::OpenBytes(const uint8_t* data, size_t count) {
    bytes_.assign(data, data + count);
    pos_ = 0;
    open_ = true;
}

void ShowReader::Close() {
    bytes_.clear();
    bytes_.shrink_to_fit();
    pos_ = 0;
    open_ = false;
}

BOOL ShowReader::Fail() {
    g_sysError = FILEREAD;
    return FALSE;
}

BOOL ShowReader::GetBytes(void* data, size_t count) {
    // Comparing with Left() avoids the sum pos_ + count, which could wrap round for a huge count.
    if (count > Left()) return Fail();
    if (count) std::memcpy(data, bytes_.data() + pos_, count);
    pos_ += count;
    return TRUE;
}

BOOL ShowReader::GetU8(uint8_t* v) { return GetBytes(v, 1); }

BOOL ShowReader::GetU16(uint16_t* v) {
    uint8_t b[2];
    if (!GetBytes(b, 2)) return FALSE;
    *v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return TRUE;
}

BOOL ShowReader::GetI32(int32_t* v) {
    uint8_t b[4];
    if (!GetBytes(b, 4)) return FALSE;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return TRUE;
}

BOOL ShowReader::GetF32(float* v) {
    int32_t i;
    if (!GetI32(&i)) return FALSE;
    std::memcpy(v, &i, 4);
    return TRUE;
}

BOOL ShowReader::GetString(char* buffer, size_t capacity) {
    const size_t start = pos_;
    uint16_t raw;
    if (capacity == 0 || !GetU16(&raw)) return FALSE;
    const int count = static_cast<int16_t>(raw);
    if (count <= 0 || static_cast<size_t>(count) > Left()) {
        // The count has already been consumed, so the position is put back in front of it.
        pos_ = start;
        return Fail();
    }
    // With capacity 4 and a stored "hello" (count 6), 3 bytes are kept, buffer[3] gets the zero
    // and the position still moves on by 2 + 6.
    const size_t kept = static_cast<size_t>(count) < capacity ? static_cast<size_t>(count) : capacity - 1;
    GetBytes(buffer, kept);
    buffer[kept < capacity ? kept : capacity - 1] = 0;
    // The last counted byte is taken as the terminator whatever it holds: count 3 with the bytes
    // a, b, c gives "ab".
    if (kept == static_cast<size_t>(count)) buffer[count - 1] = 0;
    pos_ = start + 2 + static_cast<size_t>(count);
    return TRUE;
}

BOOL ShowReader::SkipTo(size_t position) {
    if (position < pos_ || position > bytes_.size()) return Fail();
    pos_ = position;
    return TRUE;
}
