#pragma once

#include "sign-in/SystemBrowser.hpp"

namespace kestrune {

// The desktop's default browser, through Qt's desktop services (xdg-open on Linux desktops).
// Platforms without such a service, the offscreen one among them, take nothing: open() is false.
class QtSystemBrowser final : public SystemBrowser {
public:
    // From a worker, the hand-over runs on the application's thread, and the caller waits for its
    // answer only as long as its task is not cancelled (a cancelled wait is false).
    bool open(const std::string& url) override;
};

}  // namespace kestrune
