#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// The text of an intent that failed, shown across the top of the window that was raised for it
// until it is dismissed or the next one replaces it.
class KestruneIntentNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application for each window")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY textChanged)

public:
    using QObject::QObject;

    QString text() const { return text_; }
    bool shown() const { return !text_.isEmpty(); }

    void show(const QString& text);
    Q_INVOKABLE void dismiss() { show(QString()); }

Q_SIGNALS:
    void textChanged();

private:
    QString text_;
};

}  // namespace kestrune
