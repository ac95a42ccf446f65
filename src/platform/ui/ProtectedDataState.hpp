#pragma once

#include <QDBusConnection>

#include <chrono>

namespace kestrune {

// Whether the user's protected data may be read now: not while logind says our session is locked
// (its LockedHint), nor while the Secret Service's default collection, where the keychain keeps our
// items, is locked. Both are read as properties, never through Unlock or a search that unlocks, so
// asking never raises a prompt. A bus without logind or without a Secret Service counts as
// unlocked: there is no lock to respect, and the keychain then fails on its own.
//
// isLocked() blocks for at most one bounded wait per D-Bus call and may run on any thread (QtDBus
// connections are thread-safe; the calls block without running an event loop).
class ProtectedDataState {
public:
    // The wait for one reply. The reads are property reads that a live service answers in well
    // under a millisecond; a second leaves room for a keyring that D-Bus starts on our first call,
    // and is far below D-Bus's own 25 s, which would leave an intent's caller hanging on a wedged
    // service. A call that times out ends the check, so a silent service costs one second; a slow
    // one at most six (the longest path makes six calls).
    static constexpr std::chrono::milliseconds callTimeout{1000};

    // The system bus carries logind, the session bus the Secret Service; tests hand in private ones.
    explicit ProtectedDataState(QDBusConnection systemBus = QDBusConnection::systemBus(),
                                QDBusConnection sessionBus = QDBusConnection::sessionBus());

    // True while the session or the default collection is locked, and when a service on the way
    // did not answer in time: data we cannot tell to be available counts as protected, so a caller
    // answers at once instead of reaching for a keychain that would hang or prompt.
    bool isLocked() const;

private:
    enum class Answer { unlocked, locked, noAnswer };
    Answer sessionLock() const;
    Answer defaultCollectionLock() const;

    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
};

}  // namespace kestrune
