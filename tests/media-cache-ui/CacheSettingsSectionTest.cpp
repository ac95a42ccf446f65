// The "Storage" section as a user meets it: real preview and metadata caches with files on disk,
// the section's view offscreen, the button clicked, and what the rows say afterwards.
#include "PreviewPictures.hpp"

#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheRevision.hpp"
#include "media-cache/ui/CacheSettingsSectionModel.hpp"
#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"
#include "share-client/ZorvaneSharePreviewFetch.hpp"
#include "support/ReadOnlyFolder.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/TestGate.hpp"
#include "support/ui/QmlTestHarness.hpp"

#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

const QByteArray scaffold = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Ui

ApplicationWindow {
    id: window
    required property CacheSettingsSectionModel viewModel
    width: 520
    height: 320
    visible: true
    // Made once the model is set, as the settings screen makes its sections.
    Loader {
        x: 16
        y: 16
        width: window.width - 32
        active: window.viewModel !== null
        sourceComponent: CacheSettingsSection { viewModel: window.viewModel }
    }
}
)";

// The members build on each other in declaration order. The folder comes first because the paths
// below derive from it, and images takes previews, legacy and marks as constructor arguments.
// Destruction runs in reverse, so the temporary folder outlives the caches that use it.
class CacheSettingsSectionTest : public ::testing::Test {
protected:
    // formatted() uses the default locale, so fixing it makes the expected texts the same on every
    // machine. The default is process-wide, hence the reset in the destructor.
    CacheSettingsSectionTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~CacheSettingsSectionTest() override { QLocale::setDefault(QLocale::system()); }

    // Two previews, one legacy file and one metadata record on disk.
    void seed() {
        for (const char* id : {"a", "b"}) {
            const auto bytes = solidJpeg(Qt::red, 400, 300);
            previews.data({"acct-1", std::string("thumbnail:") + id, "v1-r0-s0"}, 1,
                          [&] { return ZorvaneSharePreviewCache::Bytes(bytes.begin(), bytes.end()); });
        }
        fs::create_directories(legacy);
        // Written straight to disk rather than through a cache, so its size is exactly 5000 bytes.
        // onDisk() does not ask about this folder, and tests add the 5000 themselves.
        writeFile(legacy / "old.preview", std::string(5000, 'x'));
        ZorvaneMediaMetadata record;
        record.cameraMake = "Maker";
        metadata.store(record, {"acct-1", "item-1", "r1"});
        // Without something on disk first, the later checks for a size of zero would hold even if
        // clearing did nothing.
        ASSERT_GT(previews.measuredSize(), 0);
        ASSERT_GT(metadata.measuredSize(), 0);
    }

    // The section's caches, with the shared URL cache counted and a clear of the previews that
    // waits at `hold` when one is set.
    CacheSettingsSectionModel::Caches caches() {
        auto result = CacheSettingsSectionModel::Caches::of(images, metadata);
        // Replaces the real action with a count, so the process's own shared cache is left alone.
        result.clearSharedURLCache = [this] { ++sharedURLCacheClears; };
        // The init-capture copies the original function before the wrapper takes its place;
        // calling result.clearPreviews from inside would call the wrapper itself. The gate is read
        // through this at call time, so a null hold lets the clear run straight through, and the
        // fixture must outlive the model.
        result.clearPreviews = [this, clear = result.clearPreviews] {
            if (hold) hold->pass();
            clear();
        };
        result.previewBytes = [this, measure = result.previewBytes] {
            if (holdMeasure) holdMeasure->pass();
            return measure();
        };
        return result;
    }

    std::int64_t onDisk() { return previews.measuredSize() + metadata.measuredSize(); }
    // One decimal and steps of 1000: 5000 gives "5.0 kB", while 0 gives "0 bytes".
    static QString formatted(std::int64_t bytes) {
        return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    }

    TemporaryDirectory folder;
    ZorvaneSharePreviewCache previews{folder / "previews-v3", ZorvaneSharePreviewCache::Limits::standard()};
    fs::path legacy = folder / "previews-v2";
    ZorvaneUnavailableSharePreviews marks;
    ZorvaneSharePreviewImages images{previews, {legacy}, marks};
    ZorvaneShareMetadataCache metadata{folder / "metadata"};
    std::shared_ptr<TestGate> hold;
    std::shared_ptr<TestGate> holdMeasure;
    // Atomic, so the count may be raised on a different thread from the one that checks it.
    std::atomic<int> sharedURLCacheClears{0};
};

TEST_F(CacheSettingsSectionTest, ShowsTheSizeClearsEverythingAndMeasuresAgain) {
    seed();
    const std::int64_t before = onDisk() + 5000;
    // Both gates are set before the section is loaded, since the first measurement could otherwise
    // pass before the test is ready to hold it.
    hold = std::make_shared<TestGate>();
    holdMeasure = std::make_shared<TestGate>();
    // Declared before the harness, so the QML that refers to the model is destroyed first.
    CacheSettingsSectionModel model(caches());
    QmlTestHarness harness;
    ASSERT_TRUE(harness.loadSource(scaffold, {{"viewModel", QVariant::fromValue(&model)}}));
    QQuickItem* sizeRow = harness.item("cacheSection.sizeRow");
    QQuickItem* button = harness.item("cacheSection.clear");

    // No size row until the first measurement ends.
    ASSERT_TRUE(holdMeasure->waitForArrivals(1));
    // The measurement has reached the gate and cannot finish, so this check does not race with its
    // result.
    EXPECT_FALSE(sizeRow->isVisible());
    holdMeasure->release();
    ASSERT_TRUE(harness.waitFor([&] { return sizeRow->isVisible(); }));
    EXPECT_EQ(model.bytes(), before);
    EXPECT_EQ(harness.item("cacheSection.size")->property("text").toString(), formatted(before));
    EXPECT_EQ(harness.item("cacheSection.footnote")->property("text").toString(),
              "Clears local thumbnails, previews and metadata. Original media, exported files, saved login and "
              "unfinished transfers are kept.");
    EXPECT_FALSE(harness.item("cacheSection.message")->isVisible());
    harness.screenshot("cache-section-measured");

    // The revision is process-wide and other tests may have raised it, so the test compares
    // against this reading instead of a fixed number.
    const auto revision = ZorvaneSharePreviewCacheRevision::current();
    harness.click(button);
    // At once, while the clear is still held.
    EXPECT_EQ(button->property("text").toString(), "Clearing Cache…");
    EXPECT_FALSE(button->isEnabled());
    // The clear is known to be under way here, so the next click lands in the middle of it.
    ASSERT_TRUE(hold->waitForArrivals(1));
    harness.click(button);
    harness.screenshot("cache-section-clearing");
    hold->release();

    // The size is checked below with no further wait, so the model has to publish the new
    // measurement no later than it stops clearing.
    ASSERT_TRUE(harness.waitFor([&] { return !model.clearing(); }));
    EXPECT_EQ(harness.item("cacheSection.message")->property("text").toString(),
              "Cache cleared. Previews will load again when needed.");
    EXPECT_TRUE(harness.item("cacheSection.message")->isVisible());
    EXPECT_EQ(button->property("text").toString(), "Clear Cache");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(model.bytes(), 0);
    EXPECT_EQ(harness.item("cacheSection.size")->property("text").toString(), formatted(0));
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(onDisk(), 0);
    // A second click while clearing was ignored: one clear in all.
    EXPECT_EQ(sharedURLCacheClears, 1);
    EXPECT_EQ(ZorvaneSharePreviewCacheRevision::current(), revision + 1);
    harness.screenshot("cache-section-cleared");
}

// Whichever cache keeps a file, the section says so, the other cache and the shared URL cache are
// still emptied, and the size row shows what is left.
TEST_F(CacheSettingsSectionTest, AFileThatCannotBeRemovedIsReportedAndCounted) {
    enum class Stuck { preview, metadata };
    for (const Stuck stuck : {Stuck::metadata, Stuck::preview}) {
        SCOPED_TRACE(stuck == Stuck::preview ? "preview" : "metadata");
        seed();
        // A locked folder keeps its files, even from root.
        fs::path pinned = metadata.directory();
        // In the metadata round the cache's whole folder is locked. In the preview round only a
        // new subfolder is, so the seeded previews beside it stay removable.
        if (stuck == Stuck::preview) {
            pinned = previews.directory() / "pinned";
            fs::create_directories(pinned);
            writeFile(pinned / "kept", std::string(700, 'k'));
        }
        // Held by pointer so the lock can be lifted before the round's cleanup, not at the end of
        // the scope.
        auto locked = std::make_unique<ReadOnlyFolder>(pinned);
        if (!locked->holds()) GTEST_SKIP() << "no immutable flag on this file system";
        CacheSettingsSectionModel model(caches());
        QmlTestHarness harness;
        ASSERT_TRUE(harness.loadSource(scaffold, {{"viewModel", QVariant::fromValue(&model)}}));
        ASSERT_TRUE(harness.waitFor([&] { return model.hasSize(); }));
        // The fixture is shared by both rounds, so the count carries over: it starts at 0 in the
        // first and 1 in the second.
        const int clearsBefore = sharedURLCacheClears;

        harness.click(harness.item("cacheSection.clear"));
        ASSERT_TRUE(harness.waitFor([&] { return !model.clearing(); }));
        EXPECT_EQ(harness.item("cacheSection.message")->property("text").toString(),
                  "Some cache files could not be removed. Please try again.");
        EXPECT_EQ(sharedURLCacheClears, clearsBefore + 1);
        // The old folder counts only if it survived the clear; if it did, its 5000 bytes must
        // still be in the reported size.
        EXPECT_EQ(model.bytes(), onDisk() + (fs::exists(legacy) ? 5000 : 0));
        if (stuck == Stuck::metadata) {
            EXPECT_GT(model.bytes(), 0);
            EXPECT_EQ(harness.item("cacheSection.size")->property("text").toString(), formatted(onDisk()));
            EXPECT_EQ(previews.measuredSize(), 0);
        } else {
            EXPECT_EQ(metadata.measuredSize(), 0);
        }
        harness.screenshot(stuck == Stuck::preview ? "cache-section-preview-stuck" : "cache-section-metadata-stuck");
        // Unlocking has to come before the removals, or the pinned files would stay and be mixed
        // into the next round's seed.
        locked.reset();
        std::error_code ignored;
        fs::remove_all(previews.directory(), ignored);
        fs::remove_all(metadata.directory(), ignored);
    }
}

}  // namespace
