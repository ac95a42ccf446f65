// The glass behind round and capsule controls: shapes that follow the caller's frame, and the
// pointer and press shown only by interactive glass.
#include "support/ui/QmlTestHarness.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrune::testing;

namespace {

const QByteArray scaffold = R"(
import QtQuick
import Kestrune.Ui

Item {
    implicitWidth: 260
    implicitHeight: 80
    Rectangle { anchors.fill: parent; color: "#e8e0d0" }
    GlassCapsuleButton {
        objectName: "button"
        x: 10; y: 20; width: 120; height: 40
        text: "Select"
        hoverEnabled: true
    }
    GlassCircleBackground {
        objectName: "circle"
        x: 140; y: 20; width: 60; height: 40
        interactive: true
    }
    GlassCapsuleBackground {
        objectName: "badge"
        x: 210; y: 28; width: 40; height: 24
        hovered: true
        pressed: true
    }
}
)";

QColor colorOf(QQuickItem* item) { return item->property("color").value<QColor>(); }

TEST(GlassBackgroundsTest, ShapesFollowTheFrameAndOnlyInteractiveGlassReacts) {
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(scaffold));
    QQuickItem* button = harness.item("button");
    auto* capsule = button->property("background").value<QQuickItem*>();
    ASSERT_TRUE(capsule);
    // A 40 px high button gets fully rounded ends.
    EXPECT_DOUBLE_EQ(capsule->height(), 40);
    EXPECT_DOUBLE_EQ(capsule->property("radius").toDouble(), 20);

    // The circle is as wide as the frame's shorter side, centred.
    QQuickItem* circle = harness.item("glass.circle");
    EXPECT_DOUBLE_EQ(circle->width(), 40);
    EXPECT_DOUBLE_EQ(circle->height(), 40);
    EXPECT_DOUBLE_EQ(circle->property("radius").toDouble(), 20);
    EXPECT_DOUBLE_EQ(circle->x(), 10);

    const QColor resting = colorOf(capsule);
    const QPoint centre = button->mapToScene(button->boundingRect().center()).toPoint();
    QTest::mouseMove(harness.window(), centre);
    ASSERT_TRUE(harness.waitFor([&] { return button->property("hovered").toBool(); }));
    const QColor hovered = colorOf(capsule);
    EXPECT_NE(hovered, resting);
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(harness.waitFor([&] { return button->property("down").toBool(); }));
    const QColor pressed = colorOf(capsule);
    EXPECT_NE(pressed, hovered);
    EXPECT_NE(pressed, resting);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, centre);
    harness.screenshot("glass-backgrounds");

    // A badge's glass shows neither, whatever it is told.
    EXPECT_EQ(colorOf(harness.item("badge")), resting);
}

}  // namespace
