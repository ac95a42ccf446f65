// The theme's type sizes follow the desktop's font: in proportion to the size they were written
// for, given in pixels or in points, and at once when the desktop's font changes.
#include "platform/ui/DesktopTextSize.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

const QByteArray scaffold = R"(
import QtQuick
import Kestrune.Ui

Column {
    Text { objectName: "badge"; text: "Video"; font.pixelSize: Theme.badgeSize }
    Text { objectName: "body"; text: "Body"; font.pixelSize: Theme.bodySize }
    Text { objectName: "title"; text: "Title"; font.pixelSize: Theme.titleSize }
}
)";

// Puts the application's font back after a test that changed it.
class ApplicationFontScope {
public:
    ApplicationFontScope() : saved_(QGuiApplication::font()) {}
    ~ApplicationFontScope() { QGuiApplication::setFont(saved_); }
    ApplicationFontScope(const ApplicationFontScope&) = delete;
    ApplicationFontScope& operator=(const ApplicationFontScope&) = delete;

private:
    QFont saved_;
};

QFont fontOfPixels(int pixels) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    return font;
}

QFont fontOfPoints(double points) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    return font;
}

int shownSize(const QmlTestHarness& harness, const char* name) {
    return harness.item(QString::fromLatin1(name))->property("font").value<QFont>().pixelSize();
}

TEST(DesktopTextSizeTest, ShownTextFollowsTheDesktopFontInProportion) {
    ApplicationFontScope restore;
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(scaffold));

    struct Case {
        const char* what;
        QFont font;
        int badge, body, title;
    };
    // The offscreen screen draws at 96 dots per inch, where 9 points are the 12 px written for.
    const Case cases[] = {
        {"larger, in pixels", fontOfPixels(16), 13, 20, 27},
        {"the written-for size, in points", fontOfPoints(9), 10, 15, 20},
        {"smaller, in points", fontOfPoints(7.5), 8, 13, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view stays up: a new desktop font reaches what it already shows.
        QGuiApplication::setFont(c.font);
        EXPECT_TRUE(harness.waitFor([&] { return shownSize(harness, "body") == c.body; }))
            << "body shown at " << shownSize(harness, "body");
        EXPECT_EQ(shownSize(harness, "badge"), c.badge);
        EXPECT_EQ(shownSize(harness, "title"), c.title);
    }
    harness.screenshot("desktop-text-size-smaller");
}

TEST(DesktopTextSizeTest, PointsBecomePixelsAtTheScreensResolution) {
    EXPECT_DOUBLE_EQ(DesktopTextSize::pixelsOf(fontOfPoints(9), 96), 12);
    EXPECT_DOUBLE_EQ(DesktopTextSize::pixelsOf(fontOfPoints(9), 120), 15);
    // A size in pixels is drawn as it is, whatever the resolution.
    EXPECT_DOUBLE_EQ(DesktopTextSize::pixelsOf(fontOfPixels(14), 120), 14);
    // However small the desktop's text, no size falls to nothing.
    EXPECT_EQ(DesktopTextSize::scaledSize(10, 0.5), 1);
}

}  // namespace
