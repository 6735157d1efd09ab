#include "KeyDetector.h"

#include "DtmfKey.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace dtmf {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWindowSeconds = 0.025;
constexpr double kHopSeconds = 0.005;
// The inner rate is the input rate divided by a whole number, 11025 Hz or more
// (the input rate itself below that).
constexpr double kLowestInnerRate = 11025.0;
// The highest frequency the checks look at: the second harmonic of 1633 Hz.
constexpr double kPassbandHz = 3400.0;
constexpr double kStopbandDb = 50.0;
// Window response table: offsets up to this far from a bin (Hz), in steps.
constexpr double kResponseSpanHz = 300.0;
constexpr double kResponseStepHz = 0.25;

// The tones of each group in rising order, from the key table.
constexpr std::array<int, 4> groupTones(const std::array<int, 16>& tones) {
  std::array<int, 4> group{};
  std::size_t n = 0;
  for (int f : tones) {
    bool seen = false;
    for (std::size_t i = 0; i < n; ++i) seen = seen || group[i] == f;
    if (!seen) group[n++] = f;
  }
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (group[j] < group[i]) std::swap(group[i], group[j]);
  return group;
}
constexpr std::array<int, 4> kLowHz = groupTones(dtmf_low);
constexpr std::array<int, 4> kHighHz = groupTones(dtmf_high);

// The key of low tone r and high tone c.
constexpr char keyAt(std::size_t r, std::size_t c) {
  for (std::size_t k = 0; k < kDtmfKeys.size(); ++k)
    if (dtmf_low[k] == kLowHz[r] && dtmf_high[k] == kHighHz[c]) return kDtmfKeys[k];
  return '?';
}

double dbToPower(double db) {
  return std::pow(10.0, db / 10.0);
}
double dbToAmplitude(double db) {
  return std::pow(10.0, db / 20.0);
}

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// The two loops that take most of the time are built twice on x86-64: for
// AVX2 and for the baseline, chosen when the program starts. Not under
// ThreadSanitizer: the clones' resolver runs before its run-time is ready.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DTMF_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define DTMF_VECTOR_CLONES
#endif

using Float8 = float __attribute__((vector_size(32)));

// count outputs of an FIR filter: out[o] = sum of taps[k] * in[o * step + k];
// the tap count is a multiple of 8.
DTMF_VECTOR_CLONES
void filterAndReduce(const float* taps, std::size_t tapCount, const float* in, std::size_t step, std::size_t count,
                     float* out) {
  for (std::size_t o = 0; o < count; ++o) {
    const float* x = in + o * step;
    Float8 sum{};
    for (std::size_t i = 0; i < tapCount; i += 8) {
      Float8 a, b;
      std::memcpy(&a, taps + i, sizeof a);
      std::memcpy(&b, x + i, sizeof b);
      sum += a * b;
    }
    out[o] = ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
  }
}

// Sub-block sums: each 5 ms piece of the inner stream is correlated with
// complex exponentials at 24 frequencies (each key frequency and its two
// neighbours one window-bin away, for the Hann window), and its values and
// squares at 0 and one window-bin, for the window's mean and power.
constexpr std::size_t kToneLanes = 3 * 2 * 8;  // [shift][re, im][frequency]
constexpr std::size_t kValueLanes = 56;        // tone lanes, then the values at 0 and one bin (re, im), padding
constexpr std::size_t kSquareLanes = 8;        // squares at 0 and one bin (re, im), padding
constexpr std::size_t kBlocksPerWindow = 5;

struct SubBlock {
  std::array<float, kValueLanes> value{};
  std::array<float, kSquareLanes> square{};
};

// The sums of one sub-block: values[n] * table[n][lane] and values[n]^2 * squareTable[n][lane] over n.
DTMF_VECTOR_CLONES
void correlate(const float* values, std::size_t count, const float* table, const float* squareTable, SubBlock& out) {
  static_assert(kValueLanes == 7 * 8 && kSquareLanes == 8);
  Float8 sums[7] = {};
  Float8 squareSums{};
  for (std::size_t n = 0; n < count; ++n) {
    const float v = values[n];
    const float* row = table + n * kValueLanes;
    for (std::size_t k = 0; k < 7; ++k) {
      Float8 t;
      std::memcpy(&t, row + 8 * k, sizeof t);
      sums[k] += v * t;
    }
    Float8 t;
    std::memcpy(&t, squareTable + n * kSquareLanes, sizeof t);
    squareSums += (v * v) * t;
  }
  std::memcpy(out.value.data(), sums, sizeof sums);
  std::memcpy(out.square.data(), &squareSums, sizeof squareSums);
}

// Low-pass filter and whole-number rate reduction (Kaiser-window FIR, linear
// phase): keeps 0 to 3400 Hz and stops what would fold back into that band.
class Decimator {
 public:
  explicit Decimator(double rate) : m_factor(std::max(1, static_cast<int>(std::floor(rate / kLowestInnerRate)))) {
    if (m_factor == 1) return;
    const double inner = rate / m_factor;
    const double stop = inner - kPassbandHz;
    const double transition = (stop - kPassbandHz) / rate;  // cycles per sample
    const double cutoff = (kPassbandHz + stop) / 2.0 / rate;
    const double beta = 0.1102 * (kStopbandDb - 8.7);
    int taps = static_cast<int>(std::ceil((kStopbandDb - 8.0) / (2.285 * 2.0 * kPi * transition))) + 1;
    taps |= 1;
    const double mid = (taps - 1) / 2.0;
    m_taps.resize(static_cast<std::size_t>(taps));
    double sum = 0.0;
    std::vector<double> h(m_taps.size());
    for (int k = 0; k < taps; ++k) {
      const double x = k - mid;
      const double ideal = x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * x) / (kPi * x);
      const double r = x / mid;
      h[static_cast<std::size_t>(k)] = ideal * besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
      sum += h[static_cast<std::size_t>(k)];
    }
    for (std::size_t k = 0; k < h.size(); ++k) m_taps[k] = static_cast<float>(h[k] / sum);
    // Zeros at the front make the length a multiple of 8 for the vector loop; the
    // taps stay aligned to the last value, so the delay is that of the filter itself.
    m_taps.insert(m_taps.begin(), (8 - m_taps.size() % 8) % 8, 0.0f);
    m_delay = mid;
    m_buffer.assign(m_taps.size() - 1, 0.0f);
    m_next = m_taps.size() - 1;
  }

  int factor() const { return m_factor; }
  // The filter's delay in input values.
  double delay() const { return m_delay; }
  std::size_t length() const { return m_taps.size(); }

  // Appends the reduced values of in to out.
  void process(const float* in, std::size_t count, std::vector<float>& out) {
    if (m_factor == 1) {
      out.insert(out.end(), in, in + count);
      keepInRange(out.data() + out.size() - count, count);
      return;
    }
    m_buffer.insert(m_buffer.end(), in, in + count);
    keepInRange(m_buffer.data() + m_buffer.size() - count, count);
    const std::size_t taps = m_taps.size();
    const std::size_t step = static_cast<std::size_t>(m_factor);
    if (m_next < m_buffer.size()) {
      const std::size_t count = (m_buffer.size() - 1 - m_next) / step + 1;
      const std::size_t at = out.size();
      out.resize(at + count);
      // The taps are symmetric (after the leading zeros): no reversal needed.
      filterAndReduce(m_taps.data(), taps, m_buffer.data() + (m_next + 1 - taps), step, count, out.data() + at);
      m_next += count * step;
    }
    const std::size_t drop = m_next + 1 - taps;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(drop));
    m_next -= drop;
  }

 private:
  // Values beyond [-1, 1] are clipped and NaN becomes silence: a float file
  // at +-FLT_MAX would otherwise overflow the filter sums into NaN figures.
  static void keepInRange(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const float v = values[i];
      values[i] = v == v ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
    }
  }

  int m_factor;
  std::vector<float> m_taps;
  double m_delay = 0.0;
  std::vector<float> m_buffer;
  std::size_t m_next = 0;  // index in m_buffer of the value the next output ends on
};

// One analysis window.
struct Hop {
  double t = 0.0;              // centre, seconds
  std::array<float, 8> mag{};  // |X| at the nominal frequencies, low group first
  int key = -1;                // row * 4 + column, or -1
  double lowHz = 0.0, highHz = 0.0, lowAmp = 0.0, highAmp = 0.0;
};

// Weighted sums over the windows of a key, for its reported figures.
struct Figures {
  double weight = 0.0, lowHz = 0.0, highHz = 0.0, lowAmp = 0.0, highAmp = 0.0;
  void add(const Hop& h) {
    const double w = std::min(h.lowAmp, h.highAmp) * std::min(h.lowAmp, h.highAmp);
    weight += w;
    lowHz += w * h.lowHz;
    highHz += w * h.highHz;
    lowAmp += w * h.lowAmp;
    highAmp += w * h.highAmp;
  }
  void add(const Figures& f) {
    weight += f.weight;
    lowHz += f.lowHz;
    highHz += f.highHz;
    lowAmp += f.lowAmp;
    highAmp += f.highAmp;
  }
};

// The tone amplitudes of one key in one window.
struct PairLevel {
  double t = 0.0;
  double low = 0.0;
  double high = 0.0;
};

// Consecutive windows that hold one key, with the windows around them that
// place its edges.
struct Run {
  int key = -1;
  std::vector<PairLevel> before;  // windows before the first one that holds the key, oldest first
  PairLevel first, last;
  double refLow = 0.0, refHigh = 0.0;  // the largest amplitudes while it held
  Figures figures;
  double end = 0.0;
  int afterCount = 0;
  PairLevel lastAfter;
  bool done = false;

  double ratio(const PairLevel& p) const { return std::min(p.low / refLow, p.high / refHigh); }
};

struct Press {
  int key = -1;
  double start = 0.0, end = 0.0;
  Figures figures;
};

}  // namespace

namespace {

// The response of the weighted window by offset from the frequency it is
// taken at (kResponseStepHz apart, kResponseSpanHz either side), centred on
// the window's middle. It depends only on the weights and the reduced rate, so
// detectors of the same rate share one table: it is made once (about a
// millisecond) instead of for every detector. Any thread.
std::vector<double> windowResponse(const std::vector<float>& weights, double inner) {
  static std::mutex mutex;
  static std::vector<std::pair<std::pair<double, std::size_t>, std::vector<double>>> made;
  const std::pair<double, std::size_t> key{inner, weights.size()};
  {
    std::lock_guard lock(mutex);
    for (const auto& [k, table] : made)
      if (k == key) return table;
  }
  const std::size_t window = weights.size();
  const double c = (static_cast<double>(window) - 1.0) / 2.0;
  const int steps = static_cast<int>(std::lround(kResponseSpanHz / kResponseStepHz));
  std::vector<double> response(static_cast<std::size_t>(2 * steps + 1));
  for (int s = -steps; s <= steps; ++s) {
    const double d = 2.0 * kPi * s * kResponseStepHz / inner;
    const double stepRe = std::cos(d), stepIm = std::sin(d);
    double re = std::cos(-d * c), im = std::sin(-d * c);
    double sum = 0.0;
    for (std::size_t n = 0; n < window; ++n) {
      sum += weights[n] * re;
      const double next = re * stepRe - im * stepIm;
      im = re * stepIm + im * stepRe;
      re = next;
    }
    response[static_cast<std::size_t>(s + steps)] = sum;
  }
  std::lock_guard lock(mutex);
  if (made.size() >= 16) made.clear();  // rates are few; a stream of odd ones stays bounded
  made.emplace_back(key, response);
  return response;
}

}  // namespace

struct KeyDetector::Impl {
  double rate;
  KeyDetectorLimits limits;
  Decimator decimator;
  double inner;         // rate after reduction
  std::size_t hop;      // values between windows, one sub-block
  std::size_t window;   // values per window, five sub-blocks
  std::size_t prefill;  // zeros before the stream so that windows can centre on its start
  int edgeHops;         // windows a key's edges reach beyond the ones that hold it
  std::vector<float> weights;
  double weightSum = 0.0;
  std::vector<double> response;   // window response by offset from a bin
  std::vector<float> valueTable;  // [n][lane]: cos or -sin of each lane's frequency at n
  std::vector<float> squareTable;
  // Per key frequency i, shift s (-1, 0, +1 bin) and sub-block m: e^{-j theta m hop}.
  std::array<std::array<std::array<std::complex<double>, kBlocksPerWindow>, 3>, 8> blockTurn{};
  std::array<std::complex<double>, kBlocksPerWindow> binTurn{};  // the same at one bin
  std::complex<double> halfBin;                                  // e^{j pi / window}
  // The Hann-window value at key frequency i from the sub-block sums:
  // sum over s, m of toneCoef[i][s][m] * sum(i, s, m); phase at the window centre.
  std::array<std::array<Float8, kBlocksPerWindow>, 3> toneCoefRe{}, toneCoefIm{};  // [shift][sub-block], by frequency
  std::array<std::complex<double>, kBlocksPerWindow> binCoef{};                    // e^{-j pi / window} * binTurn
  std::array<std::complex<double>, 8> centre{};  // moves the phase reference to the window centre
  std::array<double, 8> nominal{};
  std::array<double, 8> hopPhase{};                        // nominal phase advance per hop
  double minMag, dominance, minSignalToRest, maxHarmonic;  // the limits as ratios

  std::vector<float> values;  // reduced values not yet past
  std::size_t nextBlock = 0;  // index in values of the next sub-block's first value
  long long blocksDone = 0;
  std::array<SubBlock, kBlocksPerWindow> blocks;  // a ring: sub-block b at b % 5

  std::array<std::complex<double>, 8> previous{};
  bool havePrevious = false;
  std::deque<Hop> recent;
  bool active = false;
  Run run;
  std::deque<Run> closing;
  bool pending = false;
  Press press;
  std::vector<DetectedKey> found;
  double lastT = 0.0;

  Impl(double r, const KeyDetectorLimits& l) : rate(r), limits(l), decimator(r) {
    inner = rate / decimator.factor();
    hop = static_cast<std::size_t>(std::lround(kHopSeconds * inner));
    window = kBlocksPerWindow * hop;
    prefill = window / 2;
    edgeHops = static_cast<int>(std::ceil(static_cast<double>(window) / 2.0 / static_cast<double>(hop))) + 1;
    const double N = static_cast<double>(window);
    // Hann window symmetric about its middle: sin^2(pi (n + 1/2) / N).
    weights.resize(window);
    for (std::size_t n = 0; n < window; ++n) {
      const double s = std::sin(kPi * (static_cast<double>(n) + 0.5) / N);
      weights[n] = static_cast<float>(s * s);
      weightSum += s * s;
    }
    const double c = (N - 1.0) / 2.0;
    response = windowResponse(weights, inner);
    const double bin = 2.0 * kPi / N;
    std::array<double, kValueLanes / 2> theta{};
    for (std::size_t i = 0; i < 8; ++i) {
      nominal[i] = i < 4 ? kLowHz[i] : kHighHz[i - 4];
      const double w = 2.0 * kPi * nominal[i] / inner;
      centre[i] = std::polar(1.0, w * c);
      hopPhase[i] = w * static_cast<double>(hop);
      for (int s = 0; s < 3; ++s) {
        theta[i * 3 + static_cast<std::size_t>(s)] = w + (s - 1) * bin;
        for (std::size_t m = 0; m < kBlocksPerWindow; ++m)
          blockTurn[i][static_cast<std::size_t>(s)][m] =
              std::polar(1.0, -(w + (s - 1) * bin) * static_cast<double>(m * hop));
      }
    }
    for (std::size_t m = 0; m < kBlocksPerWindow; ++m)
      binTurn[m] = std::polar(1.0, -bin * static_cast<double>(m * hop));
    halfBin = std::polar(1.0, kPi / N);
    for (std::size_t i = 0; i < 8; ++i) {
      const std::array<std::complex<double>, 3> hann{-0.25 * halfBin, 0.5, -0.25 * std::conj(halfBin)};
      for (std::size_t sh = 0; sh < 3; ++sh)
        for (std::size_t m = 0; m < kBlocksPerWindow; ++m) {
          const std::complex<double> c = centre[i] * hann[sh] * blockTurn[i][sh][m];
          toneCoefRe[sh][m][i] = static_cast<float>(c.real());
          toneCoefIm[sh][m][i] = static_cast<float>(c.imag());
        }
    }
    for (std::size_t m = 0; m < kBlocksPerWindow; ++m) binCoef[m] = std::conj(halfBin) * binTurn[m];
    valueTable.assign(hop * kValueLanes, 0.0f);
    squareTable.assign(hop * kSquareLanes, 0.0f);
    for (std::size_t n = 0; n < hop; ++n) {
      float* row = &valueTable[n * kValueLanes];
      for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t sh = 0; sh < 3; ++sh) {
          const double angle = theta[i * 3 + sh] * static_cast<double>(n);
          row[(sh * 2) * 8 + i] = static_cast<float>(std::cos(angle));
          row[(sh * 2 + 1) * 8 + i] = static_cast<float>(-std::sin(angle));
        }
      }
      row[kToneLanes] = 1.0f;
      row[kToneLanes + 1] = static_cast<float>(std::cos(bin * static_cast<double>(n)));
      row[kToneLanes + 2] = static_cast<float>(-std::sin(bin * static_cast<double>(n)));
      float* sq = &squareTable[n * kSquareLanes];
      sq[0] = 1.0f;
      sq[1] = row[kToneLanes + 1];
      sq[2] = row[kToneLanes + 2];
    }
    values.assign(prefill, 0.0f);
    minMag = dbToAmplitude(limits.minToneDbfs) * weightSum / 2.0;
    dominance = dbToAmplitude(limits.groupDominanceDb);
    minSignalToRest = dbToPower(limits.minSignalToRestDb);
    maxHarmonic = dbToAmplitude(limits.maxHarmonicDb);
  }

  // The window's response at an offset (Hz) from the frequency it is taken at; 0 far away.
  double responseAt(double offsetHz) const {
    const double pos = (offsetHz + kResponseSpanHz) / kResponseStepHz;
    if (!(pos >= 0.0 && pos < static_cast<double>(response.size() - 1))) return 0.0;  // NaN too
    const auto i = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(i);
    return response[i] * (1.0 - f) + response[i + 1] * f;
  }

  double timeOf(double position) const {
    return ((position - static_cast<double>(prefill)) * decimator.factor() - decimator.delay()) / rate;
  }

  double hopSeconds() const { return static_cast<double>(hop) * decimator.factor() / rate; }

  void feed(const float* in, std::size_t count) {
    decimator.process(in, count, values);
    while (nextBlock + hop <= values.size()) {
      sumBlock(values.data() + nextBlock);
      nextBlock += hop;
      ++blocksDone;
      if (blocksDone >= static_cast<long long>(kBlocksPerWindow)) analyseWindow(values.data() + nextBlock - window);
    }
    if (nextBlock > 8192 + window) {
      const std::size_t drop = nextBlock - window;
      values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(drop));
      nextBlock -= drop;
    }
  }

  void sumBlock(const float* x) {
    correlate(x, hop, valueTable.data(), squareTable.data(), blocks[blocksDone % kBlocksPerWindow]);
  }

  // The complex value of the weighted window at freqHz, phase taken at the window centre.
  std::complex<double> dftAt(const float* x, double freqHz) const {
    const double w = 2.0 * kPi * freqHz / inner;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> rot = std::polar(1.0, w * (static_cast<double>(window) - 1.0) / 2.0);
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < window; ++n) {
      sum += static_cast<double>(weights[n] * x[n]) * rot;
      rot *= step;
    }
    return sum;
  }

  // One window of five sub-blocks ending at the latest one; x is its first value.
  void analyseWindow(const float* x) {
    Hop h;
    const long long first = blocksDone - static_cast<long long>(kBlocksPerWindow);
    h.t = timeOf(static_cast<double>(first * static_cast<long long>(hop)) + (static_cast<double>(window) - 1.0) / 2.0);
    lastT = h.t;

    // Rectangular-window sums over the five sub-blocks, then the Hann
    // window as the middle sum less half of each neighbour one bin away;
    // all folded into one coefficient per frequency, shift and sub-block.
    std::array<const SubBlock*, kBlocksPerWindow> in;
    for (std::size_t m = 0; m < kBlocksPerWindow; ++m)
      in[m] = &blocks[static_cast<std::size_t>(first + static_cast<long long>(m)) % kBlocksPerWindow];
    Float8 re{}, im{};
    for (std::size_t sh = 0; sh < 3; ++sh) {
      for (std::size_t m = 0; m < kBlocksPerWindow; ++m) {
        Float8 br, bi;
        std::memcpy(&br, in[m]->value.data() + sh * 16, sizeof br);
        std::memcpy(&bi, in[m]->value.data() + sh * 16 + 8, sizeof bi);
        const Float8& cr = toneCoefRe[sh][m];
        const Float8& ci = toneCoefIm[sh][m];
        re += cr * br - ci * bi;
        im += cr * bi + ci * br;
      }
    }
    std::array<std::complex<double>, 8> X;
    for (std::size_t i = 0; i < 8; ++i) {
      X[i] = {re[i], im[i]};
      h.mag[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
    }
    // Weighted sums at 0 and one bin give the window's mean and power.
    auto weighted = [&](auto member, std::size_t base) {
      double zero = 0.0, one = 0.0;
      for (std::size_t m = 0; m < kBlocksPerWindow; ++m) {
        const auto& lanes = in[m]->*member;
        zero += lanes[base];
        one += binCoef[m].real() * lanes[base + 1] - binCoef[m].imag() * lanes[base + 2];
      }
      return 0.5 * zero - 0.5 * one;
    };
    const double mean = weighted(&SubBlock::value, kToneLanes) / weightSum;
    const double power = weighted(&SubBlock::square, 0) / weightSum - mean * mean;
    if (havePrevious) h.key = classify(X, power, h, x);
    previous = X;
    havePrevious = true;
    track(h);
  }

  // The key whose tone pair this window holds, or -1. Fills the hop's measured figures.
  int classify(const std::array<std::complex<double>, 8>& X, double power, Hop& h, const float* x) {
    auto strongest = [&](std::size_t from) {
      std::size_t best = from, second = from + 1;
      if (h.mag[second] > h.mag[best]) std::swap(best, second);
      for (std::size_t i = from + 2; i < from + 4; ++i) {
        if (h.mag[i] > h.mag[best]) {
          second = best;
          best = i;
        } else if (h.mag[i] > h.mag[second]) {
          second = i;
        }
      }
      return std::pair{best, second};
    };
    const auto [lo, lo2] = strongest(0);
    const auto [hi, hi2] = strongest(4);

    if (h.mag[lo] < minMag || h.mag[hi] < minMag) return -1;
    if (h.mag[lo] < dominance * h.mag[lo2] || h.mag[hi] < dominance * h.mag[hi2]) return -1;

    // Frequency from the phase advance since the previous window.
    auto offsetHz = [&](std::size_t i) {
      double d = std::arg(X[i] * std::conj(previous[i])) - hopPhase[i];
      d = std::remainder(d, 2.0 * kPi);
      return d / static_cast<double>(hop) * inner / (2.0 * kPi);
    };
    const double dLo = offsetHz(lo), dHi = offsetHz(hi);
    if (std::abs(dLo) > limits.frequencyTolerance * nominal[lo] ||
        std::abs(dHi) > limits.frequencyTolerance * nominal[hi])
      return -1;
    const double gLo = responseAt(dLo), gHi = responseAt(dHi);
    if (gLo <= 0.0 || gHi <= 0.0) return -1;
    const double aLo = 2.0 * h.mag[lo] / gLo;
    const double aHi = 2.0 * h.mag[hi] / gHi;

    const double twist = 20.0 * std::log10(aLo / aHi);
    if (twist > limits.maxNormalTwistDb || -twist > limits.maxReverseTwistDb) return -1;

    const double tones = (aLo * aLo + aHi * aHi) / 2.0;
    const double rest = power - tones;
    if (rest > 0.0 && tones < minSignalToRest * rest) return -1;

    // Second harmonics at twice the measured frequencies, less what the
    // two tones themselves leave at those frequencies through the window.
    const double fLo = nominal[lo] + dLo, fHi = nominal[hi] + dHi;
    const std::complex<double> zLo = X[lo] / gLo, zHi = X[hi] / gHi;
    for (const auto& [f, a] : {std::pair{fLo, aLo}, std::pair{fHi, aHi}}) {
      const double g = 2.0 * f;
      const std::complex<double> clean = dftAt(x, g) - zLo * responseAt(fLo - g) - zHi * responseAt(fHi - g);
      if (2.0 * std::abs(clean) / weightSum > maxHarmonic * a) return -1;
    }

    h.lowHz = fLo;
    h.highHz = fHi;
    h.lowAmp = aLo;
    h.highAmp = aHi;
    return static_cast<int>(lo * 4 + (hi - 4));
  }

  static PairLevel levelOf(const Hop& h, int key) {
    return {h.t, h.mag[static_cast<std::size_t>(key / 4)], h.mag[static_cast<std::size_t>(4 + key % 4)]};
  }

  // Follows the windows: runs of one key, their edges, and presses.
  void track(const Hop& h) {
    if (active && h.key != run.key) {
      closing.push_back(std::move(run));
      active = false;
    }
    for (Run& r : closing) extendRight(r, levelOf(h, r.key));
    if (h.key >= 0) {
      if (!active) {
        active = true;
        run = Run{};
        run.key = h.key;
        for (const Hop& b : recent) run.before.push_back(levelOf(b, h.key));
        run.first = levelOf(h, h.key);
      }
      run.last = levelOf(h, h.key);
      run.refLow = std::max(run.refLow, run.last.low);
      run.refHigh = std::max(run.refHigh, run.last.high);
      run.figures.add(h);
    }
    recent.push_back(h);
    while (recent.size() > static_cast<std::size_t>(edgeHops)) recent.pop_front();

    while (!closing.empty() && closing.front().done) {
      addInterval(closing.front());
      closing.pop_front();
    }
    if (pending && !active && closing.empty() &&
        h.t - press.end > limits.maxBridgedGapSeconds + (edgeHops + 1) * hopSeconds()) {
      emit();
    }
  }

  // The right edge: where the amplitude after the last window that held the key falls below half.
  void extendRight(Run& r, const PairLevel& p) {
    if (r.done) return;
    const PairLevel& prev = r.afterCount == 0 ? r.last : r.lastAfter;
    const double a0 = r.ratio(prev), a1 = r.ratio(p);
    if (a1 < 0.5) {
      r.end = prev.t + (p.t - prev.t) * (a0 - 0.5) / (a0 - a1);
      r.done = true;
    } else if (++r.afterCount >= edgeHops) {
      r.end = p.t + hopSeconds() / 2.0;
      r.done = true;
    }
    r.lastAfter = p;
  }

  // The left edge, the same way backwards.
  static double leftEdge(const Run& r, double hopSec) {
    PairLevel next = r.first;
    for (auto it = r.before.rbegin(); it != r.before.rend(); ++it) {
      const double a1 = r.ratio(next), a0 = r.ratio(*it);
      if (a0 < 0.5) return it->t + (next.t - it->t) * (0.5 - a0) / (a1 - a0);
      next = *it;
    }
    return next.t - hopSec / 2.0;
  }

  void addInterval(const Run& r) {
    Press p;
    p.key = r.key;
    p.start = leftEdge(r, hopSeconds());
    p.end = std::max(r.end, p.start);
    p.figures = r.figures;
    if (pending && press.key == p.key && p.start - press.end < limits.maxBridgedGapSeconds) {
      press.end = std::max(press.end, p.end);
      press.figures.add(p.figures);
      return;
    }
    const bool shortOne = p.end - p.start < limits.minDurationSeconds;
    if (pending && shortOne) return;  // a stray window of another key does not end the key that sounds
    if (pending) emit();
    press = p;
    pending = true;
  }

  void emit() {
    pending = false;
    if (press.end - press.start < limits.minDurationSeconds || press.figures.weight <= 0.0) return;
    const Figures& f = press.figures;
    DetectedKey k;
    k.startSeconds = std::max(0.0, press.start);
    k.durationSeconds = press.end - k.startSeconds;
    k.key = keyAt(static_cast<std::size_t>(press.key / 4), static_cast<std::size_t>(press.key % 4));
    k.lowHz = f.lowHz / f.weight;
    k.highHz = f.highHz / f.weight;
    k.lowDbfs = 20.0 * std::log10(f.lowAmp / f.weight);
    k.highDbfs = 20.0 * std::log10(f.highAmp / f.weight);
    k.twistDb = k.lowDbfs - k.highDbfs;
    found.push_back(k);
  }

  void finish() {
    // Silence after the end carries every key's trailing edge through the
    // filter and the windows.
    const std::size_t tail =
        decimator.length() + (window + static_cast<std::size_t>(edgeHops + 2) * hop) * decimator.factor();
    const std::vector<float> zeros(tail, 0.0f);
    feed(zeros.data(), zeros.size());
    if (active) {
      closing.push_back(std::move(run));
      active = false;
    }
    for (Run& r : closing) {
      if (!r.done) {
        r.end = (r.afterCount == 0 ? r.last.t : r.lastAfter.t) + hopSeconds() / 2.0;
        r.done = true;
      }
    }
    while (!closing.empty()) {
      addInterval(closing.front());
      closing.pop_front();
    }
    if (pending) emit();
  }

  double settled() const {
    double t = lastT - (edgeHops + 2) * hopSeconds();
    if (pending) t = std::min(t, press.start);
    if (active) t = std::min(t, run.first.t - (edgeHops + 1) * hopSeconds());
    for (const Run& r : closing) t = std::min(t, r.first.t - (edgeHops + 1) * hopSeconds());
    return t;
  }
};

KeyDetector::KeyDetector(double sampleRate, const KeyDetectorLimits& limits) {
  if (!(sampleRate >= kMinRate && sampleRate <= kMaxRate))
    throw std::invalid_argument("sample rate " + std::to_string(sampleRate) + " Hz is outside 8000 to 192000 Hz");
  m = std::make_unique<Impl>(sampleRate, limits);
}

KeyDetector::~KeyDetector() = default;

void KeyDetector::process(const float* values, std::size_t count) {
  m->feed(values, count);
}

void KeyDetector::finish() {
  m->finish();
}

std::vector<DetectedKey> KeyDetector::takeKeys() {
  return std::exchange(m->found, {});
}

double KeyDetector::settledSeconds() const {
  return m->settled();
}

}  // namespace dtmf
