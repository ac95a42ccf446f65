#pragma once

#include <exception>
#include <string>

namespace kestrune {

// Why an intent that reaches the account's albums or the shown Live Photo could not run: the
// session is locked, nobody (or somebody else) is signed in, or the album has gone.
class KestruneIntentError : public std::exception {
public:
    enum class Case { unlockRequired, signInRequired, albumUnavailable };

    static KestruneIntentError unlockRequired() { return KestruneIntentError(Case::unlockRequired); }
    static KestruneIntentError signInRequired() { return KestruneIntentError(Case::signInRequired); }
    static KestruneIntentError albumUnavailable() { return KestruneIntentError(Case::albumUnavailable); }

    explicit KestruneIntentError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }
    // The text the user sees.
    std::string errorDescription() const { return what(); }
    const char* what() const noexcept override;

    bool operator==(const KestruneIntentError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace kestrune
