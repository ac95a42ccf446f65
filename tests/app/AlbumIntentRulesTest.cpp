// The album identifiers handed outside, the catalog built from what the server lists, and the
// queries other programs ask it.
#include "app/KestruneAlbumCatalog.hpp"
#include "app/KestruneAlbumKey.hpp"
#include "app/KestruneAlbumQuery.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

using Catalog = KestruneAlbumCatalog;

// An identifier is four pieces joined by dots: the version, the account in Base64, the kind of
// album, and the album's own id in Base64. Decoding gives a key only for the exact spelling that
// identifier() writes, and only when the account in it is the expected one, so two different
// strings never name the same album.
TEST(AlbumKey, DecodesOnlyTheCanonicalIdentifierOfTheExpectedAccount) {
    const std::string example = "v1.NDI=.personalAlbum.Nw==";
    EXPECT_EQ((KestruneAlbumKey{"42", false, "7"}.identifier()), example);

    // A row with a key must decode to that key, and a row with nullopt must be refused. Many
    // refused rows change the worked example in a single place, so a failing row points at one
    // rule.
    const struct {
        const char* name;
        std::string identifier;
        std::string account;
        std::optional<KestruneAlbumKey> expected;
    } cases[] = {
        {"the worked example", example, "42", KestruneAlbumKey{"42", false, "7"}},
        {"a shared space", "v1.NDI=.sharedAlbum.c3BhY2UtNA==", "42", KestruneAlbumKey{"42", true, "space-4"}},
        {"dots and non-ASCII survive", KestruneAlbumKey{"a.b", true, "Été.2024"}.identifier(), "a.b",
         KestruneAlbumKey{"a.b", true, "Été.2024"}},
        {"another account", example, "43", std::nullopt},
        {"no expected account", example, "", std::nullopt},
        {"piece 2 without its padding", "v1.NDI.personalAlbum.Nw==", "42", std::nullopt},
        {"piece 4 without its padding", "v1.NDI=.personalAlbum.Nw", "42", std::nullopt},
        {"stray bits in the last group", "v1.NDI=.personalAlbum.Nx==", "42", std::nullopt},
        {"the URL alphabet", "v1.Pj4-.personalAlbum.Nw==", ">>>", std::nullopt},
        {"a line break inside", "v1.NDI=.personalAlbum.Nw=\n=", "42", std::nullopt},
        {"padding inside", "v1.NA==NA==.personalAlbum.Nw==", "44", std::nullopt},
        {"version 2", "v2.NDI=.personalAlbum.Nw==", "42", std::nullopt},
        {"a capital P", "v1.NDI=.PersonalAlbum.Nw==", "42", std::nullopt},
        {"an unknown kind", "v1.NDI=.album.Nw==", "42", std::nullopt},
        {"an empty piece 4", "v1.NDI=.personalAlbum.", "42", std::nullopt},
        {"a fifth piece", "v1.NDI=.personalAlbum.Nw==.Nw==", "42", std::nullopt},
        {"an empty fifth piece", "v1.NDI=.personalAlbum.Nw==.", "42", std::nullopt},
        {"three pieces", "v1.NDI=.personalAlbum", "42", std::nullopt},
        {"an album that is no UTF-8", "v1.NDI=.personalAlbum./w==", "42", std::nullopt},
        {"a surrogate encoded as UTF-8", "v1.NDI=.personalAlbum.7aCA", "42", std::nullopt},
        {"empty", "", "42", std::nullopt},
    };
    // Comparing the optionals checks the refusal and the decoded fields in one step; the row's
    // name tells which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(KestruneAlbumKey::fromIdentifier(c.identifier, c.account), c.expected) << c.name;
    }
}

TEST(AlbumKey, AnIdentifierOfAtMost8192BytesIsExamined) {
    // "v1." + account + ".sharedAlbum." + "Nw==": 20 bytes around the account's Base64.
    const auto sharedIdentifierOfLength = [](std::size_t length) {
        // Three account bytes become four Base64 characters, so a whole number of groups needs no
        // padding. For 8192: 8172 / 4 = 2043 groups, 6129 letters, and 8172 + 20 = 8192 again. The
        // length asked for must therefore be 20 plus a multiple of 4.
        const std::string account((length - 20) / 4 * 3, 'a');
        return std::pair{KestruneAlbumKey{account, true, "7"}.identifier(), account};
    };
    const auto [longest, account] = sharedIdentifierOfLength(8192);
    // Ties the literal 8192 to the constant: if the limit is moved, the test stops here instead of
    // checking the wrong boundary.
    ASSERT_EQ(longest.size(), KestruneAlbumKey::maxIdentifierBytes);
    EXPECT_EQ(KestruneAlbumKey::fromIdentifier(longest, account), (KestruneAlbumKey{account, true, "7"}));

    // Canonical in every other respect, one group longer.
    const auto [tooLong, longerAccount] = sharedIdentifierOfLength(8196);
    ASSERT_EQ(tooLong.size(), 8196u);
    // The matching account is passed, so a wrong account cannot be the reason for the refusal.
    EXPECT_FALSE(KestruneAlbumKey::fromIdentifier(tooLong, longerAccount));
    // One byte past the limit, 8193, which also gives the last piece one padding sign too many.
    EXPECT_FALSE(KestruneAlbumKey::fromIdentifier(longest + "=", account));
}

TEST(AlbumCatalog, ListsPersonalAlbumsThenSpacesThatHoldPhotosInServerOrder) {
    // Personal albums carry an optional creation time, spaces a type. The type is compared without
    // regard to case, and gallery, photos and album are kept; vault, people and an empty type are
    // left out.
    const Catalog catalog = Catalog::build("42",
                                           {{"7", "Trip", std::nullopt}, {"8", "Epoch", 0}, {"9", "Later", 1700000000}},
                                           {{"s1", "Family", "Gallery"},
                                            {"s2", "Vault", "vault"},
                                            {"s3", "Shots", "PHOTOS"},
                                            {"s4", "Club", "album"},
                                            {"s5", "People", "people"},
                                            {"s6", "Untyped", ""},
                                            {"s7", "Mixed", "AlBuM"}});
    EXPECT_EQ(catalog.accountID, "42");
    // A creation time of 0 stays a real date and is not taken for a missing one, as "Trip" and
    // "Epoch" show. Spaces come with no time, so their date is empty.
    const std::vector<KestruneAlbumEntity> expected = {
        {KestruneAlbumKey{"42", false, "7"}.identifier(), "Trip", std::nullopt, KestruneAlbumType::custom, false},
        {KestruneAlbumKey{"42", false, "8"}.identifier(), "Epoch", Date{0}, KestruneAlbumType::custom, false},
        {KestruneAlbumKey{"42", false, "9"}.identifier(), "Later", Date{1700000000}, KestruneAlbumType::custom, false},
        {KestruneAlbumKey{"42", true, "s1"}.identifier(), "Family", std::nullopt, KestruneAlbumType::custom, true},
        {KestruneAlbumKey{"42", true, "s3"}.identifier(), "Shots", std::nullopt, KestruneAlbumType::custom, true},
        {KestruneAlbumKey{"42", true, "s4"}.identifier(), "Club", std::nullopt, KestruneAlbumType::custom, true},
        {KestruneAlbumKey{"42", true, "s7"}.identifier(), "Mixed", std::nullopt, KestruneAlbumType::custom, true},
    };
    EXPECT_EQ(catalog.albums, expected);
    // The first entry is a personal album and the last a space, so the two lines cover both
    // subtitles.
    EXPECT_EQ(catalog.albums.front().subtitle(), "Personal Album");
    EXPECT_EQ(catalog.albums.back().subtitle(), "Shared Album");
    EXPECT_EQ(displayText(catalog.albums.front().albumType), "Custom");
    EXPECT_EQ(toString(KestruneAlbumType::custom), "custom");
}

// A query over a catalog the test sets, counting its loads.
class AlbumQuery : public ::testing::Test {
protected:
    // The loader reads the members declared below it, so it must not be called before the fixture
    // is fully constructed. It returns a copy of catalog_, and a test may change catalog_ or
    // failure_ between two queries.
    KestruneAlbumQuery query_{[this] {
        // Counted before the throw, so a failed load counts as well.
        ++loads_;
        if (failure_) throw std::runtime_error(*failure_);
        return catalog_;
    }};
    // The id "7" occurs three times. The two personal albums share one identifier, while the space
    // gets another because the kind is part of it.
    Catalog catalog_ = Catalog::build("42",
                                      {{"7", "Trip to Rome", std::nullopt},
                                       {"8", "Café de Flore", std::nullopt},
                                       {"9", "Straße", std::nullopt},
                                       {"7", "Duplicate of 7", std::nullopt}},
                                      {{"7", "Family", "gallery"}});
    int loads_ = 0;
    std::optional<std::string> failure_;
};

TEST_F(AlbumQuery, IdentifiersAreAnsweredInTheOrderAskedAndOnlyForThisAccount) {
    // An empty question is answered without asking the server, which the count of loads proves.
    EXPECT_TRUE(query_.entities({}).empty());
    EXPECT_EQ(loads_, 0) << "no identifiers, no load";

    const std::string trip = KestruneAlbumKey{"42", false, "7"}.identifier();
    const std::string family = KestruneAlbumKey{"42", true, "7"}.identifier();
    // Six identifiers go in and three albums come out: the other account's, the malformed one and
    // the unknown 404 are skipped without an error, and the rest keep the order asked.
    const auto found = query_.entities({family, trip, KestruneAlbumKey{"43", false, "7"}.identifier(), "v1.NDI=",
                                        KestruneAlbumKey{"42", false, "404"}.identifier(), family});
    // One load serves the whole list, however many identifiers it holds.
    EXPECT_EQ(loads_, 1);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "Family");
    EXPECT_EQ(found[1].name, "Trip to Rome") << "the first of two albums with one identifier";
    EXPECT_EQ(found[2], found[0]) << "asked twice, answered twice";

    // The earlier load succeeded, yet the next query throws: the catalog is loaded anew, and a
    // failure reaches the caller instead of looking like an empty answer.
    failure_ = "server down";
    EXPECT_THROW(query_.entities({trip}), std::runtime_error);
    EXPECT_THROW(query_.suggestedEntities(), std::runtime_error);
}

TEST_F(AlbumQuery, SearchIsTrimmedAndIgnoresCaseAndAccents) {
    const auto names = [&](std::string_view text) {
        std::vector<std::string> found;
        for (const auto& album : query_.entitiesMatching(text)) found.push_back(album.name);
        return found;
    };
    // The whole catalog in its own order, duplicate included: search does not merge albums that
    // share an identifier.
    const std::vector<std::string> all = {"Trip to Rome", "Café de Flore", "Straße", "Duplicate of 7", "Family"};
    // Text that is blank after trimming matches everything, and trimming covers the ideographic
    // space U+3000 too. A match may start anywhere in the name: "o" finds the o in "Flore" and
    // "of", but nothing in "Family".
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", all},
        {" \t\n\u3000", all},
        {"trip", {"Trip to Rome"}},
        {"TRIP", {"Trip to Rome"}},
        {"  rome\n", {"Trip to Rome"}},
        {"cafe", {"Café de Flore"}},
        {"CAFÉ", {"Café de Flore"}},
        {"stra", {"Straße"}},
        {"o", {"Trip to Rome", "Café de Flore", "Duplicate of 7"}},
        {"nowhere", {}},
    };
    // The text is printed in quotes so that a failing blank query can be recognized.
    for (const auto& c : cases) EXPECT_EQ(names(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(AlbumQuery, SuggestsTheFirstTwentyAlbums) {
    std::vector<Catalog::PersonalAlbum> personal;
    std::vector<Catalog::Space> spaces;
    // Fifteen personal albums and ten spaces put the cut at twenty among the spaces: 15 albums,
    // then Space 0 to Space 4.
    for (int i = 0; i < 15; ++i) personal.push_back({"p" + std::to_string(i), "Album " + std::to_string(i), i});
    for (int i = 0; i < 10; ++i) spaces.push_back({"s" + std::to_string(i), "Space " + std::to_string(i), "gallery"});
    catalog_ = Catalog::build("42", personal, spaces);
    ASSERT_EQ(catalog_.albums.size(), 25u);
    const auto suggested = query_.suggestedEntities();
    EXPECT_EQ(suggested, std::vector(catalog_.albums.begin(), catalog_.albums.begin() + 20));
    EXPECT_EQ(suggested.back().name, "Space 4");

    // With fewer than twenty albums the answer is simply all of them.
    catalog_.albums.resize(3);
    EXPECT_EQ(query_.suggestedEntities(), catalog_.albums);
}

}  // namespace
