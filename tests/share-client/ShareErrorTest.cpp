/*
 * Checks that the share error's factory functions give the right kind and the right sentence for
 * the user. A table pairs each error with its expected kind and text, and one loop reads them back
 * through kind(), errorDescription() and what(). The HTTP status and server text are also checked
 * on their own, apart from the sentence built from them.
 */
#include "share-wire/ZorvaneShareError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using Kind = ZorvaneShareError::Kind;

TEST(ZorvaneShareError, EveryKindReadsAsItsUserSentence) {
    struct Case {
        ZorvaneShareError error;
        Kind kind;
        std::string description;
    };
    // badResponse, invalidResponse and integrity put a fixed prefix before the given text, while
    // server, outcomeUnknown, uploadPending and sourceUnavailable pass it through unchanged.
    // Status 0 and -1 are printed as they are, and an empty text leaves the prefix with its
    // trailing space.
    const std::vector<Case> cases = {
        {ZorvaneShareError::badResponse(404, "Not found"), Kind::badResponse,
         "Zorvane Share returned HTTP 404: Not found"},
        {ZorvaneShareError::badResponse(0, ""), Kind::badResponse, "Zorvane Share returned HTTP 0: "},
        {ZorvaneShareError::badResponse(-1, "x"), Kind::badResponse, "Zorvane Share returned HTTP -1: x"},
        {ZorvaneShareError::invalidResponse("missing upload_id"), Kind::invalidResponse,
         "Zorvane Share response is invalid: missing upload_id"},
        {ZorvaneShareError::server("Select at least one item."), Kind::server, "Select at least one item."},
        {ZorvaneShareError::integrity(""), Kind::integrity, "Integrity check failed: "},
        {ZorvaneShareError::outcomeUnknown("The server may have created it."), Kind::outcomeUnknown,
         "The server may have created it."},
        {ZorvaneShareError::uploadPending("Try again later."), Kind::uploadPending, "Try again later."},
        {ZorvaneShareError::sourceUnavailable("The file is gone."), Kind::sourceUnavailable, "The file is gone."},
        {ZorvaneShareError::notAuthenticated(), Kind::notAuthenticated, "Zorvane Share session is not signed in."},
        {ZorvaneShareError::csrfMissing(), Kind::csrfMissing,
         "Zorvane Share did not expose a CSRF token for this session."},
        {ZorvaneShareError::unsupportedFile(), Kind::unsupportedFile, "The selected item is not a regular file."},
    };
    for (const auto& [error, kind, description] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.errorDescription(), description);
        EXPECT_EQ(std::string(error.what()), description);
    }
    EXPECT_EQ(ZorvaneShareError::badResponse(503, "busy").status(), 503);
    EXPECT_EQ(ZorvaneShareError::badResponse(503, "busy").text(), "busy");
}
