#include "FFT_Func.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <utility>

namespace dtmf {
namespace {

struct WindowCoefficients {
  double a0, a1, a2, a3;
};

constexpr std::array<WindowCoefficients, 5> kWindows{{
    {0.42323, 0.49755, 0.07922, 0.0},      // 1: three-term Blackman-Harris, -67 dB
    {0.44959, 0.49364, 0.05677, 0.0},      // 2: three-term Blackman-Harris, -54 dB
    {0.35875, 0.48829, 0.14128, 0.01168},  // 3: four-term Blackman-Harris, -92 dB
    {0.40217, 0.49703, 0.09392, 0.00183},  // 4: four-term, -72 dB
    {1.0, 0.0, 0.0, 0.0},                  // 5: rectangular
}};

bool isWeighted(int windowType) {
  return windowType >= 1 && windowType <= 4;
}

// Per-thread caches, so concurrent transforms never share a mutable table.
// Window weights by (type, N); twiddles by (N, direction), stage after stage.
// An entry is built aside and published whole: when memory runs out while one
// is made, the cache keeps no entry for it rather than a partial one.
struct Caches {
  std::map<std::pair<int, int>, std::vector<double>> windows;
  std::map<std::pair<int, int>, std::unique_ptr<std::vector<double>[]>> twiddles;
  std::map<int, std::vector<std::pair<int, int>>> swaps;
};

Caches& caches() {
  thread_local Caches c;
  return c;
}

// The entry of key in map, made by build() when there is none yet.
template <class Map, class Key, class Build>
const typename Map::mapped_type& cached(Map& map, const Key& key, Build build) {
  if (const auto found = map.find(key); found != map.end()) return found->second;
  return map.emplace(key, build()).first->second;
}

const std::vector<double>& windowWeights(int windowType, int n) {
  return cached(caches().windows, std::pair{windowType, n}, [&] {
    std::vector<double> table(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) table[static_cast<std::size_t>(k)] = WindowWeight(windowType, k, n);
    return table;
  });
}

int log2Of(int n) {
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  return bits;
}

// The twiddles of one stage (H = half its span) by the recurrence: one cosine
// and one sine, then complex multiplications. t holds the H values ur, then
// the H values ui.
void fillStageTwiddles(std::vector<double>& t, int half, int direction) {
  const double theta = std::numbers::pi / half;
  const double wr = std::cos(theta);
  const double wi = -direction * std::sin(theta);
  double ur = 1.0;
  double ui = 0.0;
  t.resize(static_cast<std::size_t>(2 * half));
  for (int j = 0; j < half; ++j) {
    t[static_cast<std::size_t>(j)] = ur;
    t[static_cast<std::size_t>(half + j)] = ui;
    const double next = ur * wr - ui * wi;
    ui = ui * wr + ur * wi;
    ur = next;
  }
}

// Twiddles of every stage of an N-point transform; stage s has span N >> s.
const std::vector<double>* stageTwiddles(int n, int direction) {
  return cached(caches().twiddles, std::pair{n, direction},
                [&] {
                  const int stages = log2Of(n);
                  auto entry = std::make_unique<std::vector<double>[]>(static_cast<std::size_t>(stages));
                  int span = n;
                  for (int s = 0; s < stages; ++s, span /= 2)
                    fillStageTwiddles(entry[static_cast<std::size_t>(s)], span / 2, direction);
                  return entry;
                })
      .get();
}

// The exchanges of the bit-reversal reordering of N elements, in the order
// the walk makes them: j runs through the bit-reversal of i, and each pair is
// exchanged once, at its larger index.
template <class Exchange>
void walkBitReversal(int n, Exchange exchange) {
  int j = 0;
  for (int i = 0; i < n - 1; ++i) {
    if (i > j) exchange(i, j);
    int k = n / 2;
    while (k <= j) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
}

const std::vector<std::pair<int, int>>& bitReversalSwaps(int n) {
  return cached(caches().swaps, n, [&] {
    std::vector<std::pair<int, int>> table;
    if (n > 2) {
      // Fewer than N/2 exchanges.
      table.reserve(static_cast<std::size_t>(n / 2));
      walkBitReversal(n, [&](int i, int j) { table.emplace_back(i, j); });
    }
    return table;
  });
}

// One stage of butterflies (span L, H = L/2) with its twiddles tr_, ti_.
// Each butterfly of a stage is independent of the others, so walking the
// blocks outermost (contiguous access) gives the same results as
// twiddle-outermost.
void runStage(double* re, double* im, int N, int span, const double* tr_, const double* ti_) {
  const int half = span / 2;
  if (half == 1) {
    // Last stage: one butterfly per pair, twiddle (1, 0) as computed.
    const double ur = tr_[0];
    const double ui = ti_[0];
    for (int base = 0; base < N; base += 2) {
      const double tr = re[base] + re[base + 1];
      const double ti = im[base] + im[base + 1];
      const double dr = re[base] - re[base + 1];
      const double di = im[base] - im[base + 1];
      re[base + 1] = dr * ur - di * ui;
      im[base + 1] = di * ur + dr * ui;
      re[base] = tr;
      im[base] = ti;
    }
    return;
  }
  for (int base = 0; base < N; base += span) {
    double* __restrict r0 = re + base;
    double* __restrict i0 = im + base;
    double* __restrict r1 = r0 + half;
    double* __restrict i1 = i0 + half;
    for (int j = 0; j < half; ++j) {
      const double ur = tr_[j];
      const double ui = ti_[j];
      const double tr = r0[j] + r1[j];
      const double ti = i0[j] + i1[j];
      const double dr = r0[j] - r1[j];
      const double di = i0[j] - i1[j];
      r1[j] = dr * ur - di * ui;
      i1[j] = di * ur + dr * ui;
      r0[j] = tr;
      i0[j] = ti;
    }
  }
}

}  // namespace

int FftSize(int n, FftSizeRule rule) {
  const int h = n / 2;
  int p = 1;
  while (p < h) p *= 2;
  return rule == FftSizeRule::Analyser ? 2 * p : p;
}

double WindowWeight(int windowType, int k, int N) {
  if (!isWeighted(windowType) && windowType != kWindowRectangular) return 1.0;
  const WindowCoefficients& w = kWindows[static_cast<std::size_t>(windowType - 1)];
  const double w0 = 2.0 * std::numbers::pi / N;
  const double kk = static_cast<double>(k);
  return w.a0 - w.a1 * std::cos(kk * w0) + w.a2 * std::cos(2.0 * kk * w0) + w.a3 * std::cos(3.0 * kk * w0);
}

void RunFFT(double* re, double* im, int& n, int windowType, int direction, FftSizeRule rule) {
  const int N = FftSize(n, rule);
  n = N;

  // Tables of transforms up to this size stay with the thread for its next
  // transforms; a larger transform (a huge size typed, capped by the values
  // of a long file) makes its tables one stage at a time and keeps nothing.
  const bool keepTables = N <= kCachedFftSize;

  // The rectangular window multiplies by one: nothing to do.
  if (isWeighted(windowType)) {
    const std::vector<double>* w = keepTables ? &windowWeights(windowType, N) : nullptr;
    for (int k = 0; k < N; ++k) {
      const double weight = w ? (*w)[static_cast<std::size_t>(k)] : WindowWeight(windowType, k, N);
      re[k] *= weight;
      im[k] *= weight;
    }
  }

  // Decimation in frequency: natural order in, bit-reversed order out.
  if (N >= 2) {
    const std::vector<double>* twiddles = keepTables ? stageTwiddles(N, direction) : nullptr;
    std::vector<double> stageTable;
    int stage = 0;
    for (int span = N; span >= 2; span /= 2, ++stage) {
      const double* t;
      if (twiddles) {
        t = twiddles[stage].data();
      } else {
        fillStageTwiddles(stageTable, span / 2, direction);
        t = stageTable.data();
      }
      runStage(re, im, N, span, t, t + span / 2);
    }
  }

  // Bit-reversal reordering.
  const auto exchange = [&](int a, int b) {
    std::swap(re[a], re[b]);
    std::swap(im[a], im[b]);
  };
  if (keepTables) {
    for (const auto& [a, b] : bitReversalSwaps(N)) exchange(a, b);
  } else {
    walkBitReversal(N, exchange);
  }
}

std::size_t SpectrumSamples(std::size_t count, int requestedSize) {
  std::size_t m = 1;
  std::size_t c = count;
  while (c > 1 && static_cast<long long>(requestedSize) > static_cast<long long>(m)) {
    c /= 2;
    m *= 2;
  }
  return m;
}

void SpectrumOfSamples(std::vector<double>& re, int windowType, FftSizeRule rule, std::vector<double>& levels) {
  int n = static_cast<int>(re.size());
  const int N = FftSize(n, rule);
  // A one-sample source asks the analyser for a two-point transform: pad with
  // zero rather than read past the work array.
  if (static_cast<std::size_t>(N) > re.size()) re.resize(static_cast<std::size_t>(N), 0.0);
  std::vector<double> im(re.size(), 0.0);
  RunFFT(re.data(), im.data(), n, windowType, +1, rule);
  const double scale = static_cast<double>(n);
  levels.reserve(levels.size() + static_cast<std::size_t>(n / 2));
  for (int k = 0; k < n / 2; ++k) {
    const double magnitude = std::sqrt(re[static_cast<std::size_t>(k)] * re[static_cast<std::size_t>(k)] +
                                       im[static_cast<std::size_t>(k)] * im[static_cast<std::size_t>(k)]);
    levels.push_back(20.0 * std::log10(magnitude / scale + 0.000001) - 25.0);
  }
}

}  // namespace dtmf
