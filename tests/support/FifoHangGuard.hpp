#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace kestrune::testing {

// Runs `body` on a thread of its own. If it has not finished within a minute it is taken to be
// blocked opening one of `fifos` for reading: the test fails, and a writer is opened and closed
// on each FIFO until the body returns, so that a fault shows as a failure instead of a hang.
// An exception of the body is rethrown here.
void runUnblockingFifos(const std::vector<std::filesystem::path>& fifos, const std::function<void()>& body);

}  // namespace kestrune::testing
