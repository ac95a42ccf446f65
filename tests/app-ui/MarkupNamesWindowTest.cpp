// Names and messages the server chooses, written as markup with an image on a plain-HTTP listener
// of this test, shown in the composed window's screens: each shows the markup as it stands and the
// listener hears nothing but the rich text the test itself draws last, so no screen fetched the
// image.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/ui/SceneWindowModel.hpp"
#include "collections/ui/CollectionsRootModel.hpp"
#include "photos/ui/PhotosRootModel.hpp"
#include "photos/ui/PhotosTopBarModel.hpp"
#include "support/ui/PhotosSceneWindow.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <set>

using namespace kestrune;
using namespace kestrune::testing;
using WindowSection = SceneWindowModel::Section;

namespace {

// A plain-HTTP listener on 127.0.0.1 that keeps the path of every request and answers 404.
class ImageListener {
public:
    ImageListener() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->canReadLine()) return;
                    const QList<QByteArray> words = socket->readLine().split(' ');
                    paths_.insert(words.size() > 1 ? words[1].toStdString() : "?");
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // A name that draws an image from this listener when taken for markup.
    std::string markup(const std::string& path, const std::string& name) const {
        return "<img src=\"http://127.0.0.1:" + std::to_string(server_.serverPort()) + path + "\">" + name;
    }
    const std::set<std::string>& paths() const { return paths_; }

private:
    QTcpServer server_;
    std::set<std::string> paths_;
};

class MarkupNamesWindowTest;

struct MarkupScreen {
    const char* name;
    // Puts the name on the server (before the window signs in).
    std::function<void(MarkupNamesWindowTest&, const std::string& name)> serve;
    // Brings the screen up in the signed-in window.
    std::function<void(MarkupNamesWindowTest&)> open;
    // What the screen shows: the name alone, or a sentence around it.
    bool nameAlone = true;
};

// A row prints as its screen, not as the bytes of its functions.
void PrintTo(const MarkupScreen& screen, std::ostream* out) { *out << screen.name; }

class MarkupNamesWindowTest : public ShareModelFixture, public ::testing::WithParamInterface<MarkupScreen> {
public:
    using ShareModelFixture::libraries;
    using ShareModelFixture::server;
    using ShareModelFixture::waitAdvancing;

    ~MarkupNamesWindowTest() override {
        harness.reset();
        window.reset();
    }

    ZorvaneLibraryServerState& library() { return libraries.library("acct-1"); }
    PhotosRootModel& photos() { return *window->photosModel(); }
    bool shown(const QString& objectName) const {
        QQuickItem* found = harness->find(objectName);
        return found && found->isVisible();
    }
    void click(const QString& objectName) {
        ASSERT_TRUE(harness->waitFor([&] { return shown(objectName); })) << objectName.toStdString();
        harness->click(harness->item(objectName));
    }
    // The section, once its page has loaded what the server had.
    void showSection(WindowSection section) {
        window->selectSection(section);
        ASSERT_TRUE(waitAdvancing([&] {
            if (section == WindowSection::Collections) {
                return !model->isBusy() && window->collectionsModel() &&
                       window->collectionsModel()->state().bootstrap && !window->collectionsModel()->loading();
            }
            return window->photosModel() && (!photos().loading() || photos().hasError());
        }));
    }

    // The visible texts that hold `text`, and whether each one is drawn as plain text.
    std::vector<std::pair<QString, bool>> textsShowing(const QString& text) const {
        std::vector<std::pair<QString, bool>> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            const QVariant shownText = item->property("text");
            const QVariant format = item->property("textFormat");
            if (format.isValid() && shownText.toString().contains(text)) {
                found.emplace_back(shownText.toString(), format.toInt() == Qt::PlainText);
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(harness->window()->contentItem());
        return found;
    }

    KestruneIntentNavigation intents;
    ImageListener listener;
    std::unique_ptr<ShareViewModel> model;
    std::unique_ptr<SceneWindowModel> window;
    std::unique_ptr<QmlTestHarness> harness;
};

TEST_P(MarkupNamesWindowTest, TheScreenShowsTheMarkupAndFetchesNothing) {
    const MarkupScreen& screen = GetParam();
    const std::string name = listener.markup("/pixel.png", "Trips");
    libraries.addSpace("acct-1", "s-1", "Photos", "owner");
    library().addItem("s-1", {{"id", "p1"}, {"kind", "file"}, {"name", "a.jpg"}, {"capture_time", 1}});
    screen.serve(*this, name);
    saveSession("acct-1");
    model = makeModel();
    openPhotosSceneWindow(window, harness, *model, roots.root() / "restoration", intents);
    ASSERT_TRUE(waitAdvancing([&] { return model->isConnected() && window->photosModel(); }));
    screen.open(*this);
    if (HasFatalFailure()) return;

    const QString literal = QString::fromStdString(name);
    // The server's errors come after the client's retries, which sleep on the test's clock.
    ASSERT_TRUE(waitAdvancing([&] { return !textsShowing(literal).empty(); })) << "nothing shows " << name;
    harness->screenshot(QStringLiteral("markup-names-") + QString::fromLatin1(screen.name).replace(' ', '-'));
    for (const auto& [text, plain] : textsShowing(literal)) {
        EXPECT_TRUE(plain) << text.toStdString() << " is drawn as markup";
        if (screen.nameAlone) {
            EXPECT_EQ(text, literal);
        }
    }

    // Rich text of the test's own, drawn last: once its image is asked for, any the screen asked
    // for has been asked for too.
    QQmlComponent component(&harness->engine());
    component.setData(QByteArray("import QtQuick\nText { textFormat: Text.RichText; text: '") +
                          QByteArray::fromStdString(listener.markup("/last.png", "")) + "' }",
                      QUrl());
    std::unique_ptr<QObject> last(component.create());
    ASSERT_TRUE(last) << component.errorString().toStdString();
    qobject_cast<QQuickItem*>(last.get())->setParentItem(harness->window()->contentItem());
    ASSERT_TRUE(harness->waitFor([&] { return listener.paths().count("/last.png") == 1; }));
    EXPECT_EQ(listener.paths(), std::set<std::string>{"/last.png"});
}

// Where the issue saw server names drawn as markup, and the other screens that show them.
const MarkupScreen kScreens[] = {
    {"shared album in the Collections list and on its page",
     [](MarkupNamesWindowTest& t, const std::string& name) {
         t.libraries.addSpace("acct-1", "trips", name, "editor", "Album");
     },
     [](MarkupNamesWindowTest& t) {
         t.showSection(WindowSection::Collections);
         t.click("collections.album.shared.trips");
         ASSERT_TRUE(t.harness->waitFor([&] { return t.shown("collections.pageTitle") && !t.shown("collections.root"); }));
     }},
    {"personal album in the album filter sheet",
     [](MarkupNamesWindowTest& t, const std::string& name) { t.library().addPersonalAlbum("trips", name); },
     [](MarkupNamesWindowTest& t) {
         t.showSection(WindowSection::Photos);
         t.photos().topBar()->chooseAlbums();
     }},
    {"destination in the upload sheet",
     [](MarkupNamesWindowTest& t, const std::string& name) { t.libraries.addSpace("acct-1", "trips", name, "owner"); },
     [](MarkupNamesWindowTest& t) {
         t.showSection(WindowSection::Photos);
         t.photos().topBar()->add();
         t.click("uploadSheet.destination");
         ASSERT_TRUE(t.harness->waitFor([&] { return t.shown("uploadSheet.list"); }));
     }},
    {"person in the Collections list",
     [](MarkupNamesWindowTest& t, const std::string& name) {
         t.library().setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"},
                                     {"people_enabled", true}, {"people_mode", "cloud"}});
         t.library().addPerson({{"id", "person-1"}, {"name", name}, {"pinned", 0}, {"face_count", 3}});
     },
     [](MarkupNamesWindowTest& t) { t.showSection(WindowSection::Collections); }},
    {"server error in the photo grid",
     [](MarkupNamesWindowTest& t, const std::string& name) {
         t.server.http().script("GET", "/api/library/photos",
                                {TestFault::answer(500, nlohmann::json{{"detail", name}}.dump())}, true);
     },
     [](MarkupNamesWindowTest& t) { t.showSection(WindowSection::Photos); },
     false},
    {"server error in the transfer overlay",
     [](MarkupNamesWindowTest& t, const std::string& name) {
         t.libraries.addSpace("acct-1", "trips", "Trips", "owner");
         t.server.http().script("POST", "/api/items/[^/]+/copy-to-space",
                                {TestFault::answer(500, nlohmann::json{{"detail", name}}.dump())}, true);
     },
     [](MarkupNamesWindowTest& t) {
         t.showSection(WindowSection::Photos);
         ASSERT_TRUE(t.waitAdvancing([&] { return !t.model->isBusy(); }));
         const auto& spaces = t.model->spaces();
         const auto trips = std::find_if(spaces.begin(), spaces.end(), [](const auto& s) { return s.id == "trips"; });
         ASSERT_NE(trips, spaces.end());
         ZorvaneShareItem item;
         item.id = "p1";
         item.kind = "file";
         t.model->copyItem(item, *trips);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Screens, MarkupNamesWindowTest, ::testing::ValuesIn(kScreens),
                         [](const ::testing::TestParamInfo<MarkupScreen>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char c : std::string(info.param.name)) {
                                 if (c == ' ') {
                                     upper = true;
                                 } else {
                                     name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
                                     upper = false;
                                 }
                             }
                             return name;
                         });

}  // namespace
