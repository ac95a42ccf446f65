/*
 * Plants small QML files in a temporary directory, runs checkQmlPlainText over that directory and
 * compares the texts of the findings with the ones written in the tests. The fixture supplies two
 * project types that stay the same and one View.qml that is rewritten for each body under test, so
 * a finding can come from a type the view uses as well as from the view itself. The last test
 * turns the same checker on the project's own sources and accepts no finding at all.
 */
#include "qml-text/QmlPlainText.hpp"

#include "support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// A project label type, as a feature would define one, and a button built on the style's own.
constexpr const char* kPlainLabel = "import QtQuick\nimport QtQuick.Controls\n"
                                    "Label { textFormat: Text.PlainText }\n";
// The qualified type in `property T.Popup menu`, declared without a value, has to be read too.
// Findings on this type are expected under the built-in name, as Button.text, because a project
// type counts as the one it is built on.
constexpr const char* kCapsuleButton = "import QtQuick.Controls\nimport QtQuick.Templates as T\n"
                                       "Button { flat: true; property T.Popup menu }\n";

struct PlantedView {
    const char* name;
    const char* body;      // the objects inside the view's root Item
    const char* expected;  // the finding's text, or "" when the view is clean
};

// googletest builds a new fixture for each test, so the directory is fresh per test but shared by
// all the bodies one test checks.
class PlantedViews : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeFile(tree_ / "PlainLabel.qml", kPlainLabel);
        testing::writeFile(tree_ / "CapsuleButton.qml", kCapsuleButton);
    }

    std::vector<std::string> check(const std::string& body) {
        testing::writeFile(tree_ / "View.qml", "import QtQuick\nimport QtQuick.Controls\n"
                                               "Item {\n    id: view\n" + body + "\n}\n");
        std::vector<std::string> texts;
        for (const auto& finding : checkQmlPlainText(tree_.path())) texts.push_back(finding.text);
        return texts;
    }

    testing::TemporaryDirectory tree_;
};

TEST_F(PlantedViews, EachTextBindingGetsItsVerdict) {
    const PlantedView cases[] = {
        {"a label bound to model data", "    Label { text: view.name }",
         "View.qml:5: Label.text: set textFormat: Text.PlainText"},
        {"a Text bound over two lines",
         "    Text {\n        text: view.busy\n            ? \"Saving\" : view.name\n    }",
         "View.qml:6: Text.text: set textFormat: Text.PlainText"},
        {"styled text still draws images",
         "    Text { text: view.name; textFormat: Text.StyledText }",
         "View.qml:5: Text.text: set textFormat: Text.PlainText"},
        {"a plain label", "    Label {\n        text: view.name\n        textFormat: Text.PlainText\n    }", ""},
        {"the project's plain label", "    PlainLabel { text: view.name }", ""},
        {"the project's plain label told otherwise",
         "    PlainLabel { text: view.name; textFormat: Text.RichText }",
         "View.qml:5: Label.text: set textFormat: Text.PlainText"},
        {"literals and a choice of literals",
         "    Label { text: \"Done\" }\n    Label { text: view.busy ? qsTr(\"Saving\") : \"Save\" }", ""},
        {"a label in a delegate of a list",
         "    ListView {\n        delegate: ItemDelegate {\n            contentItem: Label { text: modelData }\n        }\n    }",
         "View.qml:7: Label.text: set textFormat: Text.PlainText"},
        {"a label in a list of objects",
         "    property list<Item> parts: [\n        Item {},\n        Label { text: view.name }\n    ]",
         "View.qml:7: Label.text: set textFormat: Text.PlainText"},
        {"a button's text", "    Button { text: view.name }",
         "View.qml:5: Button.text: the style draws a control's text as markup: give it a "
         "contentItem with a plain Text"},
        {"a button built on the style's button", "    CapsuleButton { text: view.name }",
         "View.qml:5: Button.text: the style draws a control's text as markup: give it a "
         "contentItem with a plain Text"},
        {"a button with its own plain label",
         "    ItemDelegate {\n        text: view.name\n        contentItem: PlainLabel { text: parent.text }\n    }",
         ""},
        {"a menu item, an action, a submenu",
         "    Menu {\n        title: view.name\n        MenuItem { text: view.name }\n        Action { text: view.name }\n    }",
         "View.qml:6: Menu.title: a submenu draws its title as markup: bind only a literal"},
        {"a dialog's title", "    Dialog { title: view.name }",
         "View.qml:5: Dialog.title: the style draws a dialog's title as markup: give it a header "
         "with a plain Text"},
        {"a placeholder", "    TextField { placeholderText: view.name; text: view.name }",
         "View.qml:5: TextField.placeholderText: the style draws a placeholder as markup: bind "
         "only a literal"},
        {"an attached tool tip", "    Button {\n        text: \"Share\"\n        ToolTip.text: view.name\n    }",
         "View.qml:7: ToolTip.text: the style draws a tool tip as markup: bind only a literal"},
        {"an inline component built on Label",
         "    component Caption: Label { font.bold: true }\n    Caption { text: view.name }",
         "View.qml:6: Label.text: set textFormat: Text.PlainText"},
        {"grouped properties, states, behaviours and handlers around a plain label",
         "    font { bold: true }\n    states: [ State { name: \"a\" } ]\n"
         "    Behavior on opacity { NumberAnimation { duration: 100 } }\n"
         "    function f(a) { return a.replace(/[}\"]/g, \"\") }\n"
         "    Keys.onPressed: event => { if (event.key === 1) { event.accepted = true } }\n"
         "    Binding { target: view; property: \"x\"; value: 1 }\n"
         "    Label { text: view.name /* } */; textFormat: Text.PlainText }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = check(c.body);
        // An empty `expected` asks for no finding at all. The streamed found.front() is evaluated
        // only when the expectation fails, which means there is an element to read.
        if (c.expected[0] == '\0') {
            EXPECT_TRUE(found.empty()) << found.front();
        } else {
            // This has to be an ASSERT: it leaves the test before front() is called on an empty
            // vector.
            ASSERT_FALSE(found.empty());
            EXPECT_EQ(found.front(), c.expected);
        }
    }
}

TEST_F(PlantedViews, EveryOffendingBindingOfAViewIsNamed) {
    const auto found = check("    Label { text: view.a }\n    Button { text: view.b }\n"
                             "    MenuItem { text: view.c }\n    Action { text: view.d }\n"
                             "    ToolTip { text: view.e }\n    GroupBox { title: view.f }\n"
                             "    CheckBox { text: view.g }\n    ComboBox { model: view.h }");
    std::vector<std::string> where;
    // Cuts the advice off and keeps the place. In "View.qml:5: Label.text: set ..." the first
    // space follows the line number, the next colon ends the property name, and the final + 1
    // keeps that colon, giving "View.qml:5: Label.text:". Searching from the space skips the two
    // colons around the line number.
    for (const auto& text : found) where.push_back(text.substr(0, text.find(':', text.find(' ') + 1) + 1));
    EXPECT_EQ(where, (std::vector<std::string>{
                         "View.qml:5: Label.text:", "View.qml:6: Button.text:",
                         "View.qml:7: MenuItem.text:", "View.qml:8: Action.text:",
                         "View.qml:9: ToolTip.text:", "View.qml:10: GroupBox.title:",
                         "View.qml:11: CheckBox.text:", "View.qml:12: ComboBox.model:"}));
}

TEST_F(PlantedViews, AFileItCannotReadIsNamed) {
    try {
        // The view's closing brace ends the Label here, so the text runs out while the Item is
        // still open.
        check("    Label { text: \"open\"\n");
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The parser's error names a line; the checker's error must also put the file name in
        // front of it, or nobody could tell which file of a tree failed.
        EXPECT_NE(std::string(error.what()).find("View.qml: line"), std::string::npos) << error.what();
    }
}

// The real tree: every line printed is a text that server, user or file data can reach and that Qt
// would draw as markup (and fetch the images it names).
TEST(QmlPlainTextOfTheTree, EveryBoundTextIsPlain) {
    const auto findings = checkQmlPlainText(KESTRUNE_SOURCES_DIR);
    // All findings are joined into one message, so a single failing run lists every binding to
    // change.
    std::string report;
    for (const auto& f : findings) report += f.text + "\n";
    EXPECT_TRUE(findings.empty()) << report;
}

}  // namespace
}  // namespace kestrune
