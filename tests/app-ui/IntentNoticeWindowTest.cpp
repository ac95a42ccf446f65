// A failed intent shows its text across the top of the window raised for it, until it is closed.
#include "share-model-ui/ShareModelFixture.hpp"

#include "app/KestruneIntentNavigation.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/StartupLog.hpp"
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentNotice.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "platform/photos/FolderPhotoLibrary.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kestrune {
namespace {

using namespace kestrune::testing;
namespace fs = std::filesystem;

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

class IntentNoticeWindow : public ShareModelFixture {
protected:
    void SetUp() override {
        fs::create_directories(roots.root() / "library");
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine_, &QQmlEngine::warnings, [](const QList<QQmlError>& list) {
            for (const auto& warning : list) ADD_FAILURE() << "QML warning: " << warning.toString().toStdString();
        });
        application_ = std::make_unique<KestruneApplication>(
            engine_, KestruneApplication::Storage{roots.root() / "SceneWindows.json", roots.root() / "restoration",
                                                  &intents_, &log_, &library_, &services});
        ASSERT_NE(application_->openWindow(), nullptr) << application_->loadErrors().toStdString();
        application_->serve(service_);
        window_ = application_->window(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 30000));
    }

    void fail() {
        bool answered = false;
        service_.perform(KestruneIntentService::Method::openAlbum, {QStringLiteral("v1.x"), {}},
                         [&answered](const KestruneIntentService::Outcome&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
    }

    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    bool noticeShown() const {
        QQuickItem* bar = item(QStringLiteral("intentNotice"));
        return bar && bar->isVisible();
    }

    void click(const QString& name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(window_, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
    }

    bool locked_ = true;
    KestruneIntentNavigation intents_;
    KestruneLivePhotoContext context_{clock};
    StartupLog log_{[] { return StartupLog::TimePoint{}; }, [](std::string_view) {}};
    FolderPhotoLibrary library_{roots.root() / "library"};
    KestruneIntentService service_{{services, [this]() -> PhotoLibrary& { return library_; },
                                    [this] { return locked_; }, intents_, context_, roots.root() / "exports"}};
    QQmlEngine engine_;
    std::unique_ptr<KestruneApplication> application_;
    QQuickWindow* window_ = nullptr;
};

TEST_F(IntentNoticeWindow, AFailedIntentsTextShowsUntilItIsClosed) {
    EXPECT_FALSE(noticeShown());
    fail();
    ASSERT_TRUE(waitFor([&] { return noticeShown(); }));
    auto* text = item(QStringLiteral("intentNotice.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Unlock your device to access Kestrune albums."));
    EXPECT_EQ(text->property("textFormat").toInt(), static_cast<int>(Qt::PlainText));
    // It sits above the sections, which start below it.
    auto* sections = item(QStringLiteral("sections"));
    ASSERT_NE(sections, nullptr);
    EXPECT_GE(sections->mapToScene({0, 0}).y(), item(QStringLiteral("intentNotice"))->mapToScene({0, 0}).y() +
                                                    item(QStringLiteral("intentNotice"))->height());
    const QImage shot = window_->grabWindow();
    QDir().mkpath(screenshotDirectory());
    shot.save(screenshotDirectory() + QStringLiteral("/intent-notice.png"));

    click(QStringLiteral("intentNotice.close"));
    ASSERT_TRUE(waitFor([&] { return !noticeShown(); }));
    EXPECT_FALSE(application_->intentNotice(0)->shown());

    // The next one replaces it; Escape closes it too.
    application_->intentNotice(0)->show(QStringLiteral("<b>older</b>"));
    fail();
    EXPECT_EQ(application_->intentNotice(0)->text(), QStringLiteral("Unlock your device to access Kestrune albums."));
    window_->requestActivate();
    ASSERT_TRUE(waitFor([&] { return window_->isActive(); }));
    QTest::keyClick(window_, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !noticeShown(); }));

    // An intent that succeeds shows nothing.
    locked_ = false;
    bool answered = false;
    service_.perform(KestruneIntentService::Method::openPhotos, {},
                     [&answered](const KestruneIntentService::Outcome&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(application_->intentNotice(0)->shown());
}

}  // namespace
}  // namespace kestrune
