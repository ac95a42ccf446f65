#pragma once

#include <QStandardPaths>
#include <QStringList>

namespace kestrune::testing {

// The desktop's real opener (xdg-open) in an environment where it finds no browser: no display,
// no desktop session, no session bus, and a BROWSER that does not exist. It ends with an error,
// as on a desktop without a browser, and never opens the developer's own. Empty when the opener
// is not installed.
inline QStringList noBrowserOpener() {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return {};
    return {QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("PATH=/usr/bin:/bin"),
            QStringLiteral("HOME=/nonexistent"), QStringLiteral("BROWSER=/nonexistent/kestrune-no-browser"), opener};
}

}  // namespace kestrune::testing
