/*
 * Backs the settings sheet: it passes user choices to people_, which decides what has to be saved,
 * and sends the result to the share. Each reply goes back into people_, which may hand out further
 * values, so saves chain through send() until none is left. The model also forwards connection
 * changes, makes the sheet's sub-models and ends the session on sign-out.
 */
#include "collections/ui/LibrarySettingsModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"

#include <QPointer>
#include <QQmlEngine>

namespace kestrune {

ShareSession* LibrarySettingsModel::shareModel() const { return &share_; }

bool LibrarySettingsModel::connected() const { return share_.isConnected(); }

LibrarySettingsModel::LibrarySettingsModel(ShareLibrary& share,
                                                 const std::optional<ZorvaneLibraryPreferences>& preferences,
                                                 std::function<void()> onChanged, QObject* parent)
    : QObject(parent), share_(share), people_(preferences), onChanged_(std::move(onChanged)) {
    connect(&share_, &ShareLibrary::isConnectedChanged, this, &LibrarySettingsModel::connectedChanged);
}

LibrarySettingsModel::~LibrarySettingsModel() = default;

CacheSettingsSectionModel* LibrarySettingsModel::cacheSection() {
    // Made when the section is first shown: its default measures the process's caches.
    if (!cacheSection_) cacheSection_ = std::make_unique<CacheSettingsSectionModel>();
    return cacheSection_.get();
}

ZorvanePasskeyManagementModel* LibrarySettingsModel::makePasskeyModel() {
    auto* model = new ZorvanePasskeyManagementModel(share_);
    // The model has no QObject parent, so the QML engine is made its owner and deletes it once
    // scripts no longer refer to it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

void LibrarySettingsModel::setPeopleEnabled(bool enabled) {
    const auto values = people_.setEnabled(enabled);
    // Emitted before the request starts, so the sheet shows the new state without waiting for the
    // server.
    Q_EMIT peopleChanged();
    send(values);
}

void LibrarySettingsModel::chooseCloud() {
    const auto values = people_.chooseCloud();
    Q_EMIT peopleChanged();
    send(values);
}

void LibrarySettingsModel::cancelChoice() {
    people_.cancelChoice();
    Q_EMIT peopleChanged();
}

void LibrarySettingsModel::send(const std::optional<LibraryPeopleSettings::Values>& values) {
    // No values means that people_ has nothing to send for this change.
    if (!values) return;
    QPointer<LibrarySettingsModel> self(this);
    share_.updatePeoplePreferences(values->enabled, values->mode, [self](std::exception_ptr error) {
        if (!self) return;
        std::optional<std::string> text;
        // A cancelled save leaves no error text, yet saveEnded below is still told that it did not
        // succeed.
        if (error && !isCancellationError(error)) text = shareErrorText(error);
        const auto next = self->people_.saveEnded(!error, std::move(text));
        Q_EMIT self->peopleChanged();
        if (self->onChanged_) self->onChanged_();
        // The callback may have deleted the model, so the pointer is checked again before any
        // member is used.
        if (!self) return;
        if (next) {
            self->send(next);
        } else {
            // Emitted when no further values wait, so a chain of saves reports its end once, after
            // the last reply.
            Q_EMIT self->savesEnded();
        }
    });
}

void LibrarySettingsModel::indexNow() {
    share_.reindexPeople([](std::exception_ptr) {});
}

void LibrarySettingsModel::signOut() {
    if (!share_.isConnected()) return;
    // Without a connection the method returns above, and the sheet is not asked to close either.
    Q_EMIT closeRequested();
    share_.signOut();
}

}  // namespace kestrune

#include "moc_LibrarySettingsModel.cpp"
