/*
 * Builds one clipboard payload that carries the same files in several formats, so a program that
 * pastes can take the one it knows, and hands it to the application's clipboard.
 */
#include "platform/ui/FileClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QUrl>

namespace kestrune {

std::unique_ptr<QMimeData> fileCopyMimeData(const std::vector<std::filesystem::path>& files) {
    QList<QUrl> urls;
    QStringList paths;
    QByteArray gnome("copy");
    for (const auto& file : files) {
        const QString path = QString::fromStdString(file.string());
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        paths.append(path);
        // The newline goes before each URL, so two files give three lines with none left empty at
        // the end.
        gnome += '\n' + url.toEncoded();
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    data->setData(QStringLiteral("application/x-kde-cutselection"), QByteArrayLiteral("0"));
    data->setText(paths.join(QLatin1Char('\n')));
    return data;
}

void copyFilesToClipboard(const std::vector<std::filesystem::path>& files) {
    // The clipboard takes ownership.
    QGuiApplication::clipboard()->setMimeData(fileCopyMimeData(files).release());
}

}  // namespace kestrune
