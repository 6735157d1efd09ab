#pragma once
// Windowed radix-2 FFT, the dB spectrum of a sample series, and series smoothing.
// Re-entrant: every routine may run on any thread at the same time as another.

#include <cmath>
#include <cstddef>
#include <vector>

namespace dtmf {

// How the transform size follows from the requested n.
// Analyser: N = 2p, the smallest power of two >= 2 not below n rounded down to even.
// Component: N = p, half of that (a transform over half the samples).
enum class FftSizeRule { Analyser, Component };

// Window types 1..5; 5 is rectangular (no weighting).
inline constexpr int kWindowRectangular = 5;
inline constexpr int kWindowBlackmanHarris4 = 4;

// The requested transform size at start: the window's fft_points, the
// component's FFT_point and dtmf-report's --fft-points.
inline constexpr int kDefaultTransformSize = 2048;

// The largest transform whose tables (window weights, twiddles, reordering)
// RunFFT keeps per thread between calls; larger ones make them per call.
inline constexpr int kCachedFftSize = 1 << 16;

// Transform size that RunFFT uses for a wanted size n.
int FftSize(int n, FftSizeRule rule = FftSizeRule::Analyser);

// Weight of point k of an N-point window of the given type (1..5).
double WindowWeight(int windowType, int k, int N);

// In-place windowed FFT of re + i*im. On entry n is the wanted size, on return
// the transform size N actually used; both arrays must hold at least N values.
// direction +1 is the forward kernel e^(-2 pi i m k / N), -1 the inverse; no
// scaling either way. Output is in natural order.
void RunFFT(double* re, double* im, int& n, int windowType, int direction, FftSizeRule rule = FftSizeRule::Analyser);

// M, the number of samples a spectrum uses: the smaller of the largest power
// of two not above count and the smallest power of two not below requestedSize.
std::size_t SpectrumSamples(std::size_t count, int requestedSize);

// Transforms the work array re (length M, filled with the first M samples)
// and appends one dB level per bin to levels.
void SpectrumOfSamples(std::vector<double>& re, int windowType, FftSizeRule rule, std::vector<double>& levels);

struct SpectrumOptions {
  int windowType = kWindowRectangular;
  FftSizeRule rule = FftSizeRule::Analyser;
};

// Appends the dB spectrum of the first M values of source to target (one
// point per bin, appended by Y alone). Source: anything with count() and y(i);
// target: anything with add(y). Nothing happens for an empty source.
template <class Source, class Target>
void MakeSpectrum(const Source& source, Target& target, int requestedSize, SpectrumOptions options) {
  const std::size_t count = source.count();
  if (count == 0) return;
  const std::size_t m = SpectrumSamples(count, requestedSize);
  std::vector<double> re(m);
  for (std::size_t j = 0; j < m; ++j) re[j] = source.y(j);
  std::vector<double> levels;
  SpectrumOfSamples(re, options.windowType, options.rule, levels);
  for (double level : levels) target.add(level);
}

// The analyser's form: useWindow picks the four-term window, else rectangular.
template <class Source, class Target>
void MakeSpectrum(const Source& source, Target& target, int requestedSize, bool useWindow) {
  MakeSpectrum(source, target, requestedSize,
               SpectrumOptions{useWindow ? kWindowBlackmanHarris4 : kWindowRectangular, FftSizeRule::Analyser});
}

// Appends to target one exponentially smoothed point per source point:
// r = y (1 - c) + r c, starting from r = 0, with the source's X. A factor above
// 1 is replaced by its fractional part. Source: count(), x(i), y(i); target: addXY.
template <class Source, class Target>
void FilterSeries(const Source& source, Target& target, double coefficient) {
  const std::size_t count = source.count();
  double c = coefficient;
  double r = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (c > 1.0) c -= std::trunc(c);
    r = source.y(i) * (1.0 - c) + r * c;
    target.addXY(source.x(i), r);
  }
}

}  // namespace dtmf
