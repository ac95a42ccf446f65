// The video stream device against the test server's media route, through the sharing model's range
// fetcher: what each kind of answer leaves the player, and that the player's thread never waits for
// the network.
#include "viewer/ui/ImmersiveStreamDevice.hpp"

#include "media-cache/ZorvaneStreamRangeError.hpp"
#include "support/TestGate.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ui/CapturedLog.hpp"
#include "support/ui/SignedInShareFixture.hpp"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;

namespace {

constexpr std::int64_t kMiB = ImmersiveStreamDevice::kRangeBytes;

MetadataMediaAnswer answer(MetadataMediaAnswer::Kind kind, std::shared_ptr<TestGate> gate = nullptr) {
    return {kind, std::move(gate)};
}

std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 4099) & 0xff);
    return bytes;
}

class StreamDeviceTest : public SignedInShareFixture {
protected:
    StreamDeviceTest() {
        // The signed address the server hands out names no port: send the media host's 443 there.
        services.sessionConfiguration.connectTo = {std::string(HttpsTestServer::mediaHost) + ":443:127.0.0.1:" +
                                                   std::to_string(server.http().port())};
    }
    ~StreamDeviceTest() override { server.http().stop(); }

    // The model's reader for one signed address, noting every read made on the main thread.
    ImmersiveStreamDevice::RangeReader reader(const Url& signedURL) {
        auto read = model->streamRangeFetcher()(signedURL);
        return [this, read](std::int64_t offset, std::int64_t length) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++readsOnMainThread;
            return read(offset, length);
        };
    }

    // What a player gets: every byte readyRead announces, until the end or the device fails.
    struct Drained {
        std::string bytes;
        std::optional<QString> error;
    };
    Drained drain(ImmersiveStreamDevice& device) {
        Drained drained;
        bool failed = false;
        QObject::connect(&device, &ImmersiveStreamDevice::failed, [&] { failed = true; });
        EXPECT_TRUE(waitFor([&] {
            char piece[64 * 1024];
            qint64 count = 0;
            while ((count = device.read(piece, sizeof piece)) > 0) drained.bytes.append(piece, static_cast<std::size_t>(count));
            return (failed && device.atEnd()) || (device.isReady() && device.atEnd() && !device.hasFailed());
        }));
        if (failed) drained.error = device.errorString();
        return drained;
    }

    // The [first, last] of each range the media route was asked for.
    std::vector<std::pair<std::int64_t, std::int64_t>> askedRanges() const {
        static const std::regex form("bytes=([0-9]+)-([0-9]+)");
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const auto& request : media.requests()) {
            std::smatch match;
            const std::string header = request.headers.value("Range").value_or("");
            if (std::regex_match(header, match, form)) ranges.emplace_back(std::stoll(match[1]), std::stoll(match[2]));
        }
        return ranges;
    }

    ZorvaneMetadataMediaRoute media{server.http()};
    std::atomic<int> readsOnMainThread{0};
};

// Each row scripts the media route's answers in order; every read is at most 1 MiB, none runs on
// the main thread, and a failure ends the device after the whole ranges before it.
TEST_F(StreamDeviceTest, DeliversTheOriginalOrEndsWithTheAnswersFault) {
    using Kind = MetadataMediaAnswer::Kind;
    const std::string original = patterned(10 * kMiB + 12345);
    media.setOriginal("v1", original);
    struct Row {
        std::string name;
        std::vector<MetadataMediaAnswer> script;
        std::optional<std::string> error;
        std::size_t delivered;
    };
    const Row rows[] = {
        {"sound", {}, std::nullopt, original.size()},
        {"cut short", {answer(Kind::sound), answer(Kind::cutShort)}, ZorvaneStreamRangeError::kTruncatedResponse, kMiB},
        {"gzip", {answer(Kind::gzip)}, ZorvaneStreamRangeError::kNoPartialSupport, 0},
        {"whole body", {answer(Kind::wholeBody)}, ZorvaneStreamRangeError::kNoPartialSupport, 0},
        {"one byte more", {answer(Kind::sound), answer(Kind::oneByteMore)}, ZorvaneStreamRangeError::kNoPartialSupport, kMiB},
        {"a redirect elsewhere", {answer(Kind::sound), answer(Kind::sound), answer(Kind::redirect)}, ZorvaneStreamRangeError::kRedirected,
         2 * kMiB},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.http().clearLog();
        media.script(row.script);
        readsOnMainThread = 0;
        ImmersiveStreamDevice device(reader(media.mediaURL("v1")));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        if (!row.error) {
            // Nothing read yet: the reads stop once 8 MiB lie ahead of the read position.
            ASSERT_TRUE(waitFor([&] { return device.bytesAvailable() == ImmersiveStreamDevice::kReadAheadBytes; }));
            settle();
            EXPECT_EQ(device.size(), static_cast<qint64>(original.size()));
            EXPECT_EQ(media.requests().size(), 8u);
            // Too long to be kept whole: it can only stream.
            EXPECT_FALSE(device.wholeStream());
        }
        const Drained drained = drain(device);
        EXPECT_EQ(drained.bytes.size(), row.delivered);
        EXPECT_TRUE(drained.bytes == original.substr(0, row.delivered));
        EXPECT_EQ(drained.error, row.error ? std::optional<QString>(QString::fromLatin1(*row.error)) : std::nullopt);
        for (const auto& [first, last] : askedRanges()) EXPECT_LE(last - first + 1, kMiB) << first;
        for (const auto& request : server.http().requests()) EXPECT_NE(request.host, HttpsTestServer::elsewhereHost);
        EXPECT_EQ(readsOnMainThread, 0);
    }
}

// The first answer stops halfway at the server. Meanwhile reads return at once with nothing, and a
// seek ends that read and starts again at the new offset; a seek back outside the buffered bytes
// starts again there too.
TEST_F(StreamDeviceTest, ASeekWhileAReadIsHeldRestartsTheReadsAtTheNewOffset) {
    const std::string original = patterned(7 * kMiB + 333);
    media.setOriginal("v1", original);
    auto gate = server.http().makeGate();
    media.script({answer(MetadataMediaAnswer::Kind::pausedHalfway, gate)});
    ImmersiveStreamDevice device(reader(media.mediaURL("v1")));
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    ASSERT_TRUE(gate->waitForArrivals(1));

    // A read that waited for the held answer would never return here.
    char piece[4096];
    EXPECT_EQ(device.read(piece, sizeof piece), 0);
    EXPECT_EQ(device.bytesAvailable(), 0);
    EXPECT_FALSE(device.isReady());

    const qint64 target = 5 * kMiB + 7;
    ASSERT_TRUE(device.seek(target));
    const Drained tail = drain(device);
    EXPECT_FALSE(tail.error) << tail.error->toStdString();
    EXPECT_TRUE(tail.bytes == original.substr(static_cast<std::size_t>(target)));
    const auto asked = askedRanges();
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, 0);
    EXPECT_EQ(asked[1].first, target);

    ASSERT_TRUE(device.seek(100));
    std::string head;
    ASSERT_TRUE(waitFor([&] {
        const qint64 count = device.read(piece, 64);
        if (count > 0) head.append(piece, static_cast<std::size_t>(count));
        return head.size() >= 64;
    }));
    EXPECT_TRUE(head == original.substr(100, head.size()));
    const auto again = askedRanges();
    EXPECT_TRUE(std::any_of(again.begin() + 2, again.end(), [](const auto& range) { return range.first == 100; }));
    EXPECT_EQ(readsOnMainThread, 0);
    gate->release();
}

// Qt 6.4's GStreamer source ends the stream at the first read that comes back empty, and pushes
// bytes offered while its own seek is queued at the wrong offset. A small stream is therefore ready
// only once it is all in and then stays whole, to be handed over as a copy, and readyRead comes
// only after an empty read.
TEST_F(StreamDeviceTest, ASmallStreamIsReadyOnlyWholeAndOffersBytesOnlyAfterAnEmptyRead) {
    const std::string original = patterned(3 * kMiB + 5);
    media.setOriginal("v1", original);
    auto gate = server.http().makeGate();
    media.script({answer(MetadataMediaAnswer::Kind::sound), answer(MetadataMediaAnswer::Kind::pausedHalfway, gate)});
    ImmersiveStreamDevice device(reader(media.mediaURL("v1")));
    int readies = 0;
    int offers = 0;
    QObject::connect(&device, &ImmersiveStreamDevice::ready, [&] { ++readies; });
    QObject::connect(&device, &QIODevice::readyRead, [&] { ++offers; });
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    ASSERT_TRUE(gate->waitForArrivals(1));
    ASSERT_TRUE(waitFor([&] { return device.bytesAvailable() == kMiB; }));
    settle();
    // The first MiB is in and its size known, yet the player may not have the device.
    EXPECT_EQ(device.size(), static_cast<qint64>(original.size()));
    EXPECT_FALSE(device.isReady());
    EXPECT_FALSE(device.wholeStream());
    EXPECT_EQ(readies, 0);
    EXPECT_EQ(offers, 0);

    std::string head(static_cast<std::size_t>(kMiB), '\0');
    ASSERT_EQ(device.read(head.data(), kMiB), kMiB);
    char piece[4096];
    EXPECT_EQ(device.read(piece, sizeof piece), 0);
    gate->release();
    ASSERT_TRUE(waitFor([&] { return device.isReady(); }));
    settle();
    EXPECT_EQ(readies, 1);
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(device.bytesAvailable(), static_cast<qint64>(original.size()) - kMiB);

    // Back to the start and on to the end: all of it from memory, no request more, no offer more.
    const std::size_t asked = media.requests().size();
    ASSERT_TRUE(device.seek(0));
    std::string whole;
    qint64 count = 0;
    while ((count = device.read(piece, sizeof piece)) > 0) whole.append(piece, static_cast<std::size_t>(count));
    EXPECT_TRUE(whole == original);
    EXPECT_TRUE(device.atEnd());
    settle();
    EXPECT_EQ(media.requests().size(), asked);
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(readsOnMainThread, 0);

    // Whole, it can be handed over; closed, it holds nothing more.
    const auto copy = device.wholeStream();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(std::string(copy->begin(), copy->end()) == original);
    device.close();
    EXPECT_FALSE(device.wholeStream());
    EXPECT_EQ(device.bytesAvailable(), 0);
}

// The signed address is a credential: the player's source names only the item, and neither an
// error nor anything logged (debug output included) ever holds its signature.
TEST_F(StreamDeviceTest, TheSignedTokenNeverReachesTheLogNorAnError) {
    auto& library = libraries.library("acct-1");
    const nlohmann::json record = {{"id", "v1"}, {"kind", "file"}, {"name", "clip.MOV"}, {"mime", "video/quicktime"}};
    library.addItem("s-1", record);
    const auto item = ZorvaneShareItem::fromJson(record, "item");
    const std::string original = patterned(3 * kMiB + 5);
    media.setOriginal("v1", original);

    // Every message of the process, debug output included, until the test ends.
    std::optional<CapturedLog> capture(std::in_place);

    std::optional<ShareResult<Url>> signedURL;
    model->streamURL(item, [&](ShareResult<Url> answer) { signedURL = std::move(answer); });
    ASSERT_TRUE(waitFor([&] { return signedURL.has_value(); }));
    ASSERT_TRUE(signedURL->value);
    const std::string token = "c2lnbmVk";
    ASSERT_NE(signedURL->value->toString().find(token), std::string::npos);

    using Kind = MetadataMediaAnswer::Kind;
    std::vector<QString> texts;
    for (const auto& script : std::vector<std::vector<MetadataMediaAnswer>>{
             {}, {answer(Kind::redirect)}, {answer(Kind::sound), answer(Kind::cutShort)}}) {
        media.script(script);
        ImmersiveStreamDevice device(reader(*signedURL->value));
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const Drained drained = drain(device);
        texts.push_back(device.errorString());
        if (script.empty()) EXPECT_TRUE(drained.bytes == original) << (drained.error ? drained.error->toStdString() : "");
        else EXPECT_TRUE(drained.error);
    }

    const std::vector<QString> messages = capture->messages();
    capture.reset();
    const QUrl source = ImmersiveStreamDevice::sourceURL(item);
    EXPECT_EQ(source.toString(), QStringLiteral("kestrune-stream:v1.mov"));
    texts.push_back(source.toString());
    texts.insert(texts.end(), messages.begin(), messages.end());
    for (const QString& text : texts) EXPECT_FALSE(text.contains(QString::fromStdString(token))) << text.toStdString();
}

}  // namespace
