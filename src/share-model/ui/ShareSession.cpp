/*
 * Makes the operation status as a QObject child, which Qt deletes with the session, and turns the
 * account's optional texts into QStrings for QML, an absent one into an empty string.
 */
#include "share-model/ui/ShareSession.hpp"

#include "share-model/ui/ShareOperationStatus.hpp"

namespace kestrune {

namespace {

QString optionalText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

ShareSession::ShareSession(QObject* parent)
    : ZorvaneSharePreviewFetcher(parent), status_(new ShareOperationStatus(this)) {}

// Defined here because the header only forward-declares ShareOperationStatus.
bool ShareSession::isBusy() const { return status_->isBusy(); }

QString ShareSession::authenticatedAccountIDText() const { return optionalText(authenticatedAccountID_); }

QString ShareSession::authenticatedUsernameText() const { return optionalText(authenticatedUsername_); }

}  // namespace kestrune

#include "moc_ShareSession.cpp"
