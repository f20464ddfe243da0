// Runs the bit-exactness suite; `orvik_bitexact [gtest options] [PLUGIN-LIBRARY]`.
#include <gtest/gtest.h>

#include "test_main.h"

namespace bitexact {
namespace {
const char* g_plugin = nullptr;
}
const char* pluginPath() { return g_plugin; }
}  // namespace bitexact

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 2) return 2;
    if (argc == 2) bitexact::g_plugin = argv[1];
    return RUN_ALL_TESTS();
}
