// The recording host that every suite hands to the plug-in: reports from many threads at once
// are all kept, a host action taken on a report may call back into the host, and the answers
// follow the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "recording_host.h"

namespace orvik::test {
namespace {

class RecordingHostTest : public ::testing::Test {
protected:
    void SetUp() override { RecordingHost::reset(); }
    void TearDown() override { RecordingHost::reset(); }
};

intptr_t call(int32_t opcode, int32_t index = 0, float opt = 0.0f) {
    return RecordingHost::callback(nullptr, opcode, index, 0, nullptr, opt);
}

TEST_F(RecordingHostTest, ReportsFromManyThreadsAreAllKept) {
    constexpr int kThreads = 8, kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                call(vst2::audioMasterAutomate, t, static_cast<float>(i));
                call(vst2::audioMasterVersion);
            }
        });
    for (std::thread& th : threads) th.join();
    const std::vector<Report> reports = RecordingHost::takeReports();
    ASSERT_EQ(reports.size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::pair<int32_t, float>> seen;
    for (const Report& r : reports) seen.insert({r.index, r.value});
    EXPECT_EQ(seen.size(), reports.size()) << "a report was lost or doubled";
    // Each thread's reports keep their order, and carry that thread's id.
    for (int t = 0; t < kThreads; ++t) {
        std::vector<const Report*> own;
        for (const Report& r : reports)
            if (r.index == t) own.push_back(&r);
        ASSERT_EQ(own.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(own[static_cast<size_t>(i)]->value, static_cast<float>(i)) << "thread " << t;
            EXPECT_EQ(own[static_cast<size_t>(i)]->thread, own[0]->thread);
        }
    }
    EXPECT_EQ(RecordingHost::reportCount(), 0u) << "taken reports are gone";
    EXPECT_EQ(RecordingHost::calls().size(), static_cast<size_t>(kThreads * kEach)) << "the other calls stay";
}

// A host's action on a report may call the host again (the editor it closes reports, a
// parameter it sets is read back): the action runs outside the recorder's lock.
TEST_F(RecordingHostTest, AnActionOnAReportMayCallTheHostAgain) {
    int actions = 0;
    RecordingHost::onAutomate([&actions](vst2::AEffect*) {
        ++actions;
        (void)RecordingHost::calls();
        if (actions == 1) call(vst2::audioMasterAutomate, 7, 0.25f);
    });
    std::thread reporter([] { call(vst2::audioMasterAutomate, 3, 0.5f); });
    reporter.join();
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(RecordingHost::takeReports(), (std::vector<Report>{{3, 0.5f}, {7, 0.25f}}));
}

TEST_F(RecordingHostTest, AnswersFollowTheSettings) {
    const struct {
        const char* what;
        void (*setUp)();
        int32_t opcode;
        intptr_t answer;
    } cases[] = {
        {"version", [] {}, vst2::audioMasterVersion, 2400},
        {"a refused version", [] { RecordingHost::reset(0); }, vst2::audioMasterVersion, 0},
        {"sample rate", [] {}, vst2::audioMasterGetSampleRate, 44100},
        {"another sample rate", [] { RecordingHost::setSampleRate(96000); }, vst2::audioMasterGetSampleRate, 96000},
        {"block size", [] {}, vst2::audioMasterGetBlockSize, 512},
        {"another block size", [] { RecordingHost::setBlockSize(64); }, vst2::audioMasterGetBlockSize, 64},
        {"a report", [] {}, vst2::audioMasterAutomate, 0},
        {"anything else", [] {}, vst2::audioMasterIdle, 0},
    };
    for (const auto& c : cases) {
        RecordingHost::reset();
        c.setUp();
        EXPECT_EQ(call(c.opcode), c.answer) << c.what;
        EXPECT_EQ(RecordingHost::calls().size(), 1u) << c.what;
    }
}

// Off, nothing is recorded (the callback allocates nothing), and the answers stay.
TEST_F(RecordingHostTest, NotRecordingStillAnswers) {
    RecordingHost::record(false);
    int actions = 0;
    RecordingHost::onAutomate([&actions](vst2::AEffect*) { ++actions; });
    EXPECT_EQ(call(vst2::audioMasterVersion), 2400);
    call(vst2::audioMasterAutomate, 1, 1.0f);
    EXPECT_TRUE(RecordingHost::calls().empty());
    EXPECT_EQ(actions, 0);
    RecordingHost::reset();
    call(vst2::audioMasterVersion);
    EXPECT_EQ(RecordingHost::calls().size(), 1u) << "reset records again";
}

}  // namespace
}  // namespace orvik::test
