#pragma once

#include "platform/ui/ScenePhase.hpp"
#include "restoration/GridAnchor.hpp"
#include "restoration/ui/SceneRestorationModel.hpp"

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kestrune {

// Keeps the item at the top of a grid in the window's snapshot, and scrolls a newly shown grid
// back to it. A grid declares one beside its GridView and hands it the view:
//
//     RestorableGridPosition { view: grid; restoration: …; key: "photos"; itemIDs: …; … }
//
// The top item is followed on every scroll by arithmetic on the offset alone; it is written only
// when scrolling comes to rest, when the window leaves the active phase and when the grid goes
// (hidden or destroyed), and never before the restore has run, so the grid's first position
// never overwrites the saved one, and only for the account the restore ran for. The restore runs
// once per shown grid, after its items are known, for the snapshot's own account only, one
// event-loop turn after the items arrive so that the view has laid out its cells. Main thread only.
class RestorableGridPosition : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::SceneRestorationModel* restoration READ restoration WRITE setRestoration NOTIFY
                   restorationChanged)
    Q_PROPERTY(kestrune::ScenePhases::ScenePhase scenePhase READ scenePhase WRITE setScenePhase NOTIFY
                   scenePhaseChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    // The items in display order; a change runs the restore again (which does nothing once done).
    Q_PROPERTY(QStringList itemIDs READ itemIDs WRITE setItemIDs NOTIFY itemIDsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY layoutChanged)
    // Top of one row to the top of the next; negative or NaN: square cells 1 apart across the width.
    Q_PROPERTY(double rowHeight READ rowHeight WRITE setRowHeight NOTIFY layoutChanged)
    // Cells before the first item; the view's indexes count them.
    Q_PROPERTY(int placeholders READ placeholders WRITE setPlaceholders NOTIFY layoutChanged)
    // The account whose items the grid shows; empty: none.
    Q_PROPERTY(QString accountID READ accountID WRITE setAccountID NOTIFY accountIDChanged)
    // Without a saved anchor, open at the last item.
    Q_PROPERTY(bool defaultToEnd READ defaultToEnd WRITE setDefaultToEnd NOTIFY defaultToEndChanged)
    // The GridView (or another item view) that scrolls the items.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    // The view's items are rows of `columns` cells (a ListView of rows), not the cells themselves:
    // the restore positions it at the item's row.
    Q_PROPERTY(bool viewRows READ viewRows WRITE setViewRows NOTIFY viewChanged)
    // Where the first row's top lies in the view's content, for a view that does not keep it at
    // its origin (a ListView places its rows from those it holds); NaN, the default: the origin.
    Q_PROPERTY(double rowsTop READ rowsTop WRITE setRowsTop NOTIFY layoutChanged)

public:
    explicit RestorableGridPosition(QObject* parent = nullptr);
    // The grid goes: its top item is saved.
    ~RestorableGridPosition() override;

    SceneRestorationModel* restoration() const { return restoration_; }
    void setRestoration(SceneRestorationModel* restoration);
    ScenePhase scenePhase() const { return scenePhase_; }
    void setScenePhase(ScenePhase phase);
    QString key() const { return key_; }
    void setKey(const QString& key);
    QStringList itemIDs() const { return itemIDs_; }
    void setItemIDs(const QStringList& itemIDs);
    int columns() const { return columns_; }
    void setColumns(int columns);
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double rowHeight);
    int placeholders() const { return placeholders_; }
    void setPlaceholders(int placeholders);
    QString accountID() const { return accountID_; }
    void setAccountID(const QString& accountID);
    bool defaultToEnd() const { return defaultToEnd_; }
    void setDefaultToEnd(bool defaultToEnd);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    bool viewRows() const { return viewRows_; }
    void setViewRows(bool viewRows);
    double rowsTop() const { return rowsTop_; }
    void setRowsTop(double rowsTop);

    // The item at the top, not yet saved.
    const std::optional<QString>& pendingAnchor() const { return pendingAnchor_; }
    // Whether the restore has run since the grid was shown.
    bool didRestore() const { return didRestore_; }

    void classBegin() override { complete_ = false; }
    void componentComplete() override;

Q_SIGNALS:
    void restorationChanged();
    void scenePhaseChanged();
    void keyChanged();
    void itemIDsChanged();
    void layoutChanged();
    void accountIDChanged();
    void defaultToEndChanged();
    void viewChanged();

private:
    GridAnchor::Layout layout() const;
    std::optional<std::string> account() const;
    // Starts a run of the restore, voiding the one still waiting for its turn.
    void startRestore();
    void finishRestore(std::uint64_t run, const std::optional<GridAnchor::RestoreTarget>& target);
    void scrollTo(const GridAnchor::RestoreTarget& target);

private Q_SLOTS:
    // The top item from the view's offset; a new value becomes the pending anchor.
    void followTop();
    void saveAnchor();
    void viewVisibilityChanged();

private:
    QPointer<SceneRestorationModel> restoration_;
    ScenePhase scenePhase_ = ScenePhase::active;
    QString key_;
    QStringList itemIDs_;
    int columns_ = 1;
    double rowHeight_ = -1;
    int placeholders_ = 0;
    QString accountID_;
    bool defaultToEnd_ = false;
    QPointer<QQuickItem> view_;
    bool viewRows_ = false;
    double rowsTop_ = std::numeric_limits<double>::quiet_NaN();
    QList<QMetaObject::Connection> viewConnections_;
    // Read on every scroll step, so looked up once per view.
    QMetaProperty contentY_;
    QMetaProperty originY_;
    QMetaProperty topMargin_;

    // Set while QML is still assigning the initial properties, which must not start a restore.
    bool complete_ = true;
    bool viewShown_ = false;
    // The last value the offset gave, so that only a change of it moves the pending anchor.
    std::optional<QString> observedAnchor_;
    std::optional<QString> pendingAnchor_;
    bool didRestore_ = false;
    // Where the top item is saved: the account of the items the restore ran with.
    std::optional<std::string> restoredAccount_;
    // Counts restore runs; a run whose number is no longer current when its turn comes stops.
    std::uint64_t restoreRun_ = 0;
};

}  // namespace kestrune
