// The peers on the same cases, one thread each, their buffers and contexts
// made outside the timed part:
// - libswscale: SWS_AREA with full chroma on BGR24, area averaging on reduced
//   axes and bilinear on enlarged ones;
// - pixman on its 32-bit format: bilinear when no axis shrinks, otherwise a
//   separable convolution with a box kernel on the reduced axes (and linear on
//   an enlarged one);
// - stb_image_resize: the box (area) filter on reduced axes, the triangle
//   filter on the others.
#include <pixman.h>
#include <stb_image_resize.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>

#include "bench_rows.h"

namespace tarnwick::bench {

namespace {

void Swscale(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t>& source = SourceImage(c);
  std::vector<uint8_t> destination(c.DstBytes());
  SwsContext* context = sws_alloc_context();
  av_opt_set_int(context, "srcw", c.srcWidth, 0);
  av_opt_set_int(context, "srch", c.srcHeight, 0);
  av_opt_set_int(context, "src_format", AV_PIX_FMT_BGR24, 0);
  av_opt_set_int(context, "dstw", c.dstWidth, 0);
  av_opt_set_int(context, "dsth", c.dstHeight, 0);
  av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGR24, 0);
  av_opt_set_int(context, "sws_flags", SWS_AREA | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, 0);
  av_opt_set_int(context, "threads", 1, 0);
  // The options above must be set before this call, which builds the scaling context from them.
  // Nothing else owns the context, so the failure path frees it too.
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    state.SkipWithError("sws_init_context failed");
    return;
  }
  const uint8_t* const srcPlanes[1] = {source.data()};
  const int srcStrides[1] = {c.srcWidth * 3};
  uint8_t* const dstPlanes[1] = {destination.data()};
  const int dstStrides[1] = {c.dstWidth * 3};
  for (auto _ : state) {
    // The whole source goes in as one slice starting at row 0, so each iteration yields a complete
    // image.
    sws_scale(context, srcPlanes, srcStrides, 0, c.srcHeight, dstPlanes, dstStrides);
    // These two calls make the compiler treat the pixels as read and memory as changed, so the
    // scaling can't be dropped as unused work.
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  SetRateCounters(state, c);
}

// Drops the only reference held here, which frees the image but not its pixels: those belong to
// the vectors in Pixman, declared before the images and so destroyed after them.
struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

void Pixman(benchmark::State& state, const Case& c) {
  // The 24-bit source widened to x8r8g8b8 before the timing.
  const std::vector<uint8_t>& source = SourceImage(c);
  std::vector<uint32_t> src32(size_t(c.srcWidth) * size_t(c.srcHeight));
  for (size_t i = 0; i < src32.size(); ++i) {
    const uint8_t* p = source.data() + i * 3;
    // The first byte goes to the lowest bits and the unused top byte stays 0: bytes 0x10, 0x20,
    // 0x30 become 0x00302010.
    src32[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  std::vector<uint32_t> dst32(size_t(c.dstWidth) * size_t(c.dstHeight));
  PixmanImage src(pixman_image_create_bits(PIXMAN_x8r8g8b8, c.srcWidth, c.srcHeight, src32.data(),
                                           c.srcWidth * 4));
  PixmanImage dst(pixman_image_create_bits(PIXMAN_x8r8g8b8, c.dstWidth, c.dstHeight, dst32.data(),
                                           c.dstWidth * 4));
  // The transform maps destination coordinates back to the source, so the ratio is source over
  // destination: 6000 to 4800 gives 1.25, which is 81920 in 16.16 fixed point, and an enlargement
  // gives a value below 1.
  const pixman_fixed_t scaleX = pixman_double_to_fixed(double(c.srcWidth) / c.dstWidth);
  const pixman_fixed_t scaleY = pixman_double_to_fixed(double(c.srcHeight) / c.dstHeight);
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, scaleX, scaleY);
  pixman_image_set_transform(src.get(), &transform);
  // Filters reach past the image at its borders. Padding repeats the nearest edge pixel there;
  // without it the outer pixels would blend with transparent black.
  pixman_image_set_repeat(src.get(), PIXMAN_REPEAT_PAD);
  // An axis of unchanged size counts as not reduced, so the 4000x3000 case that keeps its size
  // comes here with a scale of 1.
  if (!c.ReducesWidth() && !c.ReducesHeight()) {
    pixman_image_set_filter(src.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  } else {
    // Each axis chooses for itself. The 6000x800 to 4800x1000 case takes box kernels across and,
    // down the page, linear reconstruction with impulse sampling.
    const pixman_kernel_t reconstructX =
        c.ReducesWidth() ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR;
    const pixman_kernel_t reconstructY =
        c.ReducesHeight() ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR;
    const pixman_kernel_t sampleX = c.ReducesWidth() ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;
    const pixman_kernel_t sampleY = c.ReducesHeight() ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;
    int count = 0;
    // The two closing 4s are subsample bits, giving 16 filter phases per axis. The call allocates
    // the parameter array and stores its length in count.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, scaleX, scaleY, reconstructX, reconstructY, sampleX, sampleY, 4, 4);
    // Pixman keeps its own copy of the parameters, so the array can be freed straight away.
    pixman_image_set_filter(src.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    free(params);
  }
  for (auto _ : state) {
    // The source operator overwrites the destination, so iterations don't build on each other's
    // results. Only this call is timed; widening the source to 32 bits is not.
    pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0,
                             c.dstWidth, c.dstHeight);
    benchmark::DoNotOptimize(dst32.data());
    benchmark::ClobberMemory();
  }
  SetRateCounters(state, c);
}

void Stb(benchmark::State& state, const Case& c) {
  const std::vector<uint8_t>& source = SourceImage(c);
  std::vector<uint8_t> destination(c.DstBytes());
  // The filter is set per axis, and an axis of unchanged size takes the triangle.
  const stbir_filter filterX = c.ReducesWidth() ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
  const stbir_filter filterY = c.ReducesHeight() ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
  for (auto _ : state) {
    // A stride of 0 means tightly packed rows. The three channels have no alpha, and the linear
    // colour space averages the byte values as they are, with no gamma conversion.
    stbir_resize(source.data(), c.srcWidth, c.srcHeight, 0, destination.data(), c.dstWidth,
                 c.dstHeight, 0, STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                 STBIR_EDGE_CLAMP, filterX, filterY, STBIR_COLORSPACE_LINEAR, nullptr);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  SetRateCounters(state, c);
}

}  // namespace

void RegisterPeerBenchmarks() {
  for (const Case& c : Cases()) {
    // The table finds its columns by these prefixes, so a renamed family would show as "-". It
    // also prints the times as milliseconds without converting them, which is why each row sets
    // that unit.
    benchmark::RegisterBenchmark((std::string("swscale/") + c.name).c_str(), Swscale, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("pixman/") + c.name).c_str(), Pixman, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("stb/") + c.name).c_str(), Stb, c)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace tarnwick::bench
