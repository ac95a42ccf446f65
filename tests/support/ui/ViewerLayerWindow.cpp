/*
 * Builds a small QML document as text, with the screen declared first and the viewer layer after
 * it, so the layer is drawn on top, and has the harness load it with both models as the root's
 * required properties.
 */
#include "support/ui/ViewerLayerWindow.hpp"

#include <QQuickWindow>
#include <QVariant>

namespace kestrune::testing {

QQuickWindow* loadUnderViewerLayer(QmlTestHarness& harness, const QString& view, const QString& modelType,
                                   QObject* model, QObject* layerModel, QSize size) {
    // Placeholders go by number: %1 is the view and %2 its model's type, then the default size
    // fills %3 with 402 and %4 with 600.
    const QString source = QStringLiteral(R"(
import QtQuick
import Kestrune.Ui

Item {
    id: root
    required property %2 screenModel
    required property ImmersiveLayerModel layerModel
    implicitWidth: %3
    implicitHeight: %4

    %1 {
        anchors.fill: parent
        viewModel: root.screenModel
    }
    ImmersiveLayer {
        objectName: "viewerLayer"
        anchors.fill: parent
        viewModel: root.layerModel
    }
}
)")
                               .arg(view, modelType).arg(size.width()).arg(size.height());
    return harness.loadSource(source.toUtf8(), {{QStringLiteral("screenModel"), QVariant::fromValue(model)},
                                                {QStringLiteral("layerModel"), QVariant::fromValue(layerModel)}});
}

}  // namespace kestrune::testing
