/*
 * Builds clipboard data that carries one address both as a URL list and as plain text, and hands
 * it to the application's clipboard.
 */
#include "platform/ui/LinkClipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QList>
#include <QUrl>

namespace kestrune {

std::unique_ptr<QMimeData> linkMimeData(const std::string& url) {
    const QString text = QString::fromStdString(url);
    auto data = std::make_unique<QMimeData>();
    // Text that strict parsing rejects becomes an empty URL here, while the plain text still
    // carries it unchanged.
    data->setUrls({QUrl(text, QUrl::StrictMode)});
    data->setText(text);
    return data;
}

void copyLinkToClipboard(const std::string& url) {
    // The clipboard takes ownership.
    QGuiApplication::clipboard()->setMimeData(linkMimeData(url).release());
}

}  // namespace kestrune
