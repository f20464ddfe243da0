// The component's state: a round trip into a fresh instance renders the same bits and the
// controller follows it; malformed states are refused and change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host.h"
#include "signals.h"

namespace vst3test {
namespace {

std::vector<unsigned char> setStateFrom(Plugin& p) {
    p.start(48000.0, 256);
    Changes c;
    const double values[10] = {0.31, 0.62, 0.77, 0.1, 0.93, 1.0, 0.2, 1.0, 0.0, 0.35};
    for (ParamID i = 0; i < 10; ++i) c.add(i, 0, values[i]);
    std::vector<float> x[2] = {std::vector<float>(16), std::vector<float>(16)};
    EXPECT_EQ(p.process(x, 2, 16, &c), kResultOk);
    return p.state();
}

std::vector<float> renderWith(Plugin& p) {
    std::vector<float> l = orvik::test::noise(4096, 3), r = orvik::test::noise(4096, 4);
    if (!p.started) p.start(48000.0, 256);
    p.render(l, r, 256);
    return l;
}

TEST(State, RoundTripsIntoAFreshInstanceAndItsController) {
    Plugin a;
    const std::vector<unsigned char> saved = setStateFrom(a);
    ASSERT_EQ(saved.size(), 52u);
    EXPECT_EQ(std::memcmp(saved.data(), "OrvQ", 4), 0);
    Plugin b;
    MemoryStream s;
    s.bytes = saved;
    s.chunk = 5;  // a stream that hands out a few bytes a read
    ASSERT_EQ(b.component->setState(&s), kResultOk);
    EXPECT_EQ(b.state(), saved);
    s.pos = 0;
    ASSERT_EQ(b.controller->setComponentState(&s), kResultOk);
    EXPECT_EQ(b.controller->getParamNormalized(0), static_cast<double>(0.31f));
    EXPECT_EQ(b.controller->getParamNormalized(9), static_cast<double>(0.35f));
    // A fresh start of the saved one and the restored one: the same bits.
    Plugin a2;
    s.pos = 0;
    ASSERT_EQ(a2.component->setState(&s), kResultOk);
    EXPECT_TRUE(orvik::test::sameBits(renderWith(a2), renderWith(b)));
    // The controller's own state is empty and accepted.
    MemoryStream empty;
    EXPECT_EQ(b.controller->getState(&empty), kResultOk);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(b.controller->setState(&empty), kResultOk);
}

TEST(State, RefusesMalformedStatesAndKeepsItsOwn) {
    Plugin a;
    const std::vector<unsigned char> good = setStateFrom(a);
    auto with = [&](size_t at, const void* bytes, size_t n) {
        std::vector<unsigned char> v = good;
        std::memcpy(v.data() + at, bytes, n);
        return v;
    };
    const float nan = std::nanf(""), big = 1.5f, neg = -0.0001f;
    const int32_t nine = 9, minus = -1, two = 2;
    std::vector<std::vector<unsigned char>> bad = {
        {},
        std::vector<unsigned char>(good.begin(), good.end() - 1),
        std::vector<unsigned char>(good.begin(), good.begin() + 8),
        with(0, "OrvX", 4),
        with(4, &two, 4),
        with(8, &nan, 4),
        with(12, &big, 4),
        with(44, &neg, 4),
        with(48, &nine, 4),
        with(48, &minus, 4),
    };
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    std::vector<unsigned char> huge = good;
    huge.resize(1 << 22, 0x5A);
    bad.push_back(huge);
    for (size_t cut = 1; cut < good.size(); cut += 7) bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));

    Plugin b;
    const std::vector<unsigned char> before = b.state();
    for (size_t k = 0; k < bad.size(); ++k) {
        MemoryStream s;
        s.bytes = bad[k];
        EXPECT_EQ(b.component->setState(&s), kResultFalse) << k;
        s.pos = 0;
        EXPECT_EQ(b.controller->setComponentState(&s), kResultFalse) << k;
        EXPECT_EQ(b.state(), before) << k;
    }
    EXPECT_EQ(b.component->setState(nullptr), kResultFalse);
    EXPECT_EQ(b.component->getState(nullptr), kResultFalse);
    EXPECT_EQ(b.controller->setComponentState(nullptr), kResultFalse);
}

}  // namespace
}  // namespace vst3test
