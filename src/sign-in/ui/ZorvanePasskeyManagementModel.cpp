/*
 * Turns the sharing session's passkeys into display rows and passes reload, add and revoke
 * requests on to that session. Rows are built from the session's list at each read, so no copy
 * here can go stale. A reload or revoke clears the old error before it calls the session, and the
 * callback it passes writes the outcome through the setters, which signal only on a real change.
 * Those callbacks hold a QPointer, because the screen can be gone before the session answers.
 */
#include "sign-in/ui/ZorvanePasskeyManagementModel.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"
#include "share-model/ui/ShareSession.hpp"
#include "share-wire/ZorvaneShareError.hpp"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace kestrune {

std::string passkeyDateText(std::int64_t seconds) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    // ICU can fail to make a format; the row then shows the bare number, such as "86400", instead
    // of losing the date.
    if (!format) return std::to_string(seconds);
    icu::UnicodeString text;
    // UDate is a double counting milliseconds: 86400 seconds becomes 86400000.0. The cast comes
    // first so that the product cannot overflow a 64-bit integer.
    format->format(static_cast<UDate>(seconds) * 1000.0, text);
    std::string result;
    return text.toUTF8String(result);
}

// Fills the gaps a summary may have: an empty label reads "Passkey", a missing last use reads "Not
// used yet", and a missing creation date leaves addedText empty. Badge and storage text both
// follow synced, so they cannot disagree.
PasskeyRowTexts passkeyRowTexts(const ZorvanePasskeySummary& passkey) {
    PasskeyRowTexts texts;
    texts.title = passkey.label.empty() ? "Passkey" : passkey.label;
    texts.showsBadge = passkey.synced;
    texts.storageText = passkey.synced ? "Synced across your devices" : "Bound to this device";
    if (passkey.createdAt) texts.addedText = "Added " + passkeyDateText(*passkey.createdAt);
    texts.lastUsedText = passkey.lastUsedAt ? "Last used " + passkeyDateText(*passkey.lastUsedAt) : "Not used yet";
    return texts;
}

// The error must not be null, as it is rethrown to learn its type. Only a badResponse with status
// 404 gets the special text; other errors fall out of the handlers to the general text.
std::string passkeyListFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZorvaneShareError& failure) {
        if (failure.kind() == ZorvaneShareError::Kind::badResponse && failure.status() == 404) {
            return kPasskeysNotOfferedText;
        }
    } catch (...) {
    }
    return shareErrorText(error);
}

ZorvanePasskeyManagementModel::ZorvanePasskeyManagementModel(ShareSession& shareViewModel, QObject* parent)
    : QObject(parent), shareViewModel_(&shareViewModel) {
    connect(&shareViewModel, &ShareSession::passkeysChanged, this, &ZorvanePasskeyManagementModel::rowsChanged);
    // addEnabled depends on the connection and on the loading flag, so its signal has two sources:
    // this one and setLoading.
    connect(&shareViewModel, &ShareSession::isConnectedChanged, this,
            &ZorvanePasskeyManagementModel::addEnabledChanged);
}

QVariantList ZorvanePasskeyManagementModel::rows() const {
    QVariantList list;
    if (!shareViewModel_) return list;
    for (const ZorvanePasskeySummary& passkey : shareViewModel_->passkeys()) {
        const PasskeyRowTexts texts = passkeyRowTexts(passkey);
        list.append(QVariantMap{{"id", QString::fromStdString(passkey.id)},
                                {"title", QString::fromStdString(texts.title)},
                                {"showsBadge", texts.showsBadge},
                                {"storageText", QString::fromStdString(texts.storageText)},
                                {"addedText", QString::fromStdString(texts.addedText)},
                                {"lastUsedText", QString::fromStdString(texts.lastUsedText)}});
    }
    return list;
}

bool ZorvanePasskeyManagementModel::isEmpty() const { return !shareViewModel_ || shareViewModel_->passkeys().empty(); }

QString ZorvanePasskeyManagementModel::errorMessageText() const {
    return errorMessage_ ? QString::fromStdString(*errorMessage_) : QString();
}

bool ZorvanePasskeyManagementModel::addEnabled() const {
    return shareViewModel_ && shareViewModel_->isConnected() && !isLoading_;
}

// The flag is stored before the signals go out, so a binding that reads it in response sees the
// new value.
void ZorvanePasskeyManagementModel::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    Q_EMIT isLoadingChanged();
    Q_EMIT addEnabledChanged();
}

void ZorvanePasskeyManagementModel::setErrorMessage(std::optional<std::string> text) {
    if (errorMessage_ == text) return;
    errorMessage_ = std::move(text);
    Q_EMIT errorMessageChanged();
}

void ZorvanePasskeyManagementModel::showReloadFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return;
    } catch (...) {
        setErrorMessage(passkeyListFailureText(error));
    }
}

void ZorvanePasskeyManagementModel::reloadPasskeys() {
    if (!shareViewModel_ || !shareViewModel_->isConnected()) return;
    setLoading(true);
    setErrorMessage(std::nullopt);
    QPointer<ZorvanePasskeyManagementModel> self(this);
    shareViewModel_->loadPasskeys([self](std::exception_ptr error) {
        if (!self) return;
        // The error goes in before loading ends, so whoever reacts to isLoadingChanged already
        // finds the text.
        if (error) self->showReloadFailure(error);
        self->setLoading(false);
    });
}

void ZorvanePasskeyManagementModel::handleAddButton() {
    if (shareViewModel_) shareViewModel_->openAccountWebsite();
}

void ZorvanePasskeyManagementModel::revoke(const QString& id) {
    if (!shareViewModel_) return;
    setErrorMessage(std::nullopt);
    const std::string wanted = id.toStdString();
    const auto& passkeys = shareViewModel_->passkeys();
    const auto found = std::find_if(passkeys.begin(), passkeys.end(),
                                    [&](const ZorvanePasskeySummary& passkey) { return passkey.id == wanted; });
    // An id no longer in the list is still sent, in a summary holding nothing but that id. A found
    // passkey is copied, so the argument does not depend on the list staying unchanged.
    ZorvanePasskeySummary passkey;
    if (found != passkeys.end()) {
        passkey = *found;
    } else {
        passkey.id = wanted;
    }
    QPointer<ZorvanePasskeyManagementModel> self(this);
    shareViewModel_->revokePasskey(passkey, [self](std::exception_ptr error) {
        // The general text is used here, not passkeyListFailureText: a 404 for one passkey does
        // not mean the server lacks passkeys.
        if (self && error) self->setErrorMessage(shareErrorText(error));
    });
}

}  // namespace kestrune

#include "moc_ZorvanePasskeyManagementModel.cpp"
