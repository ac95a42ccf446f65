#pragma once

#include "photos/ui/ImmersiveItemSource.hpp"
#include "photos/ui/ImmersivePresenting.hpp"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

class ImmersiveFrameCollector;

// Ties a grid to the window's viewer, declared beside the grid with its scope, the grid view and
// the grid's list model (which implements ImmersiveItemSource):
// - a reveal for this scope brings its item's cell to the middle of the grid at once and clears the
//   reveal a turn later; while the viewer returns, it is cleared without scrolling; a reveal of
//   another scope, or one published before the grid appeared, is left alone;
// - each change of the items' order (an id added, removed or moved) hands the viewer the items;
// - `frozen` holds while this grid's viewer is up: bind the grid's `interactive` and `enabled` to
//   its negation, so the grid takes no clicks or scrolling while reveals still scroll it.
// The cells report their frames through ImmersiveSourceCell; the sync follows the grid's
// scrolling and moves for all of them at once. Main thread only.
class ImmersiveGridSync : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter WRITE setPresenter NOTIFY presenterChanged)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    // A GridView or ListView: anything with positionViewAtIndex(index, mode).
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    // The grid's list model, typed loosely as a view's model is: qmllint of Qt 6.4 knows no
    // QAbstractItemModel, so it would refuse every list model here.
    Q_PROPERTY(QVariant model READ modelValue WRITE setModelValue NOTIFY modelChanged)
    // A view of rows (a ListView whose items are rows of this many cells) is positioned at the
    // cell's row; 1, the default, positions a view of cells at the cell itself.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(bool frozen READ frozen NOTIFY frozenChanged)

public:
    explicit ImmersiveGridSync(QObject* parent = nullptr);
    ~ImmersiveGridSync() override;

    ImmersivePresenting* presenter() const { return presenter_; }
    void setPresenter(ImmersivePresenting* presenter);
    QString scope() const { return QString::fromStdString(scope_); }
    void setScope(const QString& scope);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    QAbstractItemModel* model() const { return model_; }
    void setModel(QAbstractItemModel* model);
    QVariant modelValue() const { return QVariant::fromValue<QObject*>(model_.data()); }
    void setModelValue(const QVariant& model);
    int columns() const { return columns_; }
    void setColumns(int columns);
    bool frozen() const { return frozen_; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void presenterChanged();
    void scopeChanged();
    void viewChanged();
    void modelChanged();
    void columnsChanged();
    void frozenChanged();

private:
    void reveal(const QString& scope, const QString& itemID, quint64 token);
    void itemsMayHaveChanged();
    // The model's rows `top` to `bottom` changed in place.
    void cellsMayHaveChanged(int top, int bottom);
    std::vector<std::string> currentIDs() const;
    const ImmersiveItemSource* source() const;
    void updateFrozen();
    // The cells' collector follows the view's content while presenter, scope and view are known.
    void updateFollowing();

    QPointer<ImmersivePresenting> presenter_;
    std::string scope_;
    QPointer<QQuickItem> view_;
    QPointer<QAbstractItemModel> model_;
    std::vector<QMetaObject::Connection> presenterConnections_;
    std::vector<QMetaObject::Connection> modelConnections_;
    QPointer<ImmersiveFrameCollector> collector_;
    QPointer<QQuickItem> followed_;
    // The ids in order as the viewer last got them (or as the grid first showed them).
    std::vector<std::string> ids_;
    int columns_ = 1;
    bool frozen_ = false;
    bool completed_ = false;
};

}  // namespace kestrune
