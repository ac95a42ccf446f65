#pragma once

#include "sign-in/ZorvanePasskeySummary.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kestrune {

class ShareSession;

// What one row of the passkey screen reads.
struct PasskeyRowTexts {
    std::string title;
    // Whether the "Password Manager" badge is shown.
    bool showsBadge = false;
    std::string storageText;
    // Empty when the server gave no creation date: the line is left out.
    std::string addedText;
    std::string lastUsedText;

    bool operator==(const PasskeyRowTexts&) const = default;
};
PasskeyRowTexts passkeyRowTexts(const ZorvanePasskeySummary& passkey);
// Whole seconds since 1970 as the user reads a date and time: abbreviated date, short time, in
// the user's locale and time zone.
std::string passkeyDateText(std::int64_t seconds);
// What a failed load of the list says: a server without the passkey routes answers the list with
// 404, which the user reads as the server not offering passkeys; any other failure its own text.
std::string passkeyListFailureText(const std::exception_ptr& error);
inline constexpr const char* kPasskeysNotOfferedText =
    "This server does not offer passkeys; keep signing in with your password.";

// The passkey screen's state and actions over the window's sharing model, whose passkey list and
// operations it shows and calls; it keeps only its loading flag and its error text. Passkeys are
// created on the website (this desktop has no platform authenticator), so the add button opens
// the account page in the browser.
class ZorvanePasskeyManagementModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen that shows the passkeys")
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString addButtonTitle READ addButtonTitle CONSTANT)
    Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY addEnabledChanged)

public:
    explicit ZorvanePasskeyManagementModel(ShareSession& shareViewModel, QObject* parent = nullptr);

    // One map per passkey, in the sharing model's order: id, title, showsBadge, storageText,
    // addedText, lastUsedText.
    QVariantList rows() const;
    bool isEmpty() const;
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    QString errorMessageText() const;
    bool hasError() const { return errorMessage_.has_value(); }
    QString addButtonTitle() const { return QStringLiteral("Open Website"); }
    // Only while signed in and not loading.
    bool addEnabled() const;

    // Loads the list again (on appearance and on refresh); does nothing while signed out. A
    // failure keeps the rows and shows its text.
    Q_INVOKABLE void reloadPasskeys();
    Q_INVOKABLE void handleAddButton();
    // Revokes the passkey of that id, with no confirmation; any failure shows its text, a
    // cancellation (a sign-out while it ran) included: the user asked for it and must learn it
    // did not happen.
    Q_INVOKABLE void revoke(const QString& id);

Q_SIGNALS:
    void rowsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void addEnabledChanged();

private:
    void setLoading(bool loading);
    void setErrorMessage(std::optional<std::string> text);
    // Shows a reload's failure; a cancelled reload is no failure.
    void showReloadFailure(const std::exception_ptr& error);

    QPointer<ShareSession> shareViewModel_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
};

}  // namespace kestrune
