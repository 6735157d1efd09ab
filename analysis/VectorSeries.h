#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace dtmf {

// A plain vector of values seen as the sample series that MakeSpectrum reads.
struct VectorValues {
  const std::vector<double>& values;
  std::size_t count() const { return values.size(); }
  double y(std::size_t i) const { return values[i]; }
};

// A plain vector that MakeSpectrum appends its levels to.
struct VectorLevels {
  std::vector<double>& levels;
  void add(double level) { levels.push_back(level); }
  std::span<const double> ys() const { return levels; }
};

}  // namespace dtmf
