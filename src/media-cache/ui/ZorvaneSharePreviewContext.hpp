#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {

// The connection a window's previews belong to, compared by value.
struct ZorvaneSharePreviewState {
    Q_GADGET
    Q_PROPERTY(bool isConnected MEMBER isConnected)
    Q_PROPERTY(QString accountID READ accountIDText)
    Q_PROPERTY(quint64 sessionRevision MEMBER sessionRevision)
public:
    bool isConnected = false;
    std::optional<std::string> accountID;
    quint64 sessionRevision = 0;

    QString accountIDText() const { return accountID ? QString::fromStdString(*accountID) : QString(); }
    bool operator==(const ZorvaneSharePreviewState&) const = default;
};

// Which account and session the previews of a window belong to. The window's sharing model is its
// only writer; preview loaders compare it before they publish, so a late preview of another
// account or an ended session is dropped.
class ZorvaneSharePreviewContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sharing model")
    Q_PROPERTY(kestrune::ZorvaneSharePreviewState state READ state NOTIFY stateChanged)
public:
    using State = ZorvaneSharePreviewState;

    explicit ZorvaneSharePreviewContext(QObject* parent = nullptr) : QObject(parent) {}

    const State& state() const { return state_; }
    // Announces only a state that differs from the current one.
    void setState(const State& state);

Q_SIGNALS:
    void stateChanged();

private:
    State state_;
};

}  // namespace kestrune
