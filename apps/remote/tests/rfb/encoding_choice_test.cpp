/*
 * Drives EncodingChooser with measured updates, each a byte count and a wait, and checks three
 * things: when observe() reports a plan change, what rate() reads, and which encoding numbers
 * encodings_for() asks for per plan. A rate is bytes over wait, so 100 KiB over 200 ms is 512000
 * bytes a second. Updates under 32 KiB are not measured. rate() stays empty until four updates
 * have been measured and is then the median of the latest four, so a plan change comes at the
 * fourth measured update at the earliest.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "rfb/encoding_choice.h"
#include "rfb/protocol_numbers.h"

namespace remote {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kKiB = 1024;

// One update fed to observe(): its size, how long it kept the client waiting, and the change
// observe() must report for it.
struct Measured {
    std::uint64_t bytes;
    std::chrono::nanoseconds waited;
    std::optional<EncodingPlan> change;  // what observe() says after this update
};

TEST(EncodingChoice, TheMeasuredRateChoosesWithAGapBetweenTheThresholds) {
    constexpr auto kJpeg = EncodingPlan::TightJpeg;
    constexpr auto kLossless = EncodingPlan::Lossless;
    struct Case {
        const char* name;
        std::vector<Measured> updates;
        EncodingPlan final_plan;
    };
    // The rates in these cases place the thresholds. From lossless, 2560000 B/s (250 KiB in 100
    // ms) switches to JPEG and 6144000 B/s (300 KiB in 50 ms) does not. From JPEG, 6144000 B/s
    // stays and a median of 15872000 B/s returns to lossless.
    const Case cases[] = {
        {"loopback: big updates that keep nothing waiting stay lossless",
         {{500 * kKiB, 1ms, {}}, {800 * kKiB, 0ns, {}}, {300 * kKiB, 2ms, {}}, {500 * kKiB, 1ms, {}}},
         kLossless},
        {"a 500 kB/s link turns to JPEG at the fourth measured update",
         {{100 * kKiB, 200ms, {}}, {100 * kKiB, 200ms, {}}, {100 * kKiB, 200ms, {}}, {100 * kKiB, 200ms, kJpeg}},
         kJpeg},
        {"updates under 32 KiB are not measured",
         {{31 * kKiB, 1s, {}}, {31 * kKiB, 1s, {}}, {31 * kKiB, 1s, {}}, {31 * kKiB, 1s, {}}, {31 * kKiB, 1s, {}}},
         kLossless},
        {"a 20 Mbit/s link (2.5 MB/s) turns to JPEG",
         {{250 * kKiB, 100ms, {}}, {250 * kKiB, 100ms, {}}, {250 * kKiB, 100ms, {}}, {250 * kKiB, 100ms, kJpeg}},
         kJpeg},
        {"6 MB/s lies between the thresholds: lossless stays",
         {{300 * kKiB, 50ms, {}}, {300 * kKiB, 50ms, {}}, {300 * kKiB, 50ms, {}}, {300 * kKiB, 50ms, {}}},
         kLossless},
        {"one update held up among fast ones does not decide",
         {{100 * kKiB, 1ms, {}}, {100 * kKiB, 1ms, {}}, {100 * kKiB, 2s, {}}, {100 * kKiB, 1ms, {}}},
         kLossless},
        {"after the switch the rate is measured afresh; 6 MB/s keeps JPEG, 25 MB/s ends it",
         {{100 * kKiB, 200ms, {}},
          {100 * kKiB, 200ms, {}},
          {100 * kKiB, 200ms, {}},
          {100 * kKiB, 200ms, kJpeg},
          {300 * kKiB, 50ms, {}},
          {300 * kKiB, 50ms, {}},
          {300 * kKiB, 50ms, {}},
          {300 * kKiB, 50ms, {}},
          // Two of four at 25.6 MB/s put the median at 15.9 MB/s.
          {1000 * kKiB, 40ms, {}},
          {1000 * kKiB, 40ms, kLossless}},
         kLossless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh chooser for each case starts lossless with no samples, which is why no change
        // can be reported before the fourth measured update.
        EncodingChooser chooser;
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            SCOPED_TRACE(i);
            // Each update is checked for its own reported change, so a switch one update early or
            // late fails here, not only in the final plan.
            EXPECT_EQ(chooser.observe(c.updates[i].bytes, c.updates[i].waited), c.updates[i].change);
        }
        EXPECT_EQ(chooser.plan(), c.final_plan);
    }
}

TEST(EncodingChoice, TheRateIsTheMedianOfTheLastFourMeasuredUpdates) {
    EncodingChooser chooser;
    EXPECT_FALSE(chooser.rate());
    // Three measured samples, one short of the four a rate needs.
    for (auto waited : {100ms, 200ms, 400ms}) chooser.observe(4000 * kKiB, waited);
    EXPECT_FALSE(chooser.rate());
    chooser.observe(4000 * kKiB, 800ms);
    // 40960000, 20480000, 10240000 and 5120000 bytes a second: the middle two average 15360000.
    ASSERT_TRUE(chooser.rate());
    EXPECT_DOUBLE_EQ(*chooser.rate(), 15360000.0);
    chooser.observe(4000 * kKiB, 0ns);  // replaces the oldest
    // The zero-wait sample must rank at least as fast as 20480000 for the middle two to remain
    // 10240000 and 20480000, whose mean is still 15360000.
    EXPECT_DOUBLE_EQ(*chooser.rate(), 15360000.0);
}

TEST(EncodingChoice, EachPlanAsksForItsEncodingsAndLevels) {
    namespace e = rfb::encoding;
    // Every plan's list ends with these same seven capability encodings, appended by with_tail.
    const std::vector<std::int32_t> tail = {e::kDesktopSize,      e::kExtendedDesktopSize, e::kCursor,
                                            e::kLastRect,         e::kExtendedClipboard,   e::kFence,
                                            e::kContinuousUpdates};
    auto with_tail = [&](std::vector<std::int32_t> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(encodings_for(default_request(EncodingPlan::Lossless)),
              with_tail({e::kZrle, e::kTight, e::kHextile, e::kRaw, e::kCopyRect, e::kRre, -254}));
    EXPECT_EQ(encodings_for(default_request(EncodingPlan::TightJpeg)),
              with_tail({e::kTight, e::kZrle, e::kHextile, e::kRaw, e::kCopyRect, e::kRre, -250, -26}));
    // With explicit levels, TightLossless adds one trailing number and TightJpeg adds two. The
    // levels change those numbers, while the order before them depends only on whether the plan is
    // Lossless.
    EXPECT_EQ(encodings_for({EncodingPlan::TightLossless, 0, 9}),
              with_tail({e::kTight, e::kZrle, e::kHextile, e::kRaw, e::kCopyRect, e::kRre, -256}));
    EXPECT_EQ(encodings_for({EncodingPlan::TightJpeg, 9, 0}),
              with_tail({e::kTight, e::kZrle, e::kHextile, e::kRaw, e::kCopyRect, e::kRre, -247, -32}));
}

}  // namespace
}  // namespace remote
