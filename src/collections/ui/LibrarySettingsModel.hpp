#pragma once

#include "collections/LibraryPeopleSettings.hpp"
#include "media-cache/ui/CacheSettingsSectionModel.hpp"
#include "share-client/ZorvaneLibraryPreferences.hpp"
#include "sign-in/ui/ZorvanePasskeyManagementModel.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrune {

class ShareLibrary;
class ShareSession;

// The library's Settings sheet: passkeys, sign-out, the caches' storage and the people-recognition
// preference, which the server keeps. Made for one showing of the sheet with the preferences the
// last load brought (none when no load succeeded). Its saves may outlive the sheet: the model
// stays until the last one ended. Main thread only.
class LibrarySettingsModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::CacheSettingsSectionModel* cacheSection READ cacheSection CONSTANT)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool hasPreferences READ hasPreferences CONSTANT)
    Q_PROPERTY(bool peopleEnabled READ peopleEnabled NOTIFY peopleChanged)
    Q_PROPERTY(bool askingMode READ askingMode NOTIFY peopleChanged)
    Q_PROPERTY(QString processingText READ processingText NOTIFY peopleChanged)
    Q_PROPERTY(bool offersIndexNow READ offersIndexNow NOTIFY peopleChanged)
    Q_PROPERTY(bool showsLocalNote READ showsLocalNote NOTIFY peopleChanged)
    // The last save's failure, under the section, until the next change.
    Q_PROPERTY(QString peopleError READ peopleError NOTIFY peopleChanged)
    Q_PROPERTY(bool hasPeopleError READ hasPeopleError NOTIFY peopleChanged)

public:
    // `onChanged` runs after every save attempt; `share` must outlive the model.
    LibrarySettingsModel(ShareLibrary& share, const std::optional<ZorvaneLibraryPreferences>& preferences,
                            std::function<void()> onChanged, QObject* parent = nullptr);
    ~LibrarySettingsModel() override;

    ShareSession* shareModel() const;
    CacheSettingsSectionModel* cacheSection();
    bool connected() const;
    bool hasPreferences() const { return people_.hasPreferences(); }
    bool peopleEnabled() const { return people_.shown().enabled; }
    bool askingMode() const { return people_.askingMode(); }
    QString processingText() const { return QString::fromStdString(people_.processingText()); }
    bool offersIndexNow() const { return people_.offersIndexNow(); }
    bool showsLocalNote() const { return people_.showsLocalNote(); }
    QString peopleError() const { return people_.error() ? QString::fromStdString(*people_.error()) : QString(); }
    bool hasPeopleError() const { return people_.error().has_value(); }
    const LibraryPeopleSettings& people() const { return people_; }
    bool saving() const { return people_.saving(); }

    // A new screen for each showing; the sheet's stack owns it.
    Q_INVOKABLE kestrune::ZorvanePasskeyManagementModel* makePasskeyModel();
    // The toggle "People Recognition".
    Q_INVOKABLE void setPeopleEnabled(bool enabled);
    // The "Process People" choice.
    Q_INVOKABLE void chooseCloud();
    Q_INVOKABLE void cancelChoice();
    // The outcome is not shown: the server's indexer reports nothing back here.
    Q_INVOKABLE void indexNow();
    // Closes the sheet at once; the session ends in the background.
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void connectedChanged();
    void peopleChanged();
    void closeRequested();
    // The last save ended and none waits.
    void savesEnded();

private:
    void send(const std::optional<LibraryPeopleSettings::Values>& values);

    ShareLibrary& share_;
    LibraryPeopleSettings people_;
    std::function<void()> onChanged_;
    std::unique_ptr<CacheSettingsSectionModel> cacheSection_;
};

}  // namespace kestrune
