#pragma once

#include <QString>
#include <QStringList>

namespace kestrune {

// What the command line asks to open: absolute local paths, resolved against the caller's working
// directory; callback URLs of the browser passkey sign-in ("zorvane.kestrune:", as the desktop
// hands them over, at most maximumPasskeyCallbackBytes); and the arguments refused (URLs of any
// other scheme but file, over-long callbacks).
struct LaunchTargets {
    QStringList paths;
    QStringList passkeyCallbacks;
    QStringList refused;
};

// A callback is a short URL; anything longer is not one of ours.
constexpr qsizetype maximumPasskeyCallbackBytes = 4096;

LaunchTargets resolveLaunchArguments(const QStringList& arguments, const QString& workingDirectory);

// Why a list of paths from another process cannot be opened, or an empty string when it can:
// each entry must be an absolute, local path of sane length.
QString refusalOfForwardedPaths(const QStringList& paths);
// The same for a passkey callback URL from another process: the scheme "zorvane.kestrune" and
// at most maximumPasskeyCallbackBytes of UTF-8.
QString refusalOfPasskeyCallback(const QString& url);

}  // namespace kestrune
