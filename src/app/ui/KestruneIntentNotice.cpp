/*
 * Keeps the notice text and signals only when it really changes.
 */
#include "app/ui/KestruneIntentNotice.hpp"

namespace kestrune {

void KestruneIntentNotice::show(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
}

}  // namespace kestrune

#include "moc_KestruneIntentNotice.cpp"
