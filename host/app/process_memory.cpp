#include "host/app/process_memory.h"

#include <malloc.h>

namespace host {

bool return_large_blocks_when_freed() {
    // glibc's starting threshold; fixing it also stops the sliding.
    constexpr int kThreshold = 128 * 1024;
    return mallopt(M_MMAP_THRESHOLD, kThreshold) == 1;
}

}  // namespace host
