// Decoding previews: the size each key's rule asks for, orientation, formats, and the bounds that
// keep hostile bytes from decoding whole.
#include "PreviewBytesFixtures.hpp"

#include "media-cache/ui/ZorvaneSharePreviewImages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

// Runs preview bytes through the static helpers of ZorvaneSharePreviewImages and checks the QImage
// that comes out. The decode helper takes both bounds from the key, so a table row only has to
// pair bytes with a key. Further tables cover how sized thumbnail keys are read and which bytes
// must be refused. The properties check and the decode are tested separately, since bytes can pass
// the first and still fail the second.
constexpr const char* kRealPhoto = KESTRUNE_SHARED_DIR "/fixtures/livephoto-real/oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg";
const ZorvaneSharePreviewCacheKey kThumbnail{"a", "thumbnail:i", "v1-r0-s0"};
const ZorvaneSharePreviewCacheKey kPresentation{"a", "presentation:i", "v3-r0-s0"};

// A photo that cannot be opened gives nullopt, and the rows that need it are then left out instead
// of failing.
std::optional<Bytes> realPhoto() {
    std::ifstream file(kRealPhoto, std::ios::binary);
    if (!file) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Has to stay below kThumbnail: constants at namespace scope are initialised from top to bottom
// within a file, and this one copies from that key while it is being built.
const ZorvaneSharePreviewCacheKey kMarker = ZorvaneSharePreviewImages::sizedThumbnailKey(kThumbnail, 58);

// Thumbnail and presentation keys both report a short side of 320, so it is maxPixelSize that
// makes the same picture decode to different sizes for the two.
QImage decode(const Bytes& bytes, const ZorvaneSharePreviewCacheKey& key) {
    return ZorvaneSharePreviewImages::decodePreviewImage(bytes, ZorvaneSharePreviewImages::maxPixelSize(key),
                                                         ZorvaneSharePreviewImages::shortSideOf(key));
}

TEST(PreviewDecodeTest, EachKeyDecodesToTheSizeItsRuleAsksFor) {
    struct Row {
        const char* name;
        Bytes bytes;
        ZorvaneSharePreviewCacheKey key;
        QSize decoded;
    };
    const Bytes landscape = jpegPicture(quarteredPicture(QSize(1600, 1200)));
    // Thumbnails are sized by their short side, presentations by a long side of 768: 1600 × 1200
    // gives 1200 × 768 / 1600 = 576 for the other side. For the capped strip, 300 × 4096 / 30,000
    // is 40.96, hence 41.
    std::vector<Row> rows = {
        // Short side 1200: long × 320 / short rounded up is 427.
        {"thumbnail of 1600 × 1200", landscape, kThumbnail, QSize(427, 320)},
        {"presentation of 1600 × 1200", landscape, kPresentation, QSize(768, 576)},
        {"small thumbnail stays whole", jpegPicture(quarteredPicture(QSize(300, 200))), kThumbnail, QSize(300, 200)},
        // A thumbnail sized for 58-pixel views: long × 58 / short rounded up.
        {"thumbnail of 1600 × 1200 for 58 pixels", landscape, kMarker, QSize(78, 58)},
        {"thumbnail of 300 × 200 for 58 pixels", jpegPicture(quarteredPicture(QSize(300, 200))), kMarker, QSize(87, 58)},
        {"HEIC thumbnail for 58 pixels", heicPicture(quarteredPicture(QSize(1024, 512))), kMarker, QSize(116, 58)},
        {"small presentation is not enlarged", jpegPicture(quarteredPicture(QSize(300, 200))), kPresentation,
         QSize(300, 200)},
        // A short side of 300 would mean the whole 30,000 rows: the long side is capped at 4096.
        {"tall strip is capped", encodedWithQt(filled(QSize(300, 30000), Qt::blue), "JPEG"), kThumbnail, QSize(41, 4096)},
        {"orientation 6 turns the picture", jpegPicture(quarteredPicture(QSize(800, 400)), 6), kPresentation,
         QSize(384, 768)},
        {"PNG", pngPicture(quarteredPicture(QSize(1000, 500))), kPresentation, QSize(768, 384)},
        {"WebP", encodedWithQt(quarteredPicture(QSize(1000, 500)), "WEBP"), kPresentation, QSize(768, 384)},
        {"HEIC", heicPicture(quarteredPicture(QSize(1024, 512))), kPresentation, QSize(768, 384)},
    };
    // Orientation 6 swaps the sides before the size rule applies, so the picture counts as 3024 ×
    // 4032 and its thumbnail is 4032 × 320 / 3024 = 426.7 high, rounded up to 427.
    if (auto photo = realPhoto()) {
        // Stored 4032 × 3024 and shown upright (EXIF orientation 6).
        rows.push_back({"real 4032 × 3024 photo as thumbnail", *photo, kThumbnail, QSize(320, 427)});
        rows.push_back({"real 4032 × 3024 photo as presentation", *photo, kPresentation, QSize(576, 768)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An ASSERT leaves the whole test, not just this row, so a picture without bytes is not
        // mistaken for a decoding failure.
        ASSERT_FALSE(row.bytes.empty());
        EXPECT_TRUE(ZorvaneSharePreviewImages::isDecodablePreviewData(row.bytes));
        const QImage image = decode(row.bytes, row.key);
        ASSERT_FALSE(image.isNull());
        // libjpeg's reduced-scale decode may land a pixel off the exact fit.
        EXPECT_NEAR(image.width(), row.decoded.width(), 1);
        EXPECT_NEAR(image.height(), row.decoded.height(), 1);
        // These pictures are expected without alpha; a translucent one comes out in another
        // format, which the orientation and alpha test covers.
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
    }
}

// A malformed sized key is not an error: it counts as no thumbnail, reports the default short side
// of 320 and names itself as the key of its bytes.
TEST(PreviewDecodeTest, ASizedThumbnailKeyIsAThumbnailOfItsOwnDecodedFromTheThumbnailsBytes) {
    struct Row {
        const char* name;
        ZorvaneSharePreviewCacheKey key;
        bool thumbnail;
        int shortSide;
        ZorvaneSharePreviewCacheKey bytes;
    };
    // The item id here is ":@7:x". The side has to be read before the first colon that ends the
    // prefix; a search from the end would take the 7 for the side.
    const ZorvaneSharePreviewCacheKey odd{"a", "thumbnail::@7:x", "v1-r2-s3"};
    const std::vector<Row> rows = {
        {"thumbnail", kThumbnail, true, 320, kThumbnail},
        {"presentation", kPresentation, false, 320, kPresentation},
        {"sized thumbnail", kMarker, true, 58, kThumbnail},
        // An item id with the separators in it is kept whole.
        {"sized thumbnail of an odd id", ZorvaneSharePreviewImages::sizedThumbnailKey(odd, 116), true, 116, odd},
        // Nothing else passes for a sized key.
        {"no side", {"a", "thumbnail@:i", "v"}, false, 320, {"a", "thumbnail@:i", "v"}},
        {"side zero", {"a", "thumbnail@0:i", "v"}, false, 320, {"a", "thumbnail@0:i", "v"}},
        {"side not a number", {"a", "thumbnail@5x:i", "v"}, false, 320, {"a", "thumbnail@5x:i", "v"}},
        {"no item", {"a", "thumbnail@58", "v"}, false, 320, {"a", "thumbnail@58", "v"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZorvaneSharePreviewImages::isThumbnail(row.key), row.thumbnail);
        EXPECT_EQ(ZorvaneSharePreviewImages::shortSideOf(row.key), row.shortSide);
        EXPECT_EQ(ZorvaneSharePreviewImages::bytesKey(row.key), row.bytes);
    }
    // The keys differ, so both decoded sizes can be held side by side, while bytesKey leads both
    // to the same stored bytes.
    EXPECT_NE(kMarker, kThumbnail);
    EXPECT_EQ(ZorvaneSharePreviewImages::maxPixelSize(kMarker), std::nullopt);
}

TEST(PreviewDecodeTest, TheOrientationIsAppliedAndAlphaIsKept) {
    // Orientation 6 shows the stored picture turned a quarter clockwise: its top left quarter
    // (red) ends at the top right.
    const QImage turned = decode(jpegPicture(quarteredPicture(QSize(400, 400)), 6), kPresentation);
    // The point is the centre of the top right quarter, well away from the seams where JPEG mixes
    // neighbouring colours.
    EXPECT_EQ(quarterAt(turned, QPoint(turned.width() * 3 / 4, turned.height() / 4)), Quarter::red);

    QImage translucent(64, 64, QImage::Format_ARGB32);
    translucent.fill(qRgba(255, 0, 0, 128));
    // PNG, because JPEG carries no alpha.
    const QImage withAlpha = decode(pngPicture(translucent), kThumbnail);
    EXPECT_EQ(withAlpha.format(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplying scales the colour channels but leaves alpha as it was, so 128 can be compared
    // exactly.
    EXPECT_EQ(qAlpha(withAlpha.pixel(10, 10)), 128);
}

TEST(PreviewDecodeTest, BytesThatAreNoBoundedPictureNeitherPassTheCheckNorDecode) {
    struct Row {
        const char* name;
        Bytes bytes;
        bool passesCheck;  // the check reads properties only
    };
    // The white 12,000 × 12,000 picture takes one bit a pixel here, about 18 MB, but would need
    // 576 MB at four bytes a pixel. The HEIF row passes its length of 24 because the text begins
    // with a zero byte, where a plain string would end; its literal is split after \x18 because
    // the f of ftyp would otherwise be read as another hex digit.
    const std::vector<Row> rows = {
        {"nothing", {}, false},
        {"three JPEG signature bytes", {0xFF, 0xD8, 0xFF}, false},
        {"four bytes of text", bytesOf("abcd"), false},
        {"text", bytesOf("<html>not found</html>"), false},
        {"JPEG declaring 65,500 × 65,500", jpegDeclaring(65500, 65500), false},
        {"PNG bomb of 12,000 × 12,000", encodedWithQt(filled(QSize(12000, 12000), Qt::white, QImage::Format_Mono), "PNG"),
         false},
        {"HEIF brand without a picture", bytesOf(std::string("\0\0\0\x18" "ftypheic\0\0\0\0heicmif1", 24)), false},
        {"PNG with damaged pixels", pngWithDamagedPixels(QSize(64, 64)), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZorvaneSharePreviewImages::isDecodablePreviewData(row.bytes), row.passesCheck);
        // Both classes are tried because each reaches the decoder with different bounds.
        for (const auto& key : {kThumbnail, kPresentation}) EXPECT_TRUE(decode(row.bytes, key).isNull());
    }
}

}  // namespace
