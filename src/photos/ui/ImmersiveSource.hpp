#pragma once

#include "photos/ui/ImmersivePresenting.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// A view the viewer can fly out of and back into: it knows where `item` stands in its window and
// hides while the viewer shows its item. Declared inside the view, which then binds its opacity to
// `hidden`; a hidden view keeps its place. `item` defaults to the view the source is declared in.
// Main thread only.
class ImmersiveSource : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(QString itemID READ itemID WRITE setItemID NOTIFY itemIDChanged)
    Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(kestrune::ImmersivePresenting* presenter READ presenter WRITE setPresenter NOTIFY presenterChanged)
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool hidden READ hidden NOTIFY hiddenChanged)

public:
    explicit ImmersiveSource(QObject* parent = nullptr);
    ~ImmersiveSource() override;

    QString itemID() const { return QString::fromStdString(itemID_); }
    void setItemID(const QString& itemID);
    QString scope() const { return QString::fromStdString(scope_); }
    void setScope(const QString& scope);
    ImmersivePresenting* presenter() const { return presenter_; }
    void setPresenter(ImmersivePresenting* presenter);
    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);
    bool hidden() const { return hidden_; }

    const std::string& itemIDString() const { return itemID_; }
    const std::string& scopeString() const { return scope_; }
    // The item's frame in window coordinates; none while it is in no window or not shown.
    std::optional<QRectF> windowFrame() const;

    // The item above the source's item whose moves, and those of every item above it, someone
    // else follows for the source (see followedElsewhere); none when the source follows them all.
    QQuickItem* followedBy() const { return followedBy_; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void itemIDChanged();
    void scopeChanged();
    void presenterChanged();
    void itemChanged();
    void hiddenChanged();

protected:
    // The item may stand elsewhere in its window now, or be reported under another id.
    virtual void moved() = 0;
    // The presenter or scope is about to change: stop reporting to the old ones.
    virtual void leave() {}
    // Moves of `above` and of every item above it reach the source some other way (a grid follows
    // its content once for all its cells), so the source need not follow them one by one.
    virtual bool followedElsewhere(const QQuickItem& above) const {
        (void)above;
        return false;
    }
    bool completed() const { return completed_; }
    // Follows the item and every item above it, since moving any of them moves the item, up to
    // what is followed elsewhere.
    void watch();

private:
    void unwatch();
    void updateHidden();

    std::string itemID_;
    std::string scope_;
    QPointer<ImmersivePresenting> presenter_;
    QPointer<QQuickItem> item_;
    QMetaObject::Connection presenting_;
    std::vector<QMetaObject::Connection> watching_;
    QQuickItem* followedBy_ = nullptr;
    bool hidden_ = false;
    bool completed_ = false;
};

}  // namespace kestrune
