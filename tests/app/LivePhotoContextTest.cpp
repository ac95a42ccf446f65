// The record of the Live Photo some window shows: who owns it, how long a selection counts (on a
// steady clock), what an export resolves to, and what the Live Photo query answers.
#include "app/ExportFileStem.hpp"
#include "app/KestruneIntentError.hpp"
#include "app/KestruneLivePhotoContext.hpp"
#include "app/KestruneLivePhotoExportError.hpp"
#include "app/KestruneLivePhotoQuery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// X has a plain ASCII name and a creation date, Y an accented name and no date, so the tests below
// meet both an absent date and a name that needs accent folding when searched.
const KestruneLivePhotoEntity photoX{"X-local-id", "IMG_0001.HEIC", Date{1700000000}};
const KestruneLivePhotoEntity photoY{"Y-local-id", "Café.HEIC", std::nullopt};

// What a resolve gave: the entity, or which error.
using Outcome = std::variant<KestruneLivePhotoEntity, KestruneIntentError::Case, KestruneLivePhotoExportError::Case,
                             std::string>;
// Held as Outcome rather than as bare enumerators, so they fit the table's expected column and
// compare directly with what resolve() returns. Variant equality needs the same alternative as
// well as the same value, so the two error enums cannot be mistaken for each other.
const Outcome noCurrent = KestruneLivePhotoExportError::Case::noCurrentLivePhoto;
const Outcome unlockRequired = KestruneIntentError::Case::unlockRequired;

// A steady clock that the test may also set back, as only a broken one would go.
class SettableClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    // A wait throws instead of being skipped silently; inside outcomeOf it would show up as a text
    // outcome and fail the comparison.
    void sleepFor(Duration, std::stop_token) override { throw std::logic_error("nothing here sleeps"); }
    TimePoint now_{};
};

// Turns a thrown error into a value, so one EXPECT_EQ can check both success and failure. Handlers
// are tried in order, so the general one must stay last; placed earlier it would take any error
// derived from std::exception and lose its case.
template <typename Run>
Outcome outcomeOf(Run run) {
    try {
        return run();
    } catch (const KestruneIntentError& error) {
        return error.errorCase();
    } catch (const KestruneLivePhotoExportError& error) {
        return error.errorCase();
    } catch (const std::exception& error) {
        // Keeps the text of other errors, which is how the row for a photo gone from the library
        // recognises the lookup's own exception coming through unchanged.
        return std::string(error.what());
    }
}

// A context on a clock of its own over a photo library that knows X and Y.
struct Rig {
    // The context works on the caller's clock. The tests declare the clock before the Rig, so it
    // is destroyed after the context that uses it.
    explicit Rig(Clock& clock) : context(clock) {}

    Outcome resolve(const std::optional<KestruneLivePhotoEntity>& requested = std::nullopt, bool unlocked = true) {
        return outcomeOf([&] { return context.resolveAsset(requested, unlocked, lookup); });
    }

    KestruneLivePhotoContext context;
    // Kept per Rig and changeable, so a row can erase or rename a photo after the context has
    // recorded it.
    std::map<std::string, KestruneLivePhotoEntity> library{{photoX.id, photoX}, {photoY.id, photoY}};
    // Counts calls of the lookup, which lets the query test prove that the library was not asked
    // at all.
    int lookups = 0;
    // Captures this, so a copied or moved Rig would carry a function that still points at the old
    // object. Build the Rig in place and leave it there.
    KestruneLivePhotoContext::AssetLookup lookup = [this](const std::string& id) {
        ++lookups;
        const auto found = library.find(id);
        if (found == library.end()) throw std::runtime_error("No Live Photo found");
        return found->second;
    };
};

TEST(LivePhotoContext, TheLastWindowToShowALivePhotoOwnsItAndOnlyTheOwnerClearsIt) {
    ManualClock clock;
    Rig rig(clock);
    auto& context = rig.context;
    EXPECT_EQ(context.ownership(), KestruneLivePhotoContextOwnership{});
    context.update(photoX, "A");
    clock.advance(5s);
    context.update(photoY, "B");
    EXPECT_EQ(context.entity(), photoY);
    EXPECT_EQ(context.ownership(), (KestruneLivePhotoContextOwnership{"B", clock.now()}));

    // A no longer owns it: neither its clear, its empty update nor its refresh changes anything.
    const auto owned = context.ownership();
    // Time moves on so that a refresh wrongly accepted from A would show as a changed time in the
    // ownership; at the same instant the two would look equal.
    clock.advance(5s);
    context.clear("A");
    context.update(std::nullopt, "A");
    context.refreshSelection("A");
    EXPECT_EQ(context.entity(), photoY);
    EXPECT_EQ(context.ownership(), owned);

    context.clear("B");
    EXPECT_EQ(context.entity(), std::nullopt);
    EXPECT_EQ(context.ownership(), KestruneLivePhotoContextOwnership{});
    context.refreshSelection("B");
    EXPECT_EQ(context.ownership(), KestruneLivePhotoContextOwnership{}) << "nothing to refresh";

    context.update(photoX, "A");
    context.update(std::nullopt, "A");
    EXPECT_EQ(context.entity(), std::nullopt) << "the owner showing nothing clears it";
}

TEST(LivePhotoContext, AnExportResolvesOnlyAFreshSelectionOfTheAskedPhoto) {
    // Window A selects X at time 0; then the row's steps.
    const struct {
        const char* name;
        // Runs after A has selected X, and may change the context, the library or the clock before
        // the export is resolved.
        std::function<void(Rig&, ManualClock&)> steps;
        std::optional<KestruneLivePhotoEntity> requested;
        bool unlocked;
        Outcome expected;
    } cases[] = {
        {"just selected", [](Rig&, ManualClock&) {}, std::nullopt, true, photoX},
        {"300 s old", [](Rig&, ManualClock& c) { c.advance(300s); }, std::nullopt, true, photoX},
        {"300.5 s old", [](Rig&, ManualClock& c) { c.advance(300500ms); }, std::nullopt, true, noCurrent},
        {"shown again by its owner keeps its time",
         [](Rig& r, ManualClock& c) {
             c.advance(200s);
             // The same window showing the same photo does not restart the age: 200 s + 101 s =
             // 301 s, past the 300 s that still count.
             r.context.update(photoX, "A");
             c.advance(101s);
         },
         std::nullopt, true, noCurrent},
        {"refreshed while it left the front",
         [](Rig& r, ManualClock& c) {
             c.advance(200s);
             // The refresh at 200 s restarts the age, so only 101 s have passed when the export
             // resolves.
             r.context.refreshSelection("A");
             c.advance(101s);
         },
         std::nullopt, true, photoX},
        {"another photo starts anew",
         [](Rig& r, ManualClock& c) {
             c.advance(200s);
             // A different photo is a new selection even in the same window, so its age is 101 s
             // rather than 301 s.
             r.context.update(photoY, "A");
             c.advance(101s);
         },
         std::nullopt, true, photoY},
        {"taken over by another window",
         [](Rig& r, ManualClock& c) {
             c.advance(200s);
             // The photo is unchanged but the window is not, and that alone restarts the age,
             // again giving 101 s.
             r.context.update(photoX, "B");
             c.advance(101s);
         },
         std::nullopt, true, photoX},
        {"the same photo asked for", [](Rig&, ManualClock&) {}, photoX, true, photoX},
        {"another photo asked for", [](Rig&, ManualClock&) {}, photoY, true, noCurrent},
        {"an entity without identifier shown", [](Rig& r, ManualClock&) { r.context.update(
             KestruneLivePhotoEntity{"", "x", std::nullopt}, "A"); }, std::nullopt, true, noCurrent},
        {"cleared", [](Rig& r, ManualClock&) { r.context.clear("A"); }, std::nullopt, true, noCurrent},
        {"locked", [](Rig&, ManualClock&) {}, std::nullopt, false, unlockRequired},
        {"locked and cleared", [](Rig& r, ManualClock&) { r.context.clear("A"); }, std::nullopt, false,
         unlockRequired},
        {"gone from the library", [](Rig& r, ManualClock&) { r.library.erase(photoX.id); }, std::nullopt, true,
         std::string("No Live Photo found")},
        {"renamed in the library: the library's record",
         [](Rig& r, ManualClock&) { r.library[photoX.id].name = "Renamed.HEIC"; }, std::nullopt, true,
         KestruneLivePhotoEntity{photoX.id, "Renamed.HEIC", photoX.creationDate}},
    };
    for (const auto& c : cases) {
        // A new clock and Rig for each row keep an erased or renamed library entry from reaching
        // the next one.
        ManualClock clock;
        Rig rig(clock);
        rig.context.update(photoX, "A");
        c.steps(rig, clock);
        EXPECT_EQ(rig.resolve(c.requested, c.unlocked), c.expected) << c.name;
    }
}

TEST(LivePhotoContext, ASelectionLaterThanTheClockIsRefused) {
    SettableClock clock;
    // Starting at 60 s leaves room to step back: the selection is made at 60 s and resolved at 59
    // s, an age of -1 s, which must not pass as younger than the limit.
    clock.now_ += 60s;
    Rig rig(clock);
    rig.context.update(photoX, "A");
    clock.now_ -= 1s;
    EXPECT_EQ(rig.resolve(), noCurrent);
    // Back at 60 s the same selection resolves, so the refusal above did not discard it.
    clock.now_ += 1s;
    EXPECT_EQ(rig.resolve(), Outcome(photoX)) << "age 0 counts";
}

TEST(LivePhotoContext, TheQueryOffersTheCurrentLivePhotoWhileItIsFresh) {
    ManualClock clock;
    Rig rig(clock);
    bool unlocked = true;
    int probes = 0;
    // The lock probe reads the local variable by reference, so changing unlocked later changes
    // what this same query sees.
    const KestruneLivePhotoQuery query(rig.context, [&] { ++probes; return unlocked; }, rig.lookup);
    const std::vector<KestruneLivePhotoEntity> none;
    const std::vector<KestruneLivePhotoEntity> x{photoX};

    // Nobody owns it: empty answers, without asking the library or the lock.
    EXPECT_EQ(query.suggestedEntities(), none);
    EXPECT_EQ(query.entitiesMatching(""), none);
    EXPECT_EQ(query.entities({photoX.id}), none);
    // Both counters only go up, so a sum of 0 means neither the lock nor the library was asked.
    EXPECT_EQ(probes + rig.lookups, 0);

    rig.context.update(photoX, "A");
    EXPECT_EQ(query.suggestedEntities(), x);
    // Identifiers other than the current photo's are left out without an error. The next line
    // shows that being in the library is not enough: Y is there but not selected.
    EXPECT_EQ(query.entities({"other", photoX.id}), x);
    EXPECT_EQ(query.entities({photoY.id}), none);
    const struct {
        const char* text;
        bool found;
    } searches[] = {{"", true}, {" \n", true}, {"img_0001", true}, {"  IMG ", true}, {".heic", true}, {"café", false}};
    // Blank text matches, spaces around the text are ignored, case does not matter, and the
    // extension is searched too.
    for (const auto& s : searches) EXPECT_EQ(query.entitiesMatching(s.text), s.found ? x : none) << s.text;

    rig.context.update(photoY, "B");
    EXPECT_EQ(query.entitiesMatching("CAFE"), std::vector{photoY}) << "accents and case aside";

    unlocked = false;
    // The error has to come from the query itself. If it returned an empty list instead, at(0)
    // would throw out_of_range, which outcomeOf reports as text and not as unlockRequired.
    EXPECT_EQ(outcomeOf([&] { return Outcome(query.suggestedEntities().at(0)); }), unlockRequired);
    unlocked = true;
    // The clock has stood still until here, so Y is now 301 s old. The lock is opened first so
    // that its error cannot hide the one for a stale selection.
    clock.advance(301s);
    EXPECT_EQ(outcomeOf([&] { return Outcome(query.suggestedEntities().at(0)); }), noCurrent)
        << "a stale selection is an error, not an empty answer";
}

TEST(ExportFileStem, KeepsTheNamesLettersAndDigitsUpToEightyCharacters) {
    const struct {
        std::string displayName;
        std::string expected;
    } cases[] = {
        {"IMG_1234.HEIC", "IMG_1234"},
        {"My photo (1).jpg", "My-photo--1-"},
        {"+++.HEIC", "---"},
        {"folder/inner/IMG_9.HEIC", "IMG_9"},
        {"trailing/", "trailing"},
        {"archive.tar.gz", "archive-tar"},
        {"Été à Zürich.heic", "Été-à-Zürich"},
        {"写真.JPG", "写真"},
        {"e\xCC\x81t\xC3\xA9.heic", "e\xCC\x81t\xC3\xA9"},
        {"", "LivePhoto"},
        {"/", "LivePhoto"},
        {"photo", "photo"},
        {std::string(100, 'a') + ".HEIC", std::string(80, 'a')},
        {std::string(79, 'a') + "éé.HEIC", std::string(79, 'a') + "é"},
        {"bad\xFFname.heic", "bad-name"},
    };
    // The rows show the folder and the last extension dropped and each other unfit character
    // turned into one dash, so " (" gives two. The limit counts characters, not bytes: 79 letters
    // plus one two-byte é make 80 characters in 81 bytes. A combining accent survives as it is, a
    // stray invalid byte becomes a dash, and a name with nothing left falls back to LivePhoto.
    for (const auto& c : cases) EXPECT_EQ(exportFileStem(c.displayName), c.expected) << c.displayName;
}

}  // namespace
