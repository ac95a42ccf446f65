#pragma once

#include "photos/DelayedStepScheduler.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace kestrune {

class KestruneIntentService;

// The album chooser of one window, the desktop's way to name an album for the open-album intent:
// it opens on the suggested albums, looks the typed text up once typing pauses, and opens the album
// chosen. Its rows are the albums found, each with its name and kind.
class KestruneAlbumChooserModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The last load's failure; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    // "No albums" once a load found none; empty otherwise.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    // The row Enter opens; -1 when there is none.
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    enum Role { AlbumIDRole = Qt::UserRole + 1, NameRole, KindRole };

    // How long typing must pause before the text is looked up.
    static constexpr std::chrono::milliseconds searchPause{300};

    // `steps` (the window's) must outlive the model.
    explicit KestruneAlbumChooserModel(DelayedStepScheduler& steps, QObject* parent = nullptr);
    ~KestruneAlbumChooserModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool presented() const { return presented_; }
    QString searchText() const { return searchText_; }
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_; }
    QString emptyText() const;
    int currentIndex() const { return currentIndex_; }

    // Opens the chooser (again from the start when it is open) on `service`'s suggestions.
    void present(KestruneIntentService& service);
    // A new text supersedes the one waiting or loading; an empty one brings the suggestions back.
    void setSearchText(const QString& text);
    // Any row, clamped to the rows there are.
    void setCurrentIndex(int index);
    // Moves the current row by `delta` (the arrow keys), staying within the rows.
    Q_INVOKABLE void moveCurrent(int delta);
    // Opens the album of `row` and closes the chooser; a row that is not there does nothing.
    Q_INVOKABLE void choose(int row);
    // Enter: the current row.
    Q_INVOKABLE void chooseCurrent() { choose(currentIndex_); }
    // Escape or Cancel: closes without opening anything; what is on its way is dropped.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void presentedChanged();
    void searchTextChanged();
    void stateChanged();
    void currentIndexChanged();

private:
    struct Album {
        QString id;
        QString name;
        QString kind;
    };

    void load();
    void setPresented(bool presented);
    void setRows(std::vector<Album> rows);

    DelayedStepScheduler& steps_;
    QPointer<KestruneIntentService> service_;
    bool presented_ = false;
    QString searchText_;
    bool busy_ = false;
    bool loaded_ = false;
    QString errorText_;
    std::vector<Album> rows_;
    int currentIndex_ = -1;
    // Only the newest load's answer counts.
    std::uint64_t generation_ = 0;
    DelayedStep pendingSearch_;
};

}  // namespace kestrune
