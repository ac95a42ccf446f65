// An upload from the photo library: the destination, when the picker opens after the sheet, what
// the picker's answer and the import's end lead to.
#include "photos/PhotosUploadRules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Rules = PhotosUploadRules;
using Target = std::optional<ZorvaneLibraryUploadTarget>;

// Follows an upload through its decisions in order: which destination applies, whether Choose
// Photos goes on, whether the picker may still open, what its answer hands to the import, and what
// the import's end leads to. Each step is a function of `PhotosUploadRules` that takes its inputs
// as arguments and returns a value to compare. The two targets here serve several tests; `album`
// ends in an album id and `space` has none, and the rows expect a different icon for each.
const ZorvaneLibraryUploadTarget album{"p:a1", "Trips", "vault", "a1"};
const ZorvaneLibraryUploadTarget space{"s:s1", "Family", "s1", std::nullopt};

}  // namespace

TEST(UploadRules, TheChosenTargetWinsOverTheDefaultAndTheLabelFollowsItsKind) {
    struct Case {
        Target target;
        Target defaultTarget;
        Target destination;
        std::string icon;
        std::string title;
    };
    // With neither a target nor a default there is no destination, yet the label still has
    // something to show: Personal, with the same icon as a space.
    const std::vector<Case> cases = {
        {album, space, album, "person.crop.rectangle.stack", "Trips"},
        {space, album, space, "rectangle.stack", "Family"},
        {std::nullopt, album, album, "person.crop.rectangle.stack", "Trips"},
        {std::nullopt, std::nullopt, std::nullopt, "rectangle.stack", "Personal"},
    };
    for (const auto& c : cases) {
        const auto destination = Rules::destination(c.target, c.defaultTarget);
        EXPECT_EQ(destination, c.destination) << c.title;
        EXPECT_EQ(Rules::iconName(destination), c.icon) << c.title;
        EXPECT_EQ(Rules::destinationTitle(destination), c.title);
    }
}

TEST(UploadRules, ChoosePhotosGoesOnOnceAndOnlyWithADestination) {
    EXPECT_TRUE(Rules::continues(album, false));
    // A second click while the picker is on its way does nothing.
    EXPECT_FALSE(Rules::continues(album, true));
    // Without a destination even the first click leads nowhere.
    EXPECT_FALSE(Rules::continues(std::nullopt, false));
}

TEST(UploadRules, ThePickerOpensAfterThePauseOnlyForTheSameSession) {
    struct Case {
        Rules::Session atContinue;
        Rules::Session now;
        bool opens;
    };
    // Being connected both times is not enough: {true, 3} and {true, 5} differ only in the
    // generation, which reveals the sign-in between them. Equal values are not enough either,
    // since {false, 3} twice keeps the picker shut for want of a connection.
    const std::vector<Case> cases = {
        {{true, 3}, {true, 3}, true},
        {{true, 3}, {false, 4}, false},  // signed out meanwhile
        {{true, 3}, {true, 5}, false},   // and in again, maybe as another account
        {{true, 3}, {false, 3}, false},
        {{false, 3}, {false, 3}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rules::opensPicker(c.atContinue, c.now), c.opens)
            << c.atContinue.connected << c.atContinue.accountGeneration << " " << c.now.connected
            << c.now.accountGeneration;
    }
}

TEST(UploadRules, ThePickersAnswerImportsWhatHasIdentifiersAndSaysWhatCannotGo) {
    // The 1 in this text is the missing count of the rows that expect it, so a row with another
    // count needs its own string.
    const std::string reselect =
        "The system did not expose a Photos asset identifier for 1 selected item(s). The app already has Photos access; "
        "reselect those items rather than changing permissions.";
    const std::string access = "Photos read access is required to preserve original bytes and Live Photo pairs.";
    using Status = PhotoLibraryAuthorizationStatus;
    struct Case {
        bool hasDestination;
        std::size_t identifiers;
        std::int64_t missing;
        Status authorization;
        Rules::HandOver expected;
    };
    // The two results are decided apart. The import flag follows the identifiers: with 2 found and
    // 1 missing, the two go ahead while the message speaks of the third. The message appears when
    // something is missing, and the authorization picks it: authorized or limited asks to
    // reselect, denied or not determined asks for access. A missing destination overrides both, so
    // {false, 0, 2, denied} names the destination and not the access.
    const std::vector<Case> cases = {
        {true, 3, 0, Status::authorized, {std::nullopt, true}},
        // Cancelled: nothing to import and nothing to say.
        {true, 0, 0, Status::authorized, {std::nullopt, false}},
        {true, 2, 1, Status::authorized, {reselect, true}},
        {true, 2, 1, Status::limited, {reselect, true}},
        {true, 2, 1, Status::denied, {access, true}},
        {true, 0, 1, Status::notDetermined, {access, false}},
        {false, 3, 0, Status::authorized, {"No upload destination is available.", false}},
        {false, 0, 2, Status::denied, {"No upload destination is available.", false}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Rules::handOver(c.hasDestination, c.identifiers, c.missing, c.authorization), c.expected)
            << "case " << i;
    }
}

TEST(UploadRules, AnImportsEndReloadsOrSaysWhyButNeverForAnotherSession) {
    // The session in which the import began; rows that reuse it as `now` are those where nothing
    // changed meanwhile.
    const Rules::Session session{true, 7};
    struct Case {
        bool imported;
        Rules::Session now;
        std::optional<std::string> modelError;
        Rules::ImportEnd expected;
    };
    // A changed session outranks the outcome: {true, 9} gets no reload even after a successful
    // import, and {false, 7} keeps its error unsaid although the generation is the same. Within
    // one session a success reloads and ignores any model error, as with `#2: gone`, while a
    // failure shows the model's error or, if there is none, the general sentence.
    const std::vector<Case> cases = {
        {true, session, std::nullopt, {true, std::nullopt}},
        {true, session, "#2: gone", {true, std::nullopt}},
        {false, session, "The server refused.", {false, "The server refused."}},
        {false, session, std::nullopt, {false, "The selected media could not be uploaded."}},
        // Nothing was started because the session went: no upload failed.
        {false, {false, 8}, std::nullopt, {}},
        {false, {false, 7}, "Not signed in.", {}},
        {true, {true, 9}, std::nullopt, {}},
        {false, {true, 9}, std::nullopt, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Rules::importEnded(c.imported, session, c.now, c.modelError), c.expected) << "case " << i;
    }
}
