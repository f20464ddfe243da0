// The factory presets as program files, and loading presets by name and by file.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <sstream>

#include "presets.h"
#include "support.h"

namespace orvik::hosttest {
namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | uint32_t{b[at + 3]};
}

// The "Bass Boost" program, byte for byte: 'CcnK', byteSize 88, 'FxCk', version 1, 'NbEq',
// fxVersion 1000, 10 parameters, the name in 28 bytes, ten big-endian floats.
const uint8_t kBassBoost[96] = {
    'C',  'c',  'n',  'K',  0x00, 0x00, 0x00, 0x58, 'F',  'x',  'C',  'k',  0x00, 0x00, 0x00, 0x01,
    'N',  'b',  'E',  'q',  0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x0A, 'B',  'a',  's',  's',
    ' ',  'B',  'o',  'o',  's',  't',  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x3E, 0x4C, 0xCC, 0xCD,  // 0.2   HP Freq
    0x3E, 0xB3, 0x33, 0x33,  // 0.35  HP Q
    0x3F, 0x33, 0x33, 0x33,  // 0.7   HS Freq
    0x3E, 0xB3, 0x33, 0x33,  // 0.35  HS Q
    0x3F, 0x00, 0x00, 0x00,  // 0.5   HS Gain
    0x3F, 0x80, 0x00, 0x00,  // 1     Bass En
    0x3F, 0x33, 0x33, 0x33,  // 0.7   Bass Gn
    0x00, 0x00, 0x00, 0x00,  // 0     Dis Hi
    0x00, 0x00, 0x00, 0x00,  // 0     FixedEq
    0x3F, 0x00, 0x00, 0x00,  // 0.5   Out Gn
};

TEST(Presets, BassBoostFileIsByteExact) {
    const std::vector<uint8_t> file = readBytes(presetDir() + "/Bass Boost.fxp");
    ASSERT_EQ(file.size(), sizeof kBassBoost);
    for (size_t i = 0; i < file.size(); ++i) EXPECT_EQ(file[i], kBassBoost[i]) << "byte " << i;
}

TEST(Presets, EveryFileHoldsItsRow) {
    for (const orvik::Preset& p : orvik::kPresets) {
        SCOPED_TRACE(p.name);
        const std::vector<uint8_t> b = readBytes(presetDir() + "/" + p.name + ".fxp");
        ASSERT_EQ(b.size(), 96u);
        EXPECT_EQ(std::memcmp(b.data(), "CcnK", 4), 0);
        EXPECT_EQ(be32(b, 4), 88u);
        EXPECT_EQ(std::memcmp(b.data() + 8, "FxCk", 4), 0);
        EXPECT_EQ(be32(b, 12), 1u);
        EXPECT_EQ(std::memcmp(b.data() + 16, "NbEq", 4), 0);
        EXPECT_EQ(be32(b, 20), 1000u);
        EXPECT_EQ(be32(b, 24), 10u);
        char name[29] = {};
        std::memcpy(name, b.data() + 28, 28);
        EXPECT_STREQ(name, p.name);
        for (size_t k = std::strlen(p.name); k < 28; ++k) EXPECT_EQ(b[28 + k], 0) << "name padding " << k;
        for (size_t i = 0; i < orvik::kNumParams; ++i) EXPECT_EQ(std::bit_cast<float>(be32(b, 56 + 4 * i)), p.values[i]) << i;
    }
}

// The normalized values of the parameter table that `info` prints.
std::vector<float> tableValues(const std::string& out) {
    std::vector<float> values;
    std::istringstream in(out);
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#  Name", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.empty()) {
            if (inTable) break;
            continue;
        }
        // Columns are two or more blanks apart: index, name, value, display, label.
        std::vector<std::string> cols;
        size_t at = 0;
        while (at < line.size()) {
            size_t end = line.find("  ", at);
            if (end == std::string::npos) end = line.size();
            cols.push_back(line.substr(at, end - at));
            at = line.find_first_not_of(' ', end);
            if (at == std::string::npos) break;
        }
        values.push_back(cols.size() > 2 ? std::stof(cols[2]) : -1.0f);
    }
    return values;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(Presets, ByNameAndByFileGiveTheRows) {
    for (const orvik::Preset& p : orvik::kPresets) {
        SCOPED_TRACE(p.name);
        const std::vector<float> row(std::begin(p.values), std::end(p.values));
        const HostRun byName = runHost({"info", "--preset", upper(p.name)});
        ASSERT_EQ(byName.status, 0) << byName.err;
        EXPECT_EQ(tableValues(byName.out), row) << byName.out;
        const HostRun byFile = runHost({"info", "--fxp", presetDir() + "/" + p.name + ".fxp"});
        ASSERT_EQ(byFile.status, 0) << byFile.err;
        EXPECT_EQ(tableValues(byFile.out), row) << byFile.out;
    }
}

// Without a program the table shows the plug-in's own initial values; --set comes last.
TEST(Presets, SetAppliesAfterThePreset) {
    const HostRun r = runHost({"info", "--preset", "Radio", "--set", "hp freq=0.25", "--set", "OUT GN = 1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<float> want(std::begin(orvik::kPresets[6].values), std::end(orvik::kPresets[6].values));
    want[0] = 0.25f;
    want[9] = 1.0f;
    EXPECT_EQ(tableValues(r.out), want) << r.out;
    EXPECT_NE(r.out.find("Automation reports received: 0"), std::string::npos)
        << "host writes are not reported back" << r.out;
}

}  // namespace
}  // namespace orvik::hosttest
