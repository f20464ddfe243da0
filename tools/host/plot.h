// Magnitude-response plots: dB over a logarithmic frequency axis, drawn with cairo into a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvik::host {

struct PlotCurve {
    std::string label;
    std::vector<double> db;  // one value per frequency
};

// The PNG file's bytes.
std::vector<uint8_t> plotResponse(const std::vector<double>& freqs, const std::vector<PlotCurve>& curves,
                  const std::string& title, int width, int height);

}  // namespace orvik::host
