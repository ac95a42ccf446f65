#pragma once
// The program's first window over a test's own storage and intent service, exposed and serving
// the service; any QML warning fails the test.
#include "app/ui/KestruneApplication.hpp"
#include "app/ui/KestruneIntentService.hpp"
#include "support/HangGuard.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kestrune::testing {

class ProgramWindow {
public:
    // Call through ASSERT_NO_FATAL_FAILURE: a window that does not load or show fails the test.
    void open(KestruneApplication::Storage storage, KestruneIntentService& service) {
        engine_.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine_, &QQmlEngine::warnings, [](const QList<QQmlError>& list) {
            for (const auto& warning : list) ADD_FAILURE() << "QML warning: " << warning.toString().toStdString();
        });
        application_ = std::make_unique<KestruneApplication>(engine_, std::move(storage));
        ASSERT_NE(application_->openWindow(), nullptr) << application_->loadErrors().toStdString();
        application_->serve(service);
        window_ = application_->window(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, kestrune::testing::kHangGuardMs));
    }

    KestruneApplication& application() const { return *application_; }
    bool isOpen() const { return application_ != nullptr; }
    QQuickWindow* window() const { return window_; }

    QQuickItem* find(const QString& name, bool visibleOnly = false) const {
        return findNamedItem(window_->contentItem(), name, visibleOnly);
    }
    // A left click at the centre of the visible item `name`.
    void click(const QString& name) const {
        QQuickItem* found = find(name, true);
        ASSERT_NE(found, nullptr) << name.toStdString();
        QTest::mouseClick(window_, Qt::LeftButton, {}, found->mapToScene(found->boundingRect().center()).toPoint());
    }

private:
    QQmlEngine engine_;
    std::unique_ptr<KestruneApplication> application_;
    QQuickWindow* window_ = nullptr;
};

}  // namespace kestrune::testing
