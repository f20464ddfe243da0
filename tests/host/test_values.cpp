// --set with physical values: orvikEQ's own curves inverted, and a foreign plug-in's values
// found from its display texts. Each value is checked by what `info` then shows.
#include <gtest/gtest.h>

#include "support.h"

namespace orvik::hosttest {
namespace {

std::vector<InfoParam> infoWith(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"info"};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun r = runHost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return infoParams(r.out);
}

const InfoParam* row(const std::vector<InfoParam>& rows, const std::string& name) {
    for (const InfoParam& p : rows) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// The physical form a user reads off info's row: the display text with its unit.
std::string writtenAs(const InfoParam& p) {
    if (p.display == "On" || p.display == "Off") return p.display;
    if (!p.label.empty()) return p.display + p.label;
    return p.forms.find('q') != std::string::npos ? p.display + "q" : p.display;
}

void expectRoundTrip(const std::vector<std::string>& prefix, const std::vector<double>& positions) {
    const std::vector<InfoParam> names = infoWith(prefix);
    ASSERT_FALSE(names.empty());
    for (double x : positions) {
        SCOPED_TRACE("normalized " + std::to_string(x));
        std::vector<std::string> normalized = prefix;
        for (const InfoParam& p : names) {
            if (p.forms.empty()) continue;
            normalized.push_back("--set");
            normalized.push_back(p.name + "=" + std::to_string(x));
        }
        const std::vector<InfoParam> shown = infoWith(normalized);
        ASSERT_EQ(shown.size(), names.size());
        std::vector<std::string> physical = prefix;
        for (const InfoParam& p : shown) {
            if (p.forms.empty()) continue;
            physical.push_back("--set");
            physical.push_back(p.name + "=" + writtenAs(p));
        }
        const std::vector<InfoParam> again = infoWith(physical);
        ASSERT_EQ(again.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i].forms.empty()) continue;
            EXPECT_EQ(again[i].display, shown[i].display) << shown[i].name << "=" << writtenAs(shown[i]);
        }
    }
}

TEST(Values, OrvikPhysicalValuesRoundTripThroughItsDisplayTexts) {
    expectRoundTrip({}, {0.0, 0.07, 0.2, 0.35, 0.5, 0.64, 0.81, 0.93, 1.0});
}

TEST(Values, ForeignPhysicalValuesRoundTripThroughItsDisplayTexts) {
    expectRoundTrip({"--plugin", ORVIK_FIXTURE_UNITS}, {0.0, 0.07, 0.2, 0.35, 0.5, 0.64, 0.81, 0.93, 1.0});
}

struct Written {
    const char* set;
    const char* param;
    const char* value;    // the normalized value info shows, or null
    const char* display;  // the display text, or null
};

void expectWritten(const std::vector<std::string>& prefix, const Written& w) {
    SCOPED_TRACE(w.set);
    std::vector<std::string> args = prefix;
    args.push_back("--set");
    args.push_back(w.set);
    const std::vector<InfoParam> rows = infoWith(args);
    const InfoParam* p = row(rows, w.param);
    ASSERT_NE(p, nullptr);
    if (w.value != nullptr) {
        EXPECT_EQ(p->value, w.value);
    }
    if (w.display != nullptr) {
        EXPECT_EQ(p->display, w.display);
    }
}

TEST(Values, OrvikAcceptsEachWrittenForm) {
    const Written cases[] = {
        {"HP Freq=120Hz", "HP Freq", nullptr, "120"},
        {"HP Freq=20Hz", "HP Freq", "0", nullptr},
        {"HP Freq=20kHz", "HP Freq", "1", nullptr},
        {"HS Freq=2.5kHz", "HS Freq", nullptr, "2.5k"},
        {"HS Freq=2.5k", "HS Freq", nullptr, "2.5k"},
        {" hs freq = 2500 hz ", "HS Freq", nullptr, "2.5k"},
        {"HS Q=0.7q", "HS Q", nullptr, "0.70"},
        {"HP Q=10Q", "HP Q", "1", nullptr},
        {"HS Q=0.7", "HS Q", "0.7", "2.51"},  // a bare number stays normalized
        {"Out Gn=0.4", "Out Gn", "0.4", nullptr},
        {"Out Gn=-3dB", "Out Gn", nullptr, "-3.0"},
        {"Out Gn=+18dB", "Out Gn", "1", nullptr},
        {"HS Gain=-24dB", "HS Gain", "0", nullptr},
        {"HS Gain=+12 dB", "HS Gain", "0.75", nullptr},
        {"Bass Gn=8dB", "Bass Gn", "0.7", nullptr},
        {"Bass En=on", "Bass En", "1", "On"},
        {"FixedEq=ON", "FixedEq", "1", "On"},
    };
    for (const Written& w : cases) expectWritten({}, w);
    // Off from a preset that has the bass stage on.
    expectWritten({"--preset", "Bass Boost"}, {"Bass En=off", "Bass En", "0", "Off"});
}

TEST(Values, ForeignValuesAreFoundInItsDisplayTexts) {
    const Written cases[] = {
        {"Cutoff=120Hz", "Cutoff", nullptr, "120"},
        {"Cutoff=2.5kHz", "Cutoff", nullptr, "2.5k"},
        {"Cutoff=20kHz", "Cutoff", nullptr, "20.0k"},
        {"Cutoff=0.5", "Cutoff", "0.5", "632"},
        {"Level=-6dB", "Level", nullptr, "-6 dB"},   // the unit from the text, which ends at -inf
        {"Level=-200dB", "Level", nullptr, "-200 dB"},
        {"Depth=25%", "Depth", nullptr, "25"},       // falling texts
        {"Depth=100%", "Depth", "0", nullptr},
        {"Power=on", "Power", "1", "On"},
        {"Gain=0.3x2", "Gain", nullptr, "0.300"},
        // Between two texts: the nearer one, the upper one when both are as near.
        {"Cutoff=120.4Hz", "Cutoff", nullptr, "120"},
        {"Cutoff=120.6Hz", "Cutoff", nullptr, "121"},
        {"Cutoff=1234Hz", "Cutoff", nullptr, "1.2k"},
        {"Level=-6.6dB", "Level", nullptr, "-7 dB"},
        {"Depth=25.4%", "Depth", nullptr, "25"},
        {"Depth=25.6%", "Depth", nullptr, "26"},
    };
    for (const Written& w : cases) expectWritten({"--plugin", ORVIK_FIXTURE_UNITS}, w);
}

// A real plug-in whose texts are coarser than its values: LSP's compensation delay shows whole
// metres, so 1.2 m is set where the text is the nearer "1", not the "2" past it.
TEST(Values, AForeignValueBetweenTextsTakesTheNearerText) {
    const std::string lsp = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";  // lsp-plugins-vst
    if (!fs::exists(lsp)) GTEST_SKIP() << lsp << " is not installed";
    const Written cases[] = {
        {"m=1.2m", "m", nullptr, "1"},
        {"m=1.7m", "m", nullptr, "2"},
        {"m=199.2m", "m", nullptr, "199"},
        {"cm=2.54cm", "cm", nullptr, "2.5"},
        {"dry=-100dB", "dry", nullptr, "-80.00"},  // -inf is farther than any number
    };
    for (const Written& w : cases) expectWritten({"--plugin", lsp}, w);
}

TEST(Values, InfoShowsThePhysicalRangeOfEachParameter) {
    struct Expected {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> forms;
    };
    const Expected cases[] = {
        {{},
         {{"HP Freq", "20Hz..20kHz"}, {"HP Q", "0.1q..10q"}, {"HS Freq", "20Hz..20kHz"}, {"HS Q", "0.1q..10q"},
          {"HS Gain", "-24dB..+24dB"}, {"Bass En", "on, off"}, {"Bass Gn", "-20dB..+20dB"},
          {"Dis Hi", "on, off"}, {"FixedEq", "on, off"}, {"Out Gn", "-18dB..+18dB"}}},
        {{"--plugin", ORVIK_FIXTURE_UNITS},
         {{"Cutoff", "20Hz..20.0kHz"}, {"Level", "-inf dB..0 dB"}, {"Depth", "100%..0%"}, {"Power", "on, off"},
          {"Invert", ""}, {"Wobble", ""}, {"Speed", ""}, {"Flat", ""}}},
    };
    for (const Expected& e : cases) {
        const std::vector<InfoParam> rows = infoWith(e.args);
        for (const auto& [name, forms] : e.forms) {
            const InfoParam* p = row(rows, name);
            ASSERT_NE(p, nullptr) << name;
            EXPECT_EQ(p->forms, forms) << name;
        }
    }
}

}  // namespace
}  // namespace orvik::hosttest
