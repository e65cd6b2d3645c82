/*
 * Replays timed readings of waiting bytes into a fresh PathAdapter for each case and compares each
 * PictureAdvice, send or skip plus a bitrate, with the table. All times are offsets from one
 * shared start, so the adapter sees only the gaps between steps.
 */
#include "host/share/path_adapter.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

using namespace std::chrono_literals;

struct Step {
    int at_ms;
    std::size_t waiting;
    bool intra;
    PictureAdvice advice;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(PathAdapter, SkipsAndLowersWhileBytesPileUpAndRaisesOnceThePathKeepsUp) {
    // The table's numbers show each lowering multiplies the bitrate by 0.7 (1000, 700, 490, 343,
    // 240, then the 200 floor) and a raise by 1.25 (700 to 875, then capped at 1000).
    const PathAdapterSettings settings{.max_bitrate = 1000,
                                       .min_bitrate = 200,
                                       .high_water = 100,
                                       .low_water = 20,
                                       .lower_every = 250ms,
                                       .raise_after = 1000ms};
    const std::vector<Case> cases = {
        {"a path that keeps up stays at the top", {{0, 10, false, {true, 1000}}, {2000, 10, false, {true, 1000}}}},
        {"piling up skips, lowering once per interval down to the floor",
         {{0, 150, false, {false, 700}},
          {100, 150, false, {false, 700}},
          {300, 150, false, {false, 490}},
          {310, 150, true, {true, 490}},
          {600, 150, false, {false, 343}},
          {900, 150, false, {false, 240}},
          {1200, 150, false, {false, 200}},
          {1500, 150, false, {false, 200}}}},
        {"between the marks nothing moves",
         {{0, 150, false, {false, 700}}, {100, 50, false, {true, 700}}, {3000, 50, false, {true, 700}}}},
        {"raised only after keeping up for a while, and never above the top",
         {{0, 150, false, {false, 700}},
          {100, 10, false, {true, 700}},
          {1000, 10, false, {true, 700}},
          {1100, 10, false, {true, 875}},
          {1200, 50, false, {true, 875}},
          {1300, 10, false, {true, 875}},
          {2200, 10, false, {true, 875}},
          {2300, 10, false, {true, 1000}}}},
    };
    // Intra pictures are sent even while bytes pile up (310 ms), and lowering waits 250 ms after
    // the last one (0, 300, 600). In the last case the reading of 50 at 1200 restarts the
    // keeping-up clock: no raise at 2200, one at 2300, 1000 ms after 1300.
    const auto start = PathAdapter::Clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathAdapter adapter(settings);
        for (const Step& step : c.steps) {
            EXPECT_EQ(adapter.before_picture(step.waiting, step.intra, start + std::chrono::milliseconds(step.at_ms)),
                      step.advice)
                << "at " << step.at_ms << " ms";
        }
    }
}

}  // namespace
}  // namespace host
