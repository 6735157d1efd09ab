#pragma once
// A plain ordered list of points (X, Y, label, colour) for work series that
// belong to no chart: spectra by bin and by frequency, live work lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dtmf {

class Series {
public:
    explicit Series(std::uint32_t colour = 0) : m_colour(colour) {}

    std::size_t count() const { return m_ys.size(); }
    double x(std::size_t i) const { return m_xs[i]; }
    double y(std::size_t i) const { return m_ys[i]; }
    const std::string& label(std::size_t i) const { return m_labels[i]; }
    std::uint32_t pointColour(std::size_t i) const { return m_colours[i]; }
    std::uint32_t colour() const { return m_colour; }
    void setColour(std::uint32_t colour) { m_colour = colour; }

    // Y values in index order, contiguous.
    std::span<const double> ys() const { return m_ys; }

    // Appends by Y alone: X becomes the number of points held before.
    void add(double y) { addXY(static_cast<double>(m_ys.size()), y); }
    void addXY(double x, double y, std::string label = {})
    {
        m_xs.push_back(x);
        m_ys.push_back(y);
        m_labels.push_back(std::move(label));
        m_colours.push_back(m_colour);
    }
    void reserve(std::size_t n)
    {
        m_xs.reserve(n);
        m_ys.reserve(n);
        m_labels.reserve(n);
        m_colours.reserve(n);
    }
    void clear()
    {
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
    std::vector<std::string> m_labels;
    std::vector<std::uint32_t> m_colours;
};

} // namespace dtmf
