#pragma once

#include "sign-in/SystemBrowser.hpp"

#include <QString>
#include <QStringList>

namespace kestrune {

// The desktop's default browser, through the freedesktop opener (xdg-open), run and watched here
// so that an opener that finds no browser is noticed: it ends with an error, often only after the
// hand-over was answered. An opener that stays (while the browser it started runs) is left alone.
class QtSystemBrowser final : public SystemBrowser {
public:
    // `opener`: the program and its first arguments; the page's address is appended.
    explicit QtSystemBrowser(QStringList opener = {QStringLiteral("xdg-open")});

    // From a worker, the hand-over runs on the application's thread, and the caller waits for its
    // answer only as long as its task is not cancelled (a cancelled wait is false). False when
    // the opener cannot be started at all.
    bool open(const std::string& url, FailureHandler failed = {}) override;

private:
    QStringList opener_;
};

}  // namespace kestrune
