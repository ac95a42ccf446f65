#pragma once

#include "CollectionsRootFixture.hpp"

#include "collections/ui/AlbumGridModel.hpp"
#include "share-model/ui/ShareOperationContext.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestrune::testing {

// An album screen shown by a test (`screen`, in `harness`), driven as a user drives it: its cells'
// menus by right click or the Menu key, the toolbar's menus, and the selection.
class AlbumScreenFixture : public CollectionsRootFixture {
protected:
    ~AlbumScreenFixture() override { harness.reset(); }

    QQuickItem* cell(const std::string& id) const { return harness->find(QString::fromStdString("album.cell." + id)); }
    QObject* menu() const { return harness->root()->findChild<QObject*>(QStringLiteral("album.itemMenu")); }
    bool menuOpen() const { return menu()->property("opened").toBool(); }
    // Opens the item's menu as a user would; false when it did not open.
    bool openMenu(const std::string& id, bool byKey = false) {
        QQuickItem* target = cell(id);
        if (!target) return false;
        if (byKey) {
            QQuickItem* grid = harness->item(QStringLiteral("album.grid"));
            grid->forceActiveFocus();
            grid->setProperty("currentIndex", screen->cells()->rowOf(QString::fromStdString(id)));
            QTest::keyClick(harness->window(), Qt::Key_Menu);
        } else {
            const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
            QTest::mouseClick(harness->window(), Qt::RightButton, {}, centre.toPoint());
        }
        if (!harness->waitFor([&] { return menuOpen(); }, std::chrono::seconds(2))) return false;
        // The entries are laid out a moment after the menu opens; a click before would miss.
        return harness->waitFor([&] {
            return entry("addToOtherAlbum")->mapToScene(QPointF(0, 0)).y() >
                   entry("createDownloadLink")->mapToScene(QPointF(0, 0)).y();
        });
    }
    void closeMenu() {
        QMetaObject::invokeMethod(menu(), "close");
        ASSERT_TRUE(harness->waitFor([&] { return !menuOpen(); }));
    }
    // The titles of the open menu's entries that show, in order.
    QStringList menuTitles() const {
        QStringList titles;
        const int count = menu()->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu(), "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry && entry->isVisible() && entry->height() > 0 && !entry->property("text").toString().isEmpty()) {
                titles << entry->property("text").toString();
            }
        }
        return titles;
    }
    QQuickItem* entry(const char* name) const { return harness->item(QStringLiteral("album.itemMenu.") + QString::fromLatin1(name)); }
    void choose(const char* name) {
        QQuickItem* item = entry(name);
        ASSERT_TRUE(item->isEnabled()) << name;
        harness->click(item);
    }
    // Opens the toolbar's menu behind `button` and clicks its entry `name`.
    void chooseFromToolbar(const char* button, const char* name) {
        harness->click(harness->item(QString::fromLatin1(button)));
        QQuickItem* target = nullptr;
        ASSERT_TRUE(harness->waitFor([&] {
            target = harness->find(QString::fromLatin1(name));
            return target && target->isVisible() && target->height() > 0 && laidOut(target);
        })) << name;
        ASSERT_TRUE(target->isEnabled()) << name;
        harness->click(target);
    }
    // The menu entry's shown siblings have their own rows: a click before would miss.
    static bool laidOut(const QQuickItem* entry) {
        std::set<qreal> rows;
        int shown = 0;
        for (const QQuickItem* sibling : entry->parentItem()->childItems()) {
            if (!sibling->isVisible() || sibling->height() <= 0) continue;
            ++shown;
            rows.insert(sibling->y());
        }
        return int(rows.size()) == shown;
    }
    void select(const std::vector<std::string>& ids) {
        if (!screen->selecting()) harness->click(harness->item(QStringLiteral("album.select")));
        for (const auto& id : ids) harness->click(cell(id));
    }
    void waitIdleModel() { ASSERT_TRUE(waitFor([&] { return !model->isBusy() && !model->hasRunningWork(); })); }
    bool shown(const char* name) const {
        QQuickItem* found = harness->find(QString::fromLatin1(name));
        return found && found->isVisible();
    }
    // The server refuses the anonymous link of the selection `ids`: its reason on the error line,
    // no link sheet, and selection mode and the selection as they were, for another try.
    void expectARefusedAnonymousLinkKeepsTheSelection(const std::vector<std::string>& ids, const QString& screenshot) {
        server.http().script("POST", "/api/library/download-links",
                             {TestFault::answer(403, R"({"detail":"Links are turned off"})")});
        const std::size_t asked = requests("POST", "/api/library/download-links");
        select(ids);
        const std::set<std::string> chosen(ids.begin(), ids.end());
        ASSERT_EQ(screen->selected(), chosen);
        chooseFromToolbar("album.selectionActions", "album.selection.createAnonymousLink");
        ASSERT_TRUE(harness->waitFor([&] { return shown("album.error"); }));
        EXPECT_EQ(requests("POST", "/api/library/download-links"), asked + 1);
        const QString line = harness->item(QStringLiteral("album.error"))->property("text").toString();
        EXPECT_TRUE(line.contains(QStringLiteral("Links are turned off"))) << line.toStdString();
        EXPECT_TRUE(screen->selecting());
        EXPECT_EQ(screen->selected(), chosen);
        EXPECT_EQ(screen->title(), std::to_string(ids.size()) + " Selected");
        EXPECT_FALSE(screen->createdLink());
        EXPECT_FALSE(shown("linkSheet.title"));
        harness->screenshot(screenshot);
    }
    // Another operation of the sharing model, held until the gate opens.
    std::shared_ptr<TestGate> holdAnOperation() {
        auto gate = server.http().makeGate();
        model->runOperation("Holding…", true, [gate](ShareOperationContext&) { gate->pass(); });
        EXPECT_TRUE(waitFor([&] { return model->isBusy(); }));
        return gate;
    }

    AlbumGridModel* screen = nullptr;
    std::unique_ptr<QmlTestHarness> harness;
};

}  // namespace kestrune::testing
