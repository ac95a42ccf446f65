#include "share-client/ZorvaneShareCredentialFence.hpp"
#include "share-client/ZorvaneShareCredentialOwnership.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

TEST(ZorvaneShareCredentialFence, MatchesOnlyTheSameCredential) {
    const ZorvaneShareCredentialFence fence("session-value-1");
    EXPECT_TRUE(fence.matches(std::string("session-value-1")));
    EXPECT_FALSE(fence.matches(std::string("session-value-2")));
    EXPECT_FALSE(fence.matches(std::string("Session-value-1")));
    EXPECT_FALSE(fence.matches(std::nullopt));

    const ZorvaneShareCredentialFence empty("");
    EXPECT_TRUE(empty.matches(std::string()));
    EXPECT_FALSE(empty.matches(std::nullopt));
}

TEST(ZorvaneShareCredentialOwnership, AllowsAWriteOnlyOverWhatTheClientSawOrTheSameValue) {
    using Ownership = ZorvaneShareCredentialOwnership;
    struct Case {
        const char* name;
        Ownership ownership;
        std::optional<std::string> stored;
        std::string candidate;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"no baseline, empty vault", {false, std::nullopt}, std::nullopt, "new", false},
        {"no baseline, vault holds the candidate", {false, std::nullopt}, "new", "new", false},
        {"baseline of an empty vault that is still empty", {true, std::nullopt}, std::nullopt, "new", true},
        {"baseline of an empty vault that another client filled", {true, std::nullopt}, "other", "new", false},
        {"vault still holds what the client expects", {true, "old"}, "old", "new", true},
        {"vault emptied by someone else", {true, "old"}, std::nullopt, "new", false},
        {"vault holds another client's value", {true, "old"}, "other", "new", false},
        {"vault already holds the candidate", {true, "old"}, "new", "new", true},
        {"comparison is exact", {true, "old"}, "OLD", "new", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.ownership.matches(testCase.stored, testCase.candidate), testCase.allowed);
    }
}
