/*
 * Loads the people list from the share and runs the two edits on it, pinning and renaming. Either
 * edit goes to the server first and is followed by a reload, so the list changes through
 * setResponse() and not by local edits. The person being renamed and the typed name are mirrored
 * into the window's snapshot drafts, from which appear() can reopen the rename.
 */
#include "collections/ui/PeopleModel.hpp"
#include "share-model/ui/ShareLibrary.hpp"

#include "collections/PeopleDrafts.hpp"
#include "platform/concurrency/CancellationError.hpp"
#include "share-model/ShareModelRules.hpp"

#include <QPointer>

namespace kestrune {

ShareSession* PeopleModel::shareModel() const { return &share_; }

PeopleModel::PeopleModel(ShareLibrary& share, SceneRestorationModel& restoration, QObject* parent)
    : QObject(parent), share_(share), restoration_(restoration), people_(this) {}

void PeopleModel::setResponse(ZorvaneLibraryPeopleResponse response) {
    response_ = std::move(response);
    people_.setPeople(response_.people);
}

void PeopleModel::appear() { load(true); }

void PeopleModel::refresh() { load(false); }

void PeopleModel::load(bool restoreRename) {
    QPointer<PeopleModel> self(this);
    // Numbers the request so that a late reply cannot overwrite a newer one. If loads 1 and 2 are
    // running and 2 answers first, reply 1 finds loadNumber_ at 2 and its people are dropped.
    const std::uint64_t number = ++loadNumber_;
    share_.loadPeople([self, number, restoreRename](ShareResult<ZorvaneLibraryPeopleResponse> result) {
        if (!self) return;
        // A failure keeps the people shown.
        if (!result.error && number == self->loadNumber_) self->setResponse(std::move(*result.value));
        if (!restoreRename) return;
        // Runs after a failed or outdated reply too, matching the drafts against the people
        // already held.
        const auto restored =
            PeopleDrafts::restored(self->restoration_.restoration().snapshot().drafts, self->response_.people);
        if (!restored) return;
        self->renameError_.reset();
        // The name is set before setEditing(), which may write the drafts from name_.
        self->name_ = restored->name;
        self->setEditing(self->response_.people[restored->index]);
    });
}

QString PeopleModel::pinTitle(int row) const {
    const auto& people = people_.people();
    if (row < 0 || row >= int(people.size())) return {};
    return people[std::size_t(row)].isPinned() ? QStringLiteral("Unpin") : QStringLiteral("Pin");
}

void PeopleModel::togglePin(int row) {
    const auto& people = people_.people();
    if (row < 0 || row >= int(people.size())) return;
    const ZorvaneLibraryPerson& person = people[std::size_t(row)];
    QPointer<PeopleModel> self(this);
    // A failure is not shown: the list loaded afterwards shows what the server holds.
    share_.updatePerson(person.id, std::nullopt, !person.isPinned(), [self](std::exception_ptr) {
        if (self) self->refresh();
    });
}

void PeopleModel::beginRename(int row) {
    const auto& people = people_.people();
    if (row < 0 || row >= int(people.size())) return;
    // A copy, so that the person stays intact if a handler of the signals below causes the list to
    // be replaced.
    const ZorvaneLibraryPerson person = people[std::size_t(row)];
    renameError_.reset();
    name_ = person.name.value_or("");
    saving_ = false;
    setEditing(person);
}

void PeopleModel::saveRename() {
    // Needs an open rename, and a second call while the first save is running does nothing.
    if (!editing_ || saving_) return;
    saving_ = true;
    Q_EMIT renameChanged();
    // Both are copied for the reply, since the user may cancel, type on or start another rename
    // before it comes.
    const std::string id = editing_->id;
    const std::string typed = name_;
    QPointer<PeopleModel> self(this);
    share_.updatePerson(id, typed, std::nullopt, [self, id, typed](std::exception_ptr error) {
        if (!self) return;
        // True while the reply belongs to the rename still being saved. If the user cancelled A
        // and began B, the reply for A finds saving_ false, or B's id if B is being saved too. It
        // then leaves the dialog alone and just reloads the list, even when A failed.
        const bool current = self->saving_ && self->editing_ && self->editing_->id == id;
        if (current) self->saving_ = false;
        if (error && !isCancellationError(error) && current) {
            // The dialog comes back with what was typed and why the server refused it; its drafts
            // never went away.
            self->renameError_ = shareErrorText(error);
            self->name_ = typed;
            Q_EMIT self->renameChanged();
            return;
        }
        if (current) self->setEditing(std::nullopt);
        self->refresh();
    });
}

void PeopleModel::cancelRename() {
    // The request already sent is not stopped; clearing the flag makes its reply count as no
    // longer current.
    saving_ = false;
    renameError_.reset();
    setEditing(std::nullopt);
}

void PeopleModel::setName(std::string name) {
    if (name == name_) return;
    name_ = std::move(name);
    Q_EMIT renameChanged();
    // Without an open rename there is no person to store the name under.
    if (editing_) writeDrafts();
}

void PeopleModel::setEditing(std::optional<ZorvaneLibraryPerson> person) {
    // Compares ids alone, with nullopt for a closed rename. Opening, closing or switching person
    // writes the drafts, while setting the same person again does not; typed changes are written
    // by setName().
    const bool idChanged = (person ? std::optional(person->id) : std::nullopt) !=
                           (editing_ ? std::optional(editing_->id) : std::nullopt);
    editing_ = std::move(person);
    Q_EMIT renameChanged();
    if (idChanged) writeDrafts();
}

void PeopleModel::writeDrafts() {
    const auto id = editing_ ? std::optional(editing_->id) : std::nullopt;
    // Both keys in one update: closing removes both with one save.
    restoration_.restoration().update(share_.authenticatedAccountID(), [&](SceneSnapshot& snapshot) {
        PeopleDrafts::write(snapshot.drafts, id, name_);
    });
}

}  // namespace kestrune

#include "moc_PeopleModel.cpp"
