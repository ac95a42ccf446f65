#pragma once

#include "support/ui/QmlTestHarness.hpp"

#include <QObject>
#include <QSize>
#include <QString>

class QQuickWindow;

namespace kestrune::testing {

// Loads a screen under the window's viewer layer (object name "viewerLayer"), stacked as the
// program's window stacks them, in a window of `size`: `view` is the screen's QML type, whose
// `viewModel` (of QML type `modelType`) is `model`; `layerModel` is the layer's model.
QQuickWindow* loadUnderViewerLayer(QmlTestHarness& harness, const QString& view, const QString& modelType,
                                   QObject* model, QObject* layerModel, QSize size = QSize(402, 600));

}  // namespace kestrune::testing
