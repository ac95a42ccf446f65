#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// What the command line asks to open: absolute local paths, resolved against the caller's working
// directory, and the arguments refused (URLs of any scheme but file).
struct LaunchTargets {
    QStringList paths;
    QStringList refused;
};

LaunchTargets resolveLaunchArguments(const QStringList& arguments, const QString& workingDirectory);

// Why a list of paths from another process cannot be opened, or an empty string when it can:
// each entry must be an absolute, local path of sane length.
QString refusalOfForwardedPaths(const QStringList& paths);

}  // namespace kestrune
