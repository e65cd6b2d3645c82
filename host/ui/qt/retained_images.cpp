/*
 * Keeps a process-wide, mutex-guarded map from placement keys to images, paired with a list that
 * orders keys from most to least recently used. Each entry holds its own list position, so a
 * lookup moves it to the front in constant time, and eviction drops from the back until the byte
 * total fits the caller's budget.
 */
#include "host/ui/qt/retained_images.h"

#include <malloc.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace host {
namespace {

struct Entry {
    QImage image;
    // This iterator stays valid through list splices and node extraction, which is what lets the
    // map and the list stay linked.
    std::list<std::string>::iterator age;  // position in `by_age`
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Store {
    std::mutex mutex;
    std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> entries;
    std::list<std::string> by_age;  // most recently used at the front
    std::size_t bytes = 0;

    // The caller has to ensure by_age is not empty; every key in by_age has a matching entry.
    void drop_oldest() {
        auto found = entries.find(by_age.back());
        bytes -= static_cast<std::size_t>(found->second.image.sizeInBytes());
        entries.erase(found);
        by_age.pop_back();
    }
};

// Never destroyed, like the text cache beside it: frames may be drawn until the very end.
Store& store() {
    // The store is deliberately leaked, so it is never torn down while a late frame still uses it.
    static Store* instance = new Store;
    return *instance;
}

}  // namespace

std::optional<QImage> find_retained_image(std::string_view key) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    auto found = s.entries.find(key);
    if (found == s.entries.end()) return std::nullopt;
    s.by_age.splice(s.by_age.begin(), s.by_age, found->second.age);
    // QImage is implicitly shared, so the returned copy shares its pixels with the kept image.
    return found->second.image;
}

std::size_t retained_image_budget(double device_pixels) {
    constexpr std::size_t kFloor = 4u << 20;
    // The budget is 12 bytes per device pixel, or three screens of 4-byte pixels. A 1920×1080
    // window gets 24,883,200 bytes, a 300×200 window is raised to the 4 MiB floor, and anything
    // over 64 MiB is capped.
    const double wanted = 3 * 4 * std::max(device_pixels, 0.0);
    if (wanted >= static_cast<double>(kRetainedImageBytes)) return kRetainedImageBytes;
    return std::max(kFloor, static_cast<std::size_t>(wanted));
}

void keep_retained_image(std::string key, QImage image, std::size_t budget) {
    budget = std::min(budget, kRetainedImageBytes);
    const auto size = static_cast<std::size_t>(image.sizeInBytes());
    // An oversized image is rejected before the lock is taken and before anything is evicted.
    if (size > budget) return;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    // An existing image under the same key is removed first, so its bytes are not counted twice.
    if (auto found = s.entries.find(key); found != s.entries.end()) {
        s.bytes -= static_cast<std::size_t>(found->second.image.sizeInBytes());
        s.by_age.erase(found->second.age);
        s.entries.erase(found);
    }
    while (s.bytes + size > budget && !s.by_age.empty()) s.drop_oldest();
    s.by_age.push_front(key);
    s.entries.emplace(std::move(key), Entry{std::move(image), s.by_age.begin()});
    s.bytes += size;
}

void keep_only_retained_images(std::span<const std::string> keys) {
    Store& s = store();
    {
        const std::lock_guard lock(s.mutex);
        std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> kept;
        for (const std::string& key : keys) {
            // Extracting moves the map nodes, so the kept entries keep their age positions and
            // their byte counts.
            if (auto found = s.entries.find(key); found != s.entries.end()) kept.insert(s.entries.extract(found));
        }
        // When everything left was wanted, nothing is freed, and the early return also skips the
        // trim.
        if (s.entries.empty()) {
            s.entries = std::move(kept);
            return;
        }
        // Whatever was not extracted is taken off the byte total and out of the age list before
        // the map is replaced.
        for (auto& [key, entry] : s.entries) {
            s.bytes -= static_cast<std::size_t>(entry.image.sizeInBytes());
            s.by_age.erase(entry.age);
        }
        s.entries = std::move(kept);
    }
    // The images are freed into the allocator, which would keep most of them otherwise.
    malloc_trim(0);
}

std::size_t retained_image_bytes() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.bytes;
}

}  // namespace host
