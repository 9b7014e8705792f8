// JPEG decoding through libjpeg: the file image is handed to the library from memory in
// 1024-byte blocks, decoded rows are written into our pixel layouts, and library errors
// come back here through setjmp/longjmp (the decoder is destroyed, 0 bytes returned).
// Nothing with a destructor may live in the frames that longjmp crosses.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "device/image.h"
#include "device/image_pixels.h"
#include "platform/diag/trace.h"

int32_t g_jpegSizeOnly;

namespace {

constexpr size_t JPEG_BLOCK = 1024;
const JOCTET kJpegEnd[2] = {0xFF, 0xD9};

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct JpegSource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size, pos;
};

void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(e->jump, 1);
}

void JpegEmitMessage(j_common_ptr, int) {}  // warnings are not fatal and not shown

// Every scan of a progressive file passes over the whole picture, so the work grows with
// scans times pixels: real files have about ten scans, a hostile one hundreds. Both the
// scan count and that product are bounded (the product at 16 scans of the largest picture).
constexpr int JPEG_MAX_SCANS = 1000;
constexpr uint64_t JPEG_MAX_SCAN_PIXELS = uint64_t(4096) * 4096 * 16;
void JpegProgress(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (!d->is_decompressor) return;
    const uint64_t work = uint64_t(d->input_scan_number) * d->image_width * d->image_height;
    if (d->input_scan_number > JPEG_MAX_SCANS || work > JPEG_MAX_SCAN_PIXELS) JpegErrorExit(cinfo);
}

void JpegSourceInit(j_decompress_ptr) {}
void JpegSourceTerm(j_decompress_ptr) {}

// The library asks for more input: the next block of the file image, or, when none is
// left, a fake end-of-image marker.
boolean JpegFillFromMemory(j_decompress_ptr cinfo) {
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (s->pos >= s->size) {
        Trace("Premature EOF in JPEG file");
        s->pub.next_input_byte = kJpegEnd;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t n = s->size - s->pos < JPEG_BLOCK ? s->size - s->pos : JPEG_BLOCK;
    s->pub.next_input_byte = s->data + s->pos;
    s->pub.bytes_in_buffer = n;
    s->pos += n;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count) {
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    while (size_t(count) > s->pub.bytes_in_buffer) {
        count -= long(s->pub.bytes_in_buffer);
        const bool atEnd = s->pos >= s->size;
        JpegFillFromMemory(cinfo);
        if (atEnd) return;  // the fake end-of-image marker stays unread
    }
    s->pub.next_input_byte += count;
    s->pub.bytes_in_buffer -= size_t(count);
}

// One decoded row (RGB, grey or inverted CMYK) appended to the destination.
void JpegPutPixelRows(const JSAMPLE* row, int components, JDIMENSION width, uint8_t* d, int layout) {
    for (JDIMENSION x = 0; x < width; ++x, row += components) {
        unsigned r, g, b;
        if (components == 1) {
            r = g = b = row[0];
        } else if (components == 4) {  // Adobe CMYK is stored inverted
            r = row[0] * row[3] / 255u, g = row[1] * row[3] / 255u, b = row[2] * row[3] / 255u;
        } else {
            r = row[0], g = row[1], b = row[2];
        }
        switch (layout) {
            case IMAGE_555: ImageStore16(d, uint16_t((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3)), d += 2; break;
            case IMAGE_565: ImageStore16(d, uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3)), d += 2; break;
            case IMAGE_BGRX: d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r), d[3] = 0, d += 4; break;
            default: d[0] = uint8_t(b), d[1] = uint8_t(g), d[2] = uint8_t(r), d += 3; break;
        }
    }
}

// The decode proper; cinfo is created and destroyed by the caller. Returns the bytes
// written (or, for the size-only pass, the size the picture would need).
size_t JpegRun(jpeg_decompress_struct* cinfo, JpegError* err, JpegSource* src, jpeg_progress_mgr* progress,
               const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = JpegErrorExit;
    err->pub.emit_message = JpegEmitMessage;
    if (setjmp(err->jump)) return 0;
    jpeg_create_decompress(cinfo);
    progress->progress_monitor = JpegProgress;
    cinfo->progress = progress;
    src->pub.init_source = JpegSourceInit;
    src->pub.fill_input_buffer = JpegFillFromMemory;
    src->pub.skip_input_data = JpegSkipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JpegSourceTerm;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->data = file;
    src->size = fileSize;
    src->pos = 0;
    cinfo->src = &src->pub;

    jpeg_read_header(cinfo, TRUE);
    const size_t bytes = size_t(cinfo->image_width) * cinfo->image_height * size_t(ImageLayoutBytes(layout));
    if (g_jpegSizeOnly) {
        g_imageWidth = uint16_t(cinfo->image_width);
        g_imageHeight = uint16_t(cinfo->image_height);
        return bytes;
    }
    if (cinfo->num_components == 1) cinfo->out_color_space = JCS_GRAYSCALE;
    else if (cinfo->num_components == 4) cinfo->out_color_space = JCS_CMYK;
    else cinfo->out_color_space = JCS_RGB;
    if (!dst || bytes == 0 || bytes > dstSize) return 0;
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    if (cinfo->output_width != cinfo->image_width || (components != 1 && components != 3 && components != 4)) return 0;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 cinfo->output_width * JDIMENSION(components), 1);
    const size_t rowBytes = size_t(cinfo->output_width) * size_t(ImageLayoutBytes(layout));
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t* d = dst + size_t(cinfo->output_scanline) * rowBytes;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return 0;
        JpegPutPixelRows(row[0], components, cinfo->output_width, d, layout);
    }
    jpeg_finish_decompress(cinfo);
    return bytes;
}

}  // namespace

size_t JpegDecode(const uint8_t* file, size_t fileSize, uint8_t* dst, size_t dstSize, int layout) {
    if (!file || !ImageLayoutBytes(layout)) return 0;
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegSource src;
    jpeg_progress_mgr progress = {};
    memset(&cinfo, 0, sizeof cinfo);
    const size_t n = JpegRun(&cinfo, &err, &src, &progress, file, fileSize, dst, dstSize, layout);
    jpeg_destroy_decompress(&cinfo);  // frees all the decoder's memory, after an error too
    return n;
}
