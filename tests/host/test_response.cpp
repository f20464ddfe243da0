// response: the measured curve has the landmarks the filter design puts in it.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <sstream>

#include "support.h"

namespace orvik::hosttest {
namespace {

struct Table {
    std::vector<std::string> columns;
    std::vector<double> hz;
    std::vector<std::vector<double>> db;  // per column after the frequency

    // dB of column `c` at `f`, interpolated over log frequency.
    double at(size_t c, double f) const {
        for (size_t i = 1; i < hz.size(); ++i) {
            if (hz[i] >= f) {
                const double t = std::log(f / hz[i - 1]) / std::log(hz[i] / hz[i - 1]);
                return db[c][i - 1] + t * (db[c][i] - db[c][i - 1]);
            }
        }
        return NAN;
    }
    // The lowest frequency above `from` where column `c` crosses `level`.
    double crossing(size_t c, double level, double from = 0.0) const {
        for (size_t i = 1; i < hz.size(); ++i) {
            if (hz[i - 1] < from) continue;
            const double a = db[c][i - 1] - level, b = db[c][i] - level;
            if ((a <= 0.0) != (b <= 0.0)) return hz[i - 1] * std::pow(hz[i] / hz[i - 1], a / (a - b));
        }
        return NAN;
    }
};

Table readCsv(const std::string& path) {
    Table t;
    std::istringstream in(readText(path));
    std::string line;
    std::getline(in, line);
    std::istringstream header(line);
    for (std::string col; std::getline(header, col, ',');) t.columns.push_back(col);
    t.db.resize(t.columns.size() - 1);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string cell;
        std::getline(row, cell, ',');
        t.hz.push_back(std::stod(cell));
        for (auto& col : t.db) {
            std::getline(row, cell, ',');
            col.push_back(std::stod(cell));
        }
    }
    return t;
}

double db(double x) { return 20.0 * std::log10(x); }

// The plug-in's initial settings: high-pass at 79.6 Hz with Q 0.501, the shelf at 0 dB.
TEST(Response, DefaultSettingsShowTheHighPassAndAFlatTop) {
    TempDir dir;
    const HostRun r = runHost({"response", "--png", dir / "r.png", "--csv", dir / "r.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = readCsv(dir / "r.csv");
    ASSERT_EQ(t.columns, (std::vector<std::string>{"frequency_hz", "current settings"}));
    EXPECT_NEAR(t.hz.front(), 10.0, 1e-3);
    EXPECT_NEAR(t.hz.back(), 22050.0, 1e-3);

    const double hpHz = 20.0 * std::pow(1000.0, double{0.2f}), hpQ = 0.1 * std::pow(100.0, double{0.35f});
    // A second-order high-pass passes Q times the signal at its corner...
    EXPECT_NEAR(t.at(0, hpHz), db(hpQ), 0.05);
    EXPECT_NEAR(t.crossing(0, db(hpQ)), hpHz, hpHz * 0.005);
    // ...falls by 12 dB an octave below it...
    EXPECT_NEAR(t.at(0, hpHz / 8) - t.at(0, hpHz / 16), 12.0, 0.3);
    // ...and leaves the top untouched, the shelf being at 0 dB.
    for (double f : {2000.0, 5000.0, 10000.0, 20000.0}) EXPECT_NEAR(t.at(0, f), 0.0, 0.03) << f;
}

// The presets' shelves, with the high-pass moved down to 20 Hz out of their way: a shelf's
// corner sits at half its gain, and its plateau at the full gain.
TEST(Response, PresetShelvesSitWhereTheyAreDesigned) {
    TempDir dir;
    const HostRun r = runHost({"response", "--rate", "48000", "--preset", "bright", "--preset", "Acoustic",
                               "--preset", "Dark", "--set", "HP Freq=0", "--png", dir / "r.png", "--csv",
                               dir / "r.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = readCsv(dir / "r.csv");
    ASSERT_EQ(t.columns, (std::vector<std::string>{"frequency_hz", "Bright", "Acoustic", "Dark"}));
    EXPECT_NEAR(t.hz.back(), 24000.0, 1e-3);
    const struct {
        float hsFreq, hsGain;
    } rows[] = {{0.8f, 0.7f}, {0.6f, 0.6f}, {0.5f, 0.3f}};
    for (size_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(t.columns[c + 1]);
        const double hsHz = 20.0 * std::pow(1000.0, double{rows[c].hsFreq});
        const double gain = 48.0 * rows[c].hsGain - 24.0;
        EXPECT_NEAR(t.at(c, hsHz), gain / 2, 0.05);
        EXPECT_NEAR(t.crossing(c, gain / 2, 100.0), hsHz, hsHz * 0.01);
        EXPECT_NEAR(t.at(c, 23000.0), gain, 0.3);
    }
}

TEST(Response, PlotIsAPictureWithCurves) {
    TempDir dir;
    const std::string png = dir / "r.png";
    const HostRun r = runHost({"response", "--all-presets", "--png", png, "--width", "900", "--height", "500"});
    ASSERT_EQ(r.status, 0) << r.err;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 900);
    EXPECT_EQ(cairo_image_surface_get_height(s), 500);
    // Coloured pixels: the curves and the legend (the grid and the text are grey).
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    long coloured = 0;
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 900; ++x) {
            const unsigned char* px = data + y * stride + 4 * x;
            coloured += std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 60;
        }
    }
    EXPECT_GT(coloured, 5000);
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace orvik::hosttest
