#pragma once
// A plain ordered list of points (X, Y, label, colour) for work series that
// belong to no chart: spectra by bin and by frequency, live work lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dtmf {

// Labels and point colours cost nothing while no point has a label and every
// point has the series colour: a spectrum of millions of bins then holds its
// X and Y values only.
class Series {
 public:
  explicit Series(std::uint32_t colour = 0) : m_colour(colour) {}

  std::size_t count() const { return m_ys.size(); }
  double x(std::size_t i) const { return m_xs[i]; }
  double y(std::size_t i) const { return m_ys[i]; }
  const std::string& label(std::size_t i) const {
    static const std::string none;
    return i < m_labels.size() ? m_labels[i] : none;
  }
  std::uint32_t pointColour(std::size_t i) const { return m_colours.empty() ? m_pointsColour : m_colours[i]; }
  std::uint32_t colour() const { return m_colour; }
  void setColour(std::uint32_t colour) { m_colour = colour; }

  // Y values in index order, contiguous.
  std::span<const double> ys() const { return m_ys; }

  // Appends by Y alone: X becomes the number of points held before.
  void add(double y) { addXY(static_cast<double>(m_ys.size()), y); }
  // Appends a point with the series colour. When memory runs out the series
  // stays as it was.
  void addXY(double x, double y, std::string label = {}) {
    const std::size_t n = m_ys.size();
    m_xs.push_back(x);
    try {
      m_ys.push_back(y);
      if (!label.empty() || !m_labels.empty()) {
        m_labels.resize(n);
        m_labels.push_back(std::move(label));
      }
      if (n == 0 && m_colours.empty()) {
        m_pointsColour = m_colour;
      } else if (!m_colours.empty() || m_colour != m_pointsColour) {
        m_colours.resize(n, m_pointsColour);
        m_colours.push_back(m_colour);
      }
    } catch (...) {
      m_xs.resize(n);
      m_ys.resize(n);
      if (m_labels.size() > n) m_labels.resize(n);
      if (m_colours.size() > n) m_colours.resize(n);
      throw;
    }
  }
  void reserve(std::size_t n) {
    m_xs.reserve(n);
    m_ys.reserve(n);
  }
  void clear() {
    m_xs.clear();
    m_ys.clear();
    m_labels.clear();
    m_colours.clear();
  }
  // Copies points, labels, colours and the series colour.
  void assign(const Series& other) { *this = other; }

 private:
  std::uint32_t m_colour;
  std::vector<double> m_xs;
  std::vector<double> m_ys;
  std::vector<std::string> m_labels;     // empty while no point has a label
  std::vector<std::uint32_t> m_colours;  // empty while every point has m_pointsColour
  std::uint32_t m_pointsColour = 0;
};

}  // namespace dtmf
