#pragma once

#include "sign-in/SystemBrowser.hpp"

#include <string>

namespace kestrune::bench {

// The benchmarks' windows never sign in through a browser.
class NoSystemBrowser final : public SystemBrowser {
public:
    bool open(const std::string&, FailureHandler = {}) override { return false; }
};

}  // namespace kestrune::bench
