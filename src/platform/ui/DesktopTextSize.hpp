#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QFont;

namespace kestrune {

// The desktop's text size, which the theme's type sizes follow: the application font's size in
// pixels, kept current when the desktop's font changes while the program runs. Main thread only.
class DesktopTextSize : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double pixels READ pixels NOTIFY pixelsChanged)

public:
    // The desktop text size the theme's sizes are written for: Qt's default font, 9 points at 96
    // dots per inch, which is also what the offscreen platform of the tests gives.
    static constexpr double kDesignPixels = 12;

    explicit DesktopTextSize(QObject* parent = nullptr);

    double pixels() const { return pixels_; }

    // A font's size in pixels: its pixel size, or its point size at `dotsPerInch` where it was
    // given in points; kDesignPixels for a font that has neither.
    static double pixelsOf(const QFont& font, double dotsPerInch);
    // A type size written as `designed` pixels for kDesignPixels, in proportion for a desktop
    // whose text is `desktopPixels` high: whole pixels, never below one.
    static int scaledSize(int designed, double desktopPixels);
    // scaledSize() for the theme. The theme passes `pixels` in, so its bindings follow it.
    Q_INVOKABLE int scaled(int designed, double desktopPixels) const;

Q_SIGNALS:
    void pixelsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    double pixels_ = kDesignPixels;
};

}  // namespace kestrune
