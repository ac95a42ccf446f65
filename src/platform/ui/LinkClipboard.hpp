#pragma once

#include <QMimeData>

#include <memory>
#include <string>

namespace kestrune {

// A web address on the clipboard: as plain text for editors and chats, and as text/uri-list for
// what takes links. Nothing opens it.
std::unique_ptr<QMimeData> linkMimeData(const std::string& url);

// Puts linkMimeData(url) on the application's clipboard. Main thread only.
void copyLinkToClipboard(const std::string& url);

}  // namespace kestrune
