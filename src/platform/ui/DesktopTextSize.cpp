#include "platform/ui/DesktopTextSize.hpp"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kestrune {

DesktopTextSize::DesktopTextSize(QObject* parent) : QObject(parent) {
    update();
    // The application hears of a new desktop font as an event of its own, after its font changed.
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

double DesktopTextSize::pixelsOf(const QFont& font, double dotsPerInch) {
    if (font.pixelSize() > 0) return font.pixelSize();
    if (font.pointSizeF() > 0 && dotsPerInch > 0) return font.pointSizeF() * dotsPerInch / 72.0;
    return kDesignPixels;
}

int DesktopTextSize::scaledSize(int designed, double desktopPixels) {
    if (!(desktopPixels > 0)) desktopPixels = kDesignPixels;
    return std::max(1, static_cast<int>(std::lround(designed * desktopPixels / kDesignPixels)));
}

int DesktopTextSize::scaled(int designed, double desktopPixels) const { return scaledSize(designed, desktopPixels); }

bool DesktopTextSize::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) update();
    return QObject::eventFilter(watched, event);
}

void DesktopTextSize::update() {
    // Text is drawn at the primary screen's logical resolution, which points are converted at.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double pixels = pixelsOf(QGuiApplication::font(), screen ? screen->logicalDotsPerInchY() : 96.0);
    if (pixels == pixels_) return;
    pixels_ = pixels;
    Q_EMIT pixelsChanged();
}

}  // namespace kestrune

#include "moc_DesktopTextSize.cpp"
