/*
 * Runs tables of inputs through requestFailureSummary and mutationOutcome and compares each answer
 * with the expected one. The first table holds its errors as exception_ptr, so that unrelated
 * exception classes fit in one row type; the second pairs an optional HTTP status with a flag for
 * a failed transport. The checks are non-fatal, so one run reports each row that differs.
 */
#include "platform/concurrency/CancellationError.hpp"
#include "platform/net/HttpTransportError.hpp"
#include "share-client/ZorvaneMutationOutcome.hpp"
#include "share-wire/ZorvaneShareError.hpp"
#include "share-client/ZorvaneShareFailureSummary.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrune;

namespace {

TEST(FailureClassification, SummariesNameStatusCodeAndTransience) {
    const struct {
        const char* name;
        std::exception_ptr error;
        // Status, error code and transience, in that order. An empty {} therefore expects no
        // status, no code and no transience, while a 503 answer expects {503, nullopt, false}: in
        // this table only the lost connection counts as transient.
        ZorvaneShareFailureSummary expected;
    } rows[] = {
        {"lost connection",
         std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::connectionLost, "lost")),
         {std::nullopt, std::nullopt, true}},
        {"conflict with a known code in capitals",
         std::make_exception_ptr(ZorvaneShareError::badResponse(409, "UPLOAD_KEY_CONFLICT: key reused")),
         {409, "upload_key_conflict", false}},
        {"server error without a code", std::make_exception_ptr(ZorvaneShareError::badResponse(503, "busy")),
         {503, std::nullopt, false}},
        {"code only in the body, hidden by the message",
         std::make_exception_ptr(ZorvaneShareError::badResponse(
             409, "closed", R"({"detail":{"message":"closed","code":"upload_not_open"}})")),
         {409, "upload_not_open", false}},
        {"signed out", std::make_exception_ptr(ZorvaneShareError::notAuthenticated()), {401, std::nullopt, false}},
        {"invalid answer", std::make_exception_ptr(ZorvaneShareError::invalidResponse("x")), {}},
        {"TLS failure is not transient", std::make_exception_ptr(HttpTransportError(HttpTransportError::Kind::tls, "tls")),
         {}},
        {"cancellation", std::make_exception_ptr(CancellationError()), {}},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk")), {}},
    };
    for (const auto& row : rows) EXPECT_EQ(requestFailureSummary(row.error), row.expected) << row.name;
}

TEST(FailureClassification, MutationOutcomes) {
    using O = ZorvaneMutationOutcome;
    const struct {
        std::optional<int> status;
        bool transportFailed;
        // Rows with a failed transport expect unknown with or without a status. Among the answered
        // 4xx rows, 408 and 429 are unknown like the 1xx, 3xx and 5xx rows; the rest are rejected.
        O expected;
    } rows[] = {
        {std::nullopt, true, O::unknown}, {503, true, O::unknown}, {200, false, O::succeeded}, {204, false, O::succeeded},
        {302, false, O::unknown},        {100, false, O::unknown}, {400, false, O::rejected},  {401, false, O::rejected},
        {404, false, O::rejected},       {409, false, O::rejected}, {408, false, O::unknown},  {429, false, O::unknown},
        {499, false, O::rejected},       {500, false, O::unknown}, {504, false, O::unknown},  {599, false, O::unknown},
    };
    for (const auto& row : rows) {
        // A row without a status prints as -1.
        EXPECT_EQ(mutationOutcome(row.status, row.transportFailed), row.expected) << row.status.value_or(-1);
    }
}

}  // namespace
