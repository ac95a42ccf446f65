/*
 * Sorts launch arguments into paths, sign-in callbacks and refusals, and vets what another process
 * hands over. Each argument lands in exactly one of the three lists, and order is kept within a
 * list. The refusal functions answer with a reason, or an empty string for acceptance; the launch
 * path uses the callback check too, so both routes share one length limit.
 */
#include "app/ui/LaunchArguments.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace kestrune {

namespace {

// Bounds on what another process may hand over in one request.
constexpr qsizetype maximumForwardedPaths = 4096;
constexpr qsizetype maximumPathLength = 4096;

// "scheme://…" or "scheme:/…"; a bare "name:thing" stays a (relative) file name.
bool looksLikeUrl(const QString& argument) {
    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:/"));
    return url.match(argument).hasMatch();
}

bool isPasskeyCallback(const QString& argument) {
    return argument.startsWith(QStringLiteral("zorvane.kestrune:"), Qt::CaseInsensitive);
}

}  // namespace

LaunchTargets resolveLaunchArguments(const QStringList& arguments, const QString& workingDirectory) {
    LaunchTargets targets;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.contains(QChar(0))) {
            targets.refused.append(argument);
            continue;
        }
        // Must come before the URL test: "zorvane.kestrune:/x" also looks like a URL and would be
        // refused there as not a local file.
        if (isPasskeyCallback(argument)) {
            // Handed on as written: the sign-in checks it, and its query is never shown.
            if (refusalOfPasskeyCallback(argument).isEmpty()) {
                targets.passkeyCallbacks.append(argument);
            } else {
                targets.refused.append(QStringLiteral("zorvane.kestrune: (a callback URL that is too long)"));
            }
            continue;
        }
        QString path = argument;
        if (looksLikeUrl(argument)) {
            const QUrl url(argument);
            if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
                targets.refused.append(argument);
                continue;
            }
            path = url.toLocalFile();
        }
        // With "/home/u" as working directory, "../a.zip" becomes "/home/a.zip"; an absolute path
        // keeps its own root.
        targets.paths.append(QDir::cleanPath(base.absoluteFilePath(path)));
    }
    return targets;
}

QString refusalOfForwardedPaths(const QStringList& paths) {
    if (paths.isEmpty()) return QStringLiteral("no paths were given");
    if (paths.size() > maximumForwardedPaths) return QStringLiteral("too many paths in one request");
    for (const QString& path : paths) {
        if (path.size() > maximumPathLength) return QStringLiteral("a path is too long");
        if (path.contains(QChar(0))) return QStringLiteral("a path holds a NUL character");
        if (!path.startsWith(QLatin1Char('/'))) return QStringLiteral("only absolute local paths are accepted");
    }
    return {};
}

QString refusalOfPasskeyCallback(const QString& url) {
    if (!isPasskeyCallback(url)) return QStringLiteral("not a zorvane.kestrune: callback URL");
    // The limit counts encoded bytes, not QString's UTF-16 units: "é" counts as two.
    if (url.toUtf8().size() > maximumPasskeyCallbackBytes) return QStringLiteral("the callback URL is too long");
    return {};
}

}  // namespace kestrune
