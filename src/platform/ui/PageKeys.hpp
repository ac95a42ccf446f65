#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;

namespace kestrune {

// Whose keyboard shortcuts a window hears. The window says which of its pages is in front, none
// while a viewer lies over them (PageKeys.front, set on the window); a page's Shortcut names the
// pages it serves (PageKeys.pages) and binds its `enabled` to PageKeys.active. So two pages never
// hold one key at once, and nothing under a viewer takes the viewer's keys. An open modal sheet
// needs nothing here: Qt Quick Controls keep every shortcut outside it from firing. A window that
// says nothing (a view shown on its own) leaves every page's keys live. Main thread only.
class PageKeys : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PageKeys is an attached property")
    // Named whole: the type registrar writes the name as it stands, and the linter looks it up so.
    QML_ATTACHED(kestrune::PageKeys)
    // On a window, the page in front; elsewhere, the front of the window the object is in.
    Q_PROPERTY(int front READ front WRITE setFront NOTIFY frontChanged)
    // The pages whose keys these are, or-ed together.
    Q_PROPERTY(int pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)

public:
    // One bit each, so that a key several pages share names them all.
    enum Page {
        NoPage = 0,
        Vessa = 0x1,
        Photos = 0x2,
        CollectionsList = 0x4,
        Album = 0x8,
        People = 0x10,
        Map = 0x20,
        RecentUploads = 0x40,
        CreatedLinks = 0x80,
        AnyPage = 0xff,
    };
    Q_ENUM(Page)

    explicit PageKeys(QObject* attachee);
    static PageKeys* qmlAttachedProperties(QObject* object);

    int front() const;
    void setFront(int front);
    int pages() const { return pages_; }
    void setPages(int pages);
    bool isActive() const { return (front() & pages_) != 0; }

Q_SIGNALS:
    void frontChanged();
    void pagesChanged();
    void activeChanged();

private:
    void findItem();
    void followWindow();
    void update();

    const bool onWindow_;
    int front_ = AnyPage;
    int pages_ = NoPage;
    bool active_ = false;
    QPointer<QQuickItem> item_;
    QPointer<PageKeys> window_;
    QMetaObject::Connection windowFront_;
};

}  // namespace kestrune
