#pragma once
// The cached profile list with a revision that every change advances. Reading is free; the
// only ways to change the list go through edit(), replace() and set(), so anything keyed by the
// revision (the visible order, the accessibility tree) can never outlive a change. A profile
// replaced in place is remembered, so those can follow a small edit without looking at every
// profile.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "doc/profile.h"

namespace remote {

class ProfileList {
public:
    explicit ProfileList(std::vector<ConnectionProfile> profiles = {}) : items_(std::move(profiles)) {}

    const std::vector<ConnectionProfile>& items() const { return items_; }
    operator const std::vector<ConnectionProfile>&() const { return items_; }  // NOLINT: read-only view
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ConnectionProfile& operator[](std::size_t i) const { return items_[i]; }
    auto begin() const { return items_.cbegin(); }
    auto end() const { return items_.cend(); }

    // Counts changes; it only grows.
    std::uint64_t revision() const { return revision_; }

    // Write access; the revision advances even if the caller ends up changing nothing.
    std::vector<ConnectionProfile>& edit() {
        ++revision_;
        recent_.clear();
        return items_;
    }
    void replace(std::vector<ConnectionProfile> profiles) {
        ++revision_;
        recent_.clear();
        items_ = std::move(profiles);
    }
    // Replaces the profile at `i` (which must exist).
    void set(std::size_t i, ConnectionProfile profile) {
        ++revision_;
        items_[i] = std::move(profile);
        if (recent_.size() == kRemembered) recent_.erase(recent_.begin());
        recent_.push_back(i);
    }

    // The indexes of the profiles replaced since `revision`, when nothing else changed since;
    // none when the list changed otherwise or too many changes ago.
    std::optional<std::vector<std::size_t>> changed_since(std::uint64_t revision) const {
        if (revision > revision_ || revision_ - revision > recent_.size()) return std::nullopt;
        return std::vector<std::size_t>(recent_.end() - static_cast<std::ptrdiff_t>(revision_ - revision),
                                        recent_.end());
    }

private:
    static constexpr std::size_t kRemembered = 16;

    std::vector<ConnectionProfile> items_;
    std::uint64_t revision_ = 0;
    std::vector<std::size_t> recent_;  // one per revision, the newest last
};

}  // namespace remote
