#pragma once
// Invariants that cannot fail on well-formed state; reaching a broken one is a programming
// error, reported with its fixed message before the process aborts.

namespace base {

[[noreturn]] void invariant_failed(const char* message);

inline void invariant(bool holds, const char* message) {
    if (!holds) invariant_failed(message);
}

}  // namespace base
