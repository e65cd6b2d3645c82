#include "host/app/process_memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

namespace host {
namespace {

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Pictures freed (as when a session ends) leave the process the second time as the first:
// glibc's sliding threshold would serve the second from its heap and keep it.
TEST(ProcessMemory, FreedPicturesLeaveTheProcessEveryTime) {
    const bool honoured = return_large_blocks_when_freed();
    if (kSanitized) {
        EXPECT_FALSE(honoured) << "a sanitizer's allocator was expected to refuse the setting";
        return;
    }
    ASSERT_TRUE(honoured);
    constexpr std::size_t kPicture = 16u << 20;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t before = resident_bytes();
        auto picture = std::make_unique_for_overwrite<char[]>(kPicture);
        std::memset(picture.get(), round, kPicture);
        EXPECT_GE(resident_bytes(), before + kPicture / 2);
        picture.reset();
        EXPECT_LT(resident_bytes(), before + kPicture / 8);
    }
}

}  // namespace
}  // namespace host
