// The largest file of each kind that is read whole into memory. Files on disk are
// untrusted: a reader asks FileSizeWithin for the size, so that a file past its kind's cap
// is refused with a clear error before anything is allocated for it.
#pragma once

#include <cstdint>

enum FileCapKind : int {
    FILE_KIND_PICTURE,      // TGA, BMP and JPEG pictures
    FILE_KIND_SHOW,         // show files (lines, groups, slots)
    FILE_KIND_CLIP_HEADER,  // the header chunk of a clip, before its frames
    FILE_KIND_CONTAINER,    // 3D objects, curve files and raw loads through the container loader
};

// The largest picture the decoders accept is 4096 x 4096; its largest file is a
// run-length TGA of 32-bit pixels with a packet byte before every pixel, plus room for
// the headers, an identification field and a colour map.
constexpr uint32_t FILE_CAP_PICTURE = 4096u * 4096u * 5u + (1u << 20);
// A show of every effect, pipe and recording the tables can hold stays far below this.
constexpr uint32_t FILE_CAP_SHOW = 256u << 20;
// Stream headers and formats: a few kilobytes in any clip the players make.
constexpr uint32_t FILE_CAP_CLIP_HEADER = 1u << 20;

// The finest built-in objects are a few hundred kilobytes; a thousand times that is plenty.
constexpr uint32_t FILE_CAP_CONTAINER = 64u << 20;

constexpr uint32_t FileCap(FileCapKind kind) {
    return kind == FILE_KIND_PICTURE      ? FILE_CAP_PICTURE
           : kind == FILE_KIND_SHOW       ? FILE_CAP_SHOW
           : kind == FILE_KIND_CONTAINER  ? FILE_CAP_CONTAINER
                                          : FILE_CAP_CLIP_HEADER;
}
