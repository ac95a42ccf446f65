#pragma once

namespace kestrune {

// Keeps the program's resident set near the memory it uses. Two habits of the C library's
// allocator made it hold several times that after a few hundred requests:
// - every task runs on a thread of its own, and a new thread gets an arena of its own (up to
//   eight per core), each keeping what its thread freed;
// - after a large block is freed, the size above which blocks are mapped on their own rises (up
//   to 32 MiB), so later answers' texts and record arrays land in an arena and stay there.
// Called first thing in a process, before any thread starts.
void tuneAllocator();

}  // namespace kestrune
