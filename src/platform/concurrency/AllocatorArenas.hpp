#pragma once

namespace kestrune {

// Every task runs on a thread of its own, and the C library gives a new thread an allocation arena
// of its own (up to eight per core), each keeping what its thread freed: after a few hundred
// requests the program held several times the memory it used. A few shared arenas keep the
// resident set near what is in use. Called first thing in a process, before any thread starts.
void limitAllocatorArenas();

}  // namespace kestrune
