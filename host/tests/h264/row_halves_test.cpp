#include "host/h264/row_halves.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

// Every row is handed out exactly once, the split on a multiple of the alignment, and the
// bottom half on the helper thread when there are two halves.
TEST(RowHalves, EveryRowOnceSplitOnTheAlignment) {
    struct Case {
        int rows;
        int align;
    };
    const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {7, 2}, {1080, 2}, {721, 16}, {5, 1}};
    RowHalves halves;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rows << " rows, align " << c.align);
            std::mutex mutex;
            std::vector<int> seen(static_cast<std::size_t>(c.rows), 0);
            std::vector<std::pair<int, std::thread::id>> starts;
            halves.run(c.rows, c.align, [&](int first, int count) {
                const std::lock_guard lock(mutex);
                starts.emplace_back(first, std::this_thread::get_id());
                for (int r = first; r < first + count; ++r) ++seen[static_cast<std::size_t>(r)];
            });
            for (int r = 0; r < c.rows; ++r) EXPECT_EQ(seen[static_cast<std::size_t>(r)], 1) << "row " << r;
            for (const auto& [first, thread] : starts) {
                EXPECT_EQ(first % c.align, 0);
                EXPECT_EQ(thread == std::this_thread::get_id(), first == 0) << "half from row " << first;
            }
        }
    }
}

}  // namespace
}  // namespace host
