// A preview filling a square view much smaller than it is: the centred part of the image is drawn,
// and again when the view's size changes.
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

// Shows a fixed picture in a QML preview item and reads colours back from screenshots at several
// view sizes. FixedImage opens up the source's setter, the scaffold binds that source to a 40 × 40
// item, and the test then resizes the item and samples it.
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
    }
}
)";

// Allows each channel to be off by less than 40, which leaves room for smoothing when the picture
// is scaled down, while red, green and blue stay far apart.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

}  // namespace

TEST(PreviewImageFillTest, TheCentredPartIsDrawnAndFollowsTheViewsSize) {
    // Red and blue halves of the centred square; the green edges are cropped away.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::green);
    {
        // The inner block ends the painter before the picture is handed on.
        QPainter painter(&picture);
        painter.fillRect(50, 0, 150, 300, Qt::red);
        painter.fillRect(200, 0, 150, 300, Qt::blue);
    }
    // Declared before the harness and so destroyed after it, because the scene holds only a
    // pointer to the source.
    FixedImage source;
    source.show(picture);
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(scaffold, {{"source", QVariant::fromValue<ZorvaneSharePreviewImageSource*>(&source)}}));
    QQuickItem* image = harness.item("image");
    ASSERT_TRUE(image);
    // The sizes go down, up and down again, so a drawing kept from the previous size shows. At
    // side 20 one view pixel covers 15 picture pixels, so the samples 3 pixels from the middle lie
    // 45 picture pixels from the seam.
    for (const int side : {40, 20, 100, 30}) {
        SCOPED_TRACE(side);
        image->setSize(QSizeF(side, side));
        const QImage shot = harness.screenshot(QStringLiteral("preview-fill-%1").arg(side));
        const int middle = side / 2;
        EXPECT_TRUE(near(shot.pixelColor(1, middle), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(middle - 3, middle), Qt::red));
        EXPECT_TRUE(near(shot.pixelColor(middle + 3, middle), Qt::blue));
        EXPECT_TRUE(near(shot.pixelColor(side - 2, middle), Qt::blue));
        EXPECT_TRUE(near(shot.pixelColor(middle + 3, side - 2), Qt::blue));
    }
}
