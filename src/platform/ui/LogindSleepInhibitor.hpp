#pragma once

#include "platform/power/SleepInhibitor.hpp"

#include <QDBusConnection>
#include <QObject>

namespace kestrune {

// A sleep lock from logind: Inhibit("sleep", "Kestrune", "Kestrune transfer", "block") on the
// system bus. The lock lasts as long as the descriptor logind hands back stays open, so this
// object keeps its own duplicate and closes it on release. The why text is fixed: any local user
// can list inhibitors. No bus, no logind or a refusal costs one log line; the transfer goes on.
class LogindSleepInhibitor final : public QObject, public SleepInhibitor {
    Q_OBJECT
public:
    // The system bus by default; tests hand in a private one.
    explicit LogindSleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSleepInhibitor() override;

    void acquire() override;
    void release() override;

    // Whether a lock is held now (an answer arrived and nothing released it yet).
    bool isHolding() const { return descriptor_ >= 0; }

Q_SIGNALS:
    // An Inhibit call was answered, with a lock or without one.
    void answered(bool holding);

private:
    void closeDescriptor();

    QDBusConnection bus_;
    int descriptor_ = -1;
    bool wanted_ = false;
    bool pending_ = false;
};

}  // namespace kestrune
