// Fixtures of the robustness suites: each needs the built plug-in, some the probe too.
#pragma once

#include <gtest/gtest.h>

#include "host.h"
#include "probe.h"

namespace orvik::robust {

class WithPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Plugin::get().entry, nullptr) << Plugin::get().path << ": " << Plugin::get().error;
    }
};

class WithProbe : public WithPlugin {
protected:
    void SetUp() override {
        WithPlugin::SetUp();
        if (HasFatalFailure()) return;
        probe::attach(Plugin::get().module);
        if (probe::method() == nullptr) GTEST_SKIP() << "this build cannot see the plug-in's allocations";
    }
};

}  // namespace orvik::robust
