#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace kestrune {

// The one error of the sharing side. Callers branch on kind(), never on the text;
// errorDescription() is the sentence shown to the user (and what() the same).
class ZorvaneShareError : public std::exception {
public:
    enum class Kind {
        badResponse,
        invalidResponse,
        server,
        integrity,
        outcomeUnknown,
        uploadPending,
        sourceUnavailable,
        notAuthenticated,
        csrfMissing,
        unsupportedFile,
    };

    // `errorBody`: the start of the answer's body as received (never shown to users), so that
    // codes a JSON message hides can still be found in it.
    static ZorvaneShareError badResponse(int status, std::string message, std::string errorBody = {});
    static ZorvaneShareError invalidResponse(std::string text);
    static ZorvaneShareError server(std::string text);
    static ZorvaneShareError integrity(std::string text);
    static ZorvaneShareError outcomeUnknown(std::string text);
    static ZorvaneShareError uploadPending(std::string text);
    static ZorvaneShareError sourceUnavailable(std::string text);
    static ZorvaneShareError notAuthenticated();
    static ZorvaneShareError csrfMissing();
    static ZorvaneShareError unsupportedFile();

    Kind kind() const { return kind_; }
    // The HTTP status of badResponse; 0 for every other kind.
    int status() const { return status_; }
    // The payload text (the message of badResponse); empty for the kinds without payload.
    const std::string& text() const { return text_; }
    // badResponse: a bounded copy of the error body (empty when none was kept).
    const std::string& errorBody() const { return errorBody_; }

    // The most of an error body a badResponse keeps.
    static constexpr std::size_t maxErrorBodyBytes = 64 * 1024;

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ZorvaneShareError(Kind kind, int status, std::string text);

    Kind kind_;
    int status_;
    std::string text_;
    std::string description_;
    std::string errorBody_;
};

}  // namespace kestrune
