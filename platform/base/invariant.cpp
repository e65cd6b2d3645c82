/*
 * Prints a broken invariant's message to stderr, flushes, then aborts the process.
 */
#include "platform/base/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace base {

void invariant_failed(const char* message) {
    std::fprintf(stderr, "invariant violated: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace base
