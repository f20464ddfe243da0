// The Linux editor suite's main: takes the plug-in binary to load from the command line.
#include <cstdio>

#include <gtest/gtest.h>

#include "x11_host.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest options] PLUGIN-LIBRARY\n", argv[0]);
        return 2;
    }
    orvik::x11test::g_pluginPath = argv[1];
    return RUN_ALL_TESTS();
}
