#pragma once
// How the process's allocator hands memory back to the system.

namespace host {

// Blocks of a picture's size get mappings of their own, so freeing one returns it to the system
// at once, on whichever thread that happens. glibc otherwise raises that threshold to the size
// of the largest block freed, and from then on serves pictures from its heaps, which keep the
// memory when they are freed: only the first batch of pictures ever left. False when the
// allocator does not take the setting (a sanitizer's).
bool return_large_blocks_when_freed();

}  // namespace host
