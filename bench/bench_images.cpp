// The resampler (every changed clip frame goes through it), the JPEG decoder and the
// screenshot encoder.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <cstdlib>
#include <vector>

#include "device/image.h"
#include "device/tga.h"

namespace {

// The source is a flat 320 x 240 picture at 3 bytes a pixel. The argument sets the side of the
// square output, so a side of 256 counts 65,536 output pixels per iteration.
void BM_ResampleBgrTo8888(benchmark::State& state) {
    const int side = int(state.range(0));
    std::vector<uint8_t> src(320 * 240 * 3, 77), dst(size_t(side) * side * 4);
    for (auto _ : state) {
        // The vertical bounds run from 239 to 0, the reverse of the ascending 0 to 512 in
        // BM_Resample565.
        ImageResample(src.data(), IMAGE_BGR, 0, 239, 320, 0, 320, 240, dst.data(), side * 4, side, side,
                      IMAGE_TEX_A8R8G8B8, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_ResampleBgrTo8888)->Arg(256)->Arg(512);

void BM_Resample565(benchmark::State& state) {
    std::vector<uint8_t> src(512 * 512 * 2, 5), dst(256 * 256 * 2);
    for (auto _ : state) {
        ImageResample(src.data(), IMAGE_565, 0, 0, 512, 512, 512, 512, dst.data(), 512, 256, 256, IMAGE_TEX_R5G6B5, 0);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_Resample565);

std::vector<uint8_t> MakeJpeg(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The shift changes the pattern every 512 bytes. Without it the bytes would repeat every 256:
    // byte 0 is 0, while byte 512 is 1.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 ^ (i >> 9));
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and the caller must free
    // it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h), c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[size_t(c.next_scanline) * size_t(w) * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The pointer and size are final only after jpeg_finish_compress, and the copy must come
    // before the free.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// Encoding happens once, before the loop, so only decoding is timed.
void BM_JpegDecode512(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = MakeJpeg(512, 512);
    std::vector<uint8_t> dst(512 * 512 * 3);
    for (auto _ : state) benchmark::DoNotOptimize(JpegDecode(jpeg.data(), jpeg.size(), dst.data(), dst.size(), IMAGE_BGR));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_JpegDecode512);

void BM_TgaEncode1024x768(benchmark::State& state) {
    std::vector<uint32_t> px(1024 * 768);
    // Runs of 37 equal pixels give the run-length encoder something to pack. Pixels 0 to 36 are 0,
    // and pixel 37 starts the next value.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t((i / 37) * 2654435761u);
    TgaWriteParams p = {};
    p.pixels = reinterpret_cast<const uint8_t*>(px.data());
    p.width = 1024, p.height = 768, p.sourceBits = 32, p.rowLength = 1024, p.rle = 1, p.outputBits = 32, p.origin = 1;
    // The bound is worked out from p, so the size, depth and packing fields must be set first.
    std::vector<uint8_t> out(TgaWriteBound(p));
    p.out = out.data();
    for (auto _ : state) benchmark::DoNotOptimize(TgaWrite(&p));
    state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_TgaEncode1024x768);

}  // namespace

BENCHMARK_MAIN();
