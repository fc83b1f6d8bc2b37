// SPDX-License-Identifier: GPL-2.0-or-later
// Halftone32 on 2400-pixel rows for each halftoner the driver uses, a whole
// US Letter page at DeskJet 970 Better quality, one ink's error diffusion
// alone, and TColorMatch::match.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_job.h"
#include "imaging/color_match.h"
#include "imaging/halftoner.h"
#include "imaging/model_rules.h"
#include "runtime/job_settings.h"

namespace {

constexpr int kRowPixels = 2400;
constexpr int kPageRows = 3300;
// Rows are picked modulo this count, so a 3,300-row page goes through the set 51 times and takes
// 36 rows more, with only 64 rows of 9,600 bytes held in memory.
constexpr int kDistinctRows = 64;

enum EContent { kPhoto, kFlat };

// BGRA rows. Photographic: smooth colour gradients with grain, so nearly
// every pixel differs from its neighbour. Flat: a few blocks of solid
// colour, black text-like runs and white gaps.
std::vector<std::vector<uint8>> makeRows(EContent content) {
  // A fixed seed gives the same pixels on every run, so timings of different builds can be
  // compared.
  std::mt19937 rng(42);
  std::vector<std::vector<uint8>> rows(kDistinctRows, std::vector<uint8>(4 * kRowPixels));
  const rgb_color kFlatColors[] = {{255, 255, 255, 255}, {30, 60, 200, 255},   {0, 0, 0, 255},
                                   {230, 40, 40, 255},   {255, 255, 255, 255}, {120, 180, 90, 255}};
  for (int r = 0; r < kDistinctRows; ++r) {
    uint8* p = rows[size_t(r)].data();
    for (int x = 0; x < kRowPixels; ++x, p += 4) {
      rgb_color c;
      if (content == kPhoto) {
        // One draw from -4 to 4 is shared by the three channels of a pixel. The clamp matters at
        // the right edge of the lower rows: red there reaches 40 + 199 + 63 = 302, which would
        // wrap to 46 in a uint8 but becomes 254.
        const int grain = int(rng() % 9) - 4;
        auto ch = [&](int v) { return uint8(std::clamp(v + grain, 1, 254)); };
        c = {ch(40 + (x * 200) / kRowPixels + r), ch(220 - (x * 150) / kRowPixels + 2 * r),
             ch(90 + ((x / 7 + r * 3) % 140)), 255};
      } else {
        // Blocks are 400 pixels wide and the pattern moves on by one colour every 16 rows: the
        // left block is entry 0 in rows 0 to 15 and entry 1 in rows 16 to 31. The sum reaches 5 +
        // 3 = 8, hence the modulo.
        c = kFlatColors[(x / 400 + r / 16) % 6];
      }
      p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = c.alpha;
    }
  }
  return rows;
}

// Holds the model pointer, not the text. Registered benchmarks use it only when they run, so the
// string must outlive registerAll.
struct TConfig {
  const char* model;
  int32 quality;
};

std::unique_ptr<THalftoner> makeHalftoner(const TConfig& cfg) {
  const std::optional<THalftonerChoice> choice = halftonerChoice(cfg.model, cfg.quality);
  if (choice->fKind == eGrayHalftonerKind) {
    return std::make_unique<TGrayHalftoner>(choice->fRasterType, choice->fDitherType, 2600);
  }
  return std::make_unique<TColorHalftoner>(choice->fRasterType, choice->fDitherType, 2600);
}

void setCounters(benchmark::State& state, int64_t rows) {
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  // kIsRate divides by the elapsed seconds and kInvert then takes the reciprocal, which turns
  // billions of pixels per second into nanoseconds per pixel. 1,000 rows in 0.024 s give 0.0024 /
  // 0.024 = 0.1, inverted to 10 ns.
  state.counters["ns_per_pixel"] =
      benchmark::Counter(double(rows) * kRowPixels * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Halftone32(benchmark::State& state, TConfig cfg, EContent content) {
  // Declared before the halftoner, so the globals exist when it is built and are still there when
  // it is destroyed.
  TBenchJob job(cfg.model, cfg.quality);
  const auto rows = makeRows(content);
  std::unique_ptr<THalftoner> h = makeHalftoner(cfg);
  unsigned long number = 0;
  bool blank = false;
  for (auto _ : state) {
    // The row number keeps climbing across iterations while the pixel data repeats every 64 rows,
    // so one halftoner sees a single endless page.
    TRaster& r = h->Halftone32(number, const_cast<uint8*>(rows[number % kDistinctRows].data()), kRowPixels, blank);
    benchmark::DoNotOptimize(&r);
    ++number;
  }
  setCounters(state, int64_t(state.iterations()));
}

// One whole page: a new halftoner and matcher cache, 3,300 colour rows.
void BM_Page(benchmark::State& state, TConfig cfg, EContent content) {
  TBenchJob job(cfg.model, cfg.quality);
  const auto rows = makeRows(content);
  bool blank = false;
  for (auto _ : state) {
    // Built inside the loop, so making and destroying the halftoner count towards the page's time;
    // the job set-up above does not.
    std::unique_ptr<THalftoner> h = makeHalftoner(cfg);
    for (unsigned long n = 0; n < kPageRows; ++n) {
      TRaster& r = h->Halftone32(n, const_cast<uint8*>(rows[n % kDistinctRows].data()), kRowPixels, blank);
      benchmark::DoNotOptimize(&r);
    }
  }
  // Counted in rows, not pages, so the figures compare directly with those of BM_Halftone32.
  setCounters(state, int64_t(state.iterations()) * kPageRows);
}

void BM_ColorMatch(benchmark::State& state, bool repeated) {
  TBenchJob job("DeskJet 970", 0);
  std::mt19937 rng(7);
  std::vector<rgb_color> colors(4096);
  for (rgb_color& c : colors) c = {uint8(rng()), uint8(rng()), uint8(rng()), 255};
  kcmy_color out{};
  size_t i = 0;
  for (auto _ : state) {
    // With repeated set, the same colour is matched every time and i stays put. Otherwise the mask
    // cycles through the 4,096 colours, which works as a modulo only because that size is a power
    // of two.
    gColorMatch->match(colors[repeated ? 0 : (i++ & 4095)], out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_match"] =
      benchmark::Counter(double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One ink's error diffusion alone, rows of 4,800 samples (the 970's black
// at Better): the longest serial chain of a page, two such rows for every
// colour row. Ink amounts from the photographic rows' green.
void BM_Diffusion(benchmark::State& state, int32 levels) {
  TBenchJob job("DeskJet 970", eBetterQuality);
  const auto rows = makeRows(kPhoto);
  constexpr int32 kSamples = 2 * kRowPixels;
  std::vector<std::vector<uint8>> inks(rows.size(), std::vector<uint8>(kSamples));
  // Each pixel yields two neighbouring samples: samples 0 and 1 both read byte 1, the green of
  // pixel 0, and sample 4799 reads pixel 2399. The inversion makes light pixels need little ink,
  // so green 220 becomes 35.
  for (size_t r = 0; r < rows.size(); ++r)
    for (int32 i = 0; i < kSamples; ++i) inks[r][size_t(i)] = uint8(255 - rows[r][size_t(4 * (i / 2) + 1)]);
  std::unique_ptr<TErrorDiffuser> d;
  if (levels == 2) {
    d = std::make_unique<TErrorDiffuser2Level>(0, kSamples, 1);
  } else {
    d = std::make_unique<TErrorDiffuser4Level>(0, kSamples);
  }
  TRaster out(eK2CMY2Raster, kSamples);
  unsigned long number = 0;
  for (auto _ : state) {
    d->Halftone(number, inks[number % inks.size()].data(), kSamples, out);
    benchmark::DoNotOptimize(out.fPlane[0].fBits);
    ++number;
  }
  state.counters["ns_per_sample"] = benchmark::Counter(double(state.iterations()) * kSamples * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Model strings come from the add-printer list, as the driver gets them.
const char* model(int series, int index) { return addPrinterModelList()[size_t(series)].fModels[size_t(index)].fText; }

void registerAll() {
  struct TNamed {
    const char* name;
    TConfig cfg;
  };
  const TNamed kConfigs[] = {
      {"970_Better", {model(2, 0), eBetterQuality}},      {"690_Better", {model(0, 5), eBetterQuality}},
      {"890_Better", {model(1, 1), eBetterQuality}},      {"Faster", {model(2, 0), eFasterQuality}},
      {"Grayscale", {model(2, 0), eFaxGrayScaleQuality}},
  };
  for (const TNamed& c : kConfigs) {
    for (EContent content : {kPhoto, kFlat}) {
      const std::string suffix = std::string(c.name) + (content == kPhoto ? "/photo" : "/flat");
      benchmark::RegisterBenchmark(("Halftone32/" + suffix).c_str(), BM_Halftone32, c.cfg, content);
    }
  }
  for (EContent content : {kPhoto, kFlat}) {
    // The names are literals, so kConfigs[0] must stay the 970 Better entry or the results would
    // be labelled wrongly.
    benchmark::RegisterBenchmark(content == kPhoto ? "LetterPage/970_Better/photo" : "LetterPage/970_Better/flat",
                                 BM_Page, kConfigs[0].cfg, content)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Diffusion/2_levels/4800", BM_Diffusion, 2);
  benchmark::RegisterBenchmark("Diffusion/4_levels/4800", BM_Diffusion, 4);
  benchmark::RegisterBenchmark("ColorMatch/distinct", BM_ColorMatch, false);
  benchmark::RegisterBenchmark("ColorMatch/repeated", BM_ColorMatch, true);
}

}  // namespace

int main(int argc, char** argv) {
  // Registration must come before the run, which only considers benchmarks already registered.
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
