#pragma once
// The cached profile list with a revision that every change advances. Reading is free; the
// only ways to change the list go through edit() and replace(), so anything keyed by the
// revision (the visible order, the accessibility tree) can never outlive a change.
#include <cstddef>
#include <cstdint>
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
        return items_;
    }
    void replace(std::vector<ConnectionProfile> profiles) {
        ++revision_;
        items_ = std::move(profiles);
    }

private:
    std::vector<ConnectionProfile> items_;
    std::uint64_t revision_ = 0;
};

}  // namespace remote
