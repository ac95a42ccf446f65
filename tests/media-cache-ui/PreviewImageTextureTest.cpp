// A preview drawn much smaller than it is, with its texture at the drawn size: the drawn part of
// the image, scaled once, and scaled again when the view's size changes.
#include "media-cache/ui/ZorvaneSharePreviewImageItem.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImageSource.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

class FixedImage : public ZorvaneSharePreviewImageSource {
public:
    void show(QImage image) { setCurrentImage(std::move(image)); }
};

const QByteArray scaffold = R"(
import QtQuick
import Kestrune.Ui

Item {
    id: scaffold
    required property ZorvaneSharePreviewImageSource source
    implicitWidth: 120
    implicitHeight: 120
    ZorvaneSharePreviewImage {
        objectName: "image"
        width: 40
        height: 40
        source: scaffold.source
        textureAtDrawnSize: true
    }
}
)";

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

TEST(PreviewImageTextureTest, TheTextureIsScaledOnlyForAnImageTwiceAsLargeBothWays) {
    using Item = ZorvaneSharePreviewImageItem;
    struct Row {
        QSizeF image;
        QSizeF bounds;
        bool fill;
        qreal ratio;
        QSize expected;
    };
    const Row rows[] = {
        // A map marker: the centred 300 × 300 of a 400 × 300 thumbnail, drawn 58 px wide.
        {{400, 300}, {58, 58}, true, 1, {58, 58}},
        {{400, 300}, {58, 58}, true, 2, {116, 116}},
        // Less than twice as large on a dense screen, or in a grid cell: the whole image.
        {{400, 300}, {58, 58}, true, 3, {}},
        {{400, 300}, {200, 200}, true, 1, {}},
        // Fitted: the whole image, drawn 100 × 75.
        {{400, 300}, {100, 100}, false, 1, {100, 75}},
        {{400, 300}, {0, 0}, true, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bounds.width() << " ratio " << row.ratio);
        const auto placement = Item::place(row.image, QRectF(QPointF(0, 0), row.bounds), row.fill);
        EXPECT_EQ(Item::drawnTextureSize(placement, row.ratio), row.expected);
    }
}

TEST(PreviewImageTextureTest, TheScaledTextureShowsTheDrawnPartAndFollowsTheViewsSize) {
    // Red and blue halves of the centred square; the green edges are cropped away.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::green);
    {
        QPainter painter(&picture);
        painter.fillRect(50, 0, 150, 300, Qt::red);
        painter.fillRect(200, 0, 150, 300, Qt::blue);
    }
    FixedImage source;
    source.show(picture);
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(scaffold, {{"source", QVariant::fromValue<ZorvaneSharePreviewImageSource*>(&source)}}));
    QQuickItem* image = harness.item("image");
    ASSERT_TRUE(image);
    for (const int side : {40, 20, 100, 30}) {
        SCOPED_TRACE(side);
        image->setSize(QSizeF(side, side));
        const QImage shot = harness.screenshot(QStringLiteral("preview-texture-%1").arg(side));
        const int middle = side / 2;
        EXPECT_TRUE(near(shot.pixelColor(1, middle), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(middle - 3, middle), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(middle + 3, middle), Qt::blue));
        EXPECT_TRUE(near(shot.pixelColor(side - 2, middle), Qt::blue));
        EXPECT_TRUE(near(shot.pixelColor(middle + 3, side - 2), Qt::blue));
    }
}
