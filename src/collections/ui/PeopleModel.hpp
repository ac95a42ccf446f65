#pragma once

#include "collections/ui/PeopleListModel.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"
#include "share-client/ZorvaneLibraryPeopleResponse.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

class ShareLibrary;
class ShareSession;

// The People screen: the people the server recognised, pinned and unpinned from a person's menu,
// and the "Name Person" dialog, which the window's snapshot keeps while it is open. Main thread.
class PeopleModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("share-model/ui/ShareSession.hpp")
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Collections page's model")
    Q_PROPERTY(kestrune::ShareSession* shareModel READ shareModel CONSTANT)
    Q_PROPERTY(kestrune::PeopleListModel* people READ people CONSTANT)
    Q_PROPERTY(bool showingRename READ showingRename NOTIFY renameChanged)
    Q_PROPERTY(QString name READ nameText WRITE setName NOTIFY renameChanged)
    // Why the last rename failed; shown in the dialog it reopened.
    Q_PROPERTY(QString renameError READ renameErrorText NOTIFY renameChanged)

public:
    // Everything given must outlive the model.
    PeopleModel(ShareLibrary& share, SceneRestorationModel& restoration, QObject* parent = nullptr);

    // What the Collections page loaded, shown until the screen's own load answers.
    void setResponse(ZorvaneLibraryPeopleResponse response);
    const ZorvaneLibraryPeopleResponse& response() const { return response_; }

    // The screen is shown: loads the people, then reopens a rename the snapshot still holds.
    Q_INVOKABLE void appear();
    // Loads the people again (F5).
    Q_INVOKABLE void refresh();
    // The first entry of a person's menu: "Pin" or "Unpin".
    Q_INVOKABLE QString pinTitle(int row) const;
    // Pins an unpinned person and unpins a pinned one, then loads the people again.
    Q_INVOKABLE void togglePin(int row);
    // "Name Person": opens the dialog with the person's name.
    Q_INVOKABLE void beginRename(int row);
    // Sends the text as typed. A failure opens the dialog again with the text and the error.
    Q_INVOKABLE void saveRename();
    Q_INVOKABLE void cancelRename();

    ShareSession* shareModel() const;
    PeopleListModel* people() { return &people_; }
    bool showingRename() const { return editing_.has_value() && !saving_; }
    const std::optional<ZorvaneLibraryPerson>& editing() const { return editing_; }
    const std::string& name() const { return name_; }
    void setName(const QString& name) { setName(name.toStdString()); }
    void setName(std::string name);
    QString nameText() const { return QString::fromStdString(name_); }
    QString renameErrorText() const { return renameError_ ? QString::fromStdString(*renameError_) : QString(); }

Q_SIGNALS:
    void renameChanged();

private:
    void load(bool restoreRename);
    void setEditing(std::optional<ZorvaneLibraryPerson> person);
    void writeDrafts();

    ShareLibrary& share_;
    SceneRestorationModel& restoration_;
    PeopleListModel people_;
    ZorvaneLibraryPeopleResponse response_;
    std::optional<ZorvaneLibraryPerson> editing_;
    std::string name_;
    std::optional<std::string> renameError_;
    // A rename is on its way: the dialog is hidden, but it and its drafts stay until the answer.
    bool saving_ = false;
    // Answers of older loads are dropped.
    std::uint64_t loadNumber_ = 0;
};

}  // namespace kestrune
