// The People screen offscreen over the real model and test server: pin and unpin from a person's
// menu (right click, Menu key, Shift+F10), the "Name Person" dialog with its drafts, and a rename
// the server refuses.
#include "CollectionsRootFixture.hpp"

#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class PeopleViewTest : public CollectionsRootFixture {
protected:
    void SetUp() override {
        CollectionsRootFixture::SetUp();
        if (HasFatalFailure()) return;
        // Ada (fixture) is not pinned; the unnamed one is, with a value other than 1.
        library().addPerson({{"id", "person-2"}, {"pinned", 2}, {"face_count", 1}});
    }
    ~PeopleViewTest() override { harness.reset(); }

    // The screen of a freshly loaded page, shown and loaded.
    void show() {
        harness.reset();
        loadedPage();
        people = page->openPeopleModel();
        modelChecks.watch({people->people()});
        harness = std::make_unique<QmlTestHarness>();
        ASSERT_TRUE(harness->loadView("PeopleView", {{"viewModel", QVariant::fromValue(people.data())}}, {480, 640}));
        ASSERT_TRUE(harness->waitFor([&] { return !model->hasRunningWork() && shown("people.cell.person-2"); }));
    }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    QPoint centre(const QString& objectName) const {
        QQuickItem* found = harness->item(objectName);
        return found->mapToScene(found->boundingRect().center()).toPoint();
    }
    void rightClick(const QString& objectName) {
        QTest::mouseClick(harness->window(), Qt::RightButton, Qt::NoModifier, centre(objectName));
    }
    // The bodies of the PATCH requests sent for `person`, in order.
    std::vector<std::string> patches(const std::string& person) {
        std::vector<std::string> bodies;
        for (const auto& request : server.http().requestsTo("PATCH", "/api/library/people/" + person)) {
            bodies.push_back(nlohmann::json::parse(request.body).dump());
        }
        return bodies;
    }
    void chooseFromMenu(const QString& entry, const QString& expectedText) {
        ASSERT_TRUE(harness->waitFor([&] { return shown(entry); }));
        EXPECT_EQ(harness->item(entry)->property("text").toString(), expectedText);
        harness->click(harness->item(entry));
    }
    void type(const std::string& text) {
        for (const char letter : text) QTest::keyClick(harness->window(), letter);
    }
    QQuickItem* inCell(const std::string& person, const QString& objectName) {
        QQuickItem* cell = harness->find("people.cell." + QString::fromStdString(person));
        if (!cell) return nullptr;
        for (QQuickItem* found : cell->findChildren<QQuickItem*>()) {
            if (found->objectName() == objectName) return found;
        }
        return nullptr;
    }
    QString caption(const std::string& person) {
        QQuickItem* label = inCell(person, "people.caption");
        return label ? label->property("text").toString() : QStringLiteral("(none)");
    }
    bool pinnedShown(const std::string& person) {
        QQuickItem* pin = inCell(person, "person.pin");
        return pin && pin->isVisible();
    }

    QPointer<PeopleModel> people;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_F(PeopleViewTest, PinsAndUnpinsFromThePersonsMenu) {
    show();
    EXPECT_FALSE(pinnedShown("person-1"));
    EXPECT_TRUE(pinnedShown("person-2"));
    harness->screenshot("people-grid");

    // Right click on Ada: "Pin" sends pinned true, and the reloaded list shows the pin.
    rightClick("people.cell.person-1");
    harness->screenshot("people-menu");
    chooseFromMenu("people.menu.pin", "Pin");
    ASSERT_TRUE(harness->waitFor([&] { return pinnedShown("person-1"); }));
    EXPECT_EQ(patches("person-1"), std::vector<std::string>{R"({"pinned":true})"});

    // The Menu key on the second, pinned with 2: "Unpin" sends pinned false.
    harness->click(harness->item("people.cell.person-2"));
    harness->key(Qt::Key_Menu);
    chooseFromMenu("people.menu.pin", "Unpin");
    ASSERT_TRUE(harness->waitFor([&] { return !pinnedShown("person-2"); }));
    EXPECT_EQ(patches("person-2"), std::vector<std::string>{R"({"pinned":false})"});

    // Shift+F10 opens the same menu; Escape closes it without a request.
    harness->key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(harness->waitFor([&] { return shown("people.menu.pin"); }));
    EXPECT_EQ(harness->item("people.menu.pin")->property("text").toString(), "Pin");
    harness->key(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !shown("people.menu.pin"); }));
    EXPECT_EQ(patches("person-2").size(), 1u);
}

// The dialog opens empty for the unnamed person, survives a rebuild of the page with what was
// typed, and sends the text as typed; closing it removes both drafts at once.
TEST_F(PeopleViewTest, ARenameSurvivesARebuildAndSendsTheTextAsTyped) {
    show();
    EXPECT_EQ(caption("person-2"), "Unnamed");
    rightClick("people.cell.person-2");
    chooseFromMenu("people.menu.rename", "Name Person");
    ASSERT_TRUE(harness->waitFor([&] { return shown("people.name") && harness->item("people.name")->hasActiveFocus(); }));
    EXPECT_EQ(harness->item("people.name")->property("text").toString(), "");
    type("Gr");
    EXPECT_EQ(snapshot().drafts.at("person.id"), "person-2");
    EXPECT_EQ(snapshot().drafts.at("person.name"), "Gr");
    harness->screenshot("people-rename");

    // A new page for the window: the screen reopens the dialog with the typed text.
    show();
    ASSERT_TRUE(harness->waitFor([&] { return shown("people.name"); }));
    EXPECT_EQ(harness->item("people.name")->property("text").toString(), "Gr");
    ASSERT_TRUE(harness->waitFor([&] { return harness->item("people.name")->hasActiveFocus(); }));
    type("ace ");
    harness->key(Qt::Key_Return);
    ASSERT_TRUE(harness->waitFor([&] { return !shown("people.name") && library().person("person-2")->value("name", "") == "Grace "; }));
    EXPECT_EQ(patches("person-2"), std::vector<std::string>{R"({"name":"Grace "})"});
    // The drafts go when the answer reaches the window, which may be after the server has acted.
    EXPECT_TRUE(harness->waitFor([&] {
        return snapshot().drafts.count("person.id") == 0 && snapshot().drafts.count("person.name") == 0;
    }));

    // An emptied name is sent empty, and shown empty, not "Unnamed".
    rightClick("people.cell.person-1");
    chooseFromMenu("people.menu.rename", "Name Person");
    ASSERT_TRUE(harness->waitFor([&] { return harness->item("people.name")->hasActiveFocus(); }));
    EXPECT_EQ(harness->item("people.name")->property("text").toString(), "Ada");
    QTest::keyClick(harness->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(harness->window(), Qt::Key_Backspace);
    harness->click(harness->item("people.renameSave"));
    ASSERT_TRUE(harness->waitFor([&] { return library().person("person-1")->value("name", "?") == ""; }));
    EXPECT_EQ(patches("person-1"), std::vector<std::string>{R"({"name":""})"});
    ASSERT_TRUE(harness->waitFor([&] { return caption("person-1") == ""; }));

    // Escape cancels: nothing is sent.
    rightClick("people.cell.person-1");
    chooseFromMenu("people.menu.rename", "Name Person");
    ASSERT_TRUE(harness->waitFor([&] { return shown("people.name"); }));
    harness->key(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitFor([&] { return !shown("people.name"); }));
    EXPECT_EQ(patches("person-1").size(), 1u);
    EXPECT_EQ(snapshot().drafts.count("person.id"), 0u);
}

// A rename the server refuses opens the dialog again with the typed text and the reason; its
// drafts stay.
TEST_F(PeopleViewTest, ARefusedRenameReopensWithTheTextAndTheError) {
    show();
    server.http().script("PATCH", "/api/library/people/person-1",
                         {TestFault::answer(404, R"({"detail":"Person not found"})")});
    rightClick("people.cell.person-1");
    chooseFromMenu("people.menu.rename", "Name Person");
    ASSERT_TRUE(harness->waitFor([&] { return harness->item("people.name")->hasActiveFocus(); }));
    type(" Lovelace");
    harness->key(Qt::Key_Return);
    ASSERT_TRUE(harness->waitFor([&] { return patches("person-1").size() == 1 && !model->hasRunningWork(); }));
    ASSERT_TRUE(harness->waitFor([&] { return shown("people.name") && shown("people.renameMessage"); }));
    EXPECT_EQ(harness->item("people.name")->property("text").toString(), "Ada Lovelace");
    EXPECT_TRUE(harness->item("people.renameMessage")->property("text").toString().contains("Person not found"));
    EXPECT_EQ(snapshot().drafts.at("person.id"), "person-1");
    EXPECT_EQ(snapshot().drafts.at("person.name"), "Ada Lovelace");
    harness->screenshot("people-rename-refused");

    // Trying again succeeds and closes it.
    harness->click(harness->item("people.renameSave"));
    ASSERT_TRUE(harness->waitFor([&] { return !shown("people.name") && library().person("person-1")->value("name", "") == "Ada Lovelace"; }));
    EXPECT_TRUE(harness->waitFor([&] { return snapshot().drafts.count("person.name") == 0; }));
}

}  // namespace
