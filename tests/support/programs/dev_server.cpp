// kestrune_dev_server: the test server as a program, serving one account with a library made from
// the real sample files, so that the window can be tried by hand (scripts/run-dev.sh) and a test
// can sign in to it as the window would. Development only.
//
//   kestrune_dev_server [--fixtures DIR] [--copies N]
//
// On start it prints "key: value" lines (origin, media host, port, ca file, user name, password,
// items), then "Serving until …" once it answers, and serves until SIGINT or SIGTERM. Everything
// it keeps (the CA, the items' bytes, the archives it wrote) lives in its temporary folder, which
// goes with it.
#include "archive/VessaWriter.hpp"
#include "livephoto/FinderLivePhotoPairReader.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "share-client/ZorvaneShareClientHelpers.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ZorvaneAccountLibraries.hpp"
#include "support/ZorvaneDownloadRoutes.hpp"
#include "support/ZorvaneLoginPage.hpp"
#include "support/ZorvaneMetadataEndpointRoute.hpp"
#include "support/ZorvaneMetadataMediaRoute.hpp"
#include "support/ZorvanePasskeyRoutes.hpp"
#include "support/ZorvanePreviewRoutes.hpp"
#include "support/ZorvaneTestServer.hpp"
#include "support/ZorvaneUploadRoutes.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

const std::string kAccountID = "dev";
const std::string kUserName = "dev";
const std::string kVault = "vault";
const std::string kDefaultAlbum = "album-default";
const std::string kLiveAlbum = "album-live";
const std::string kOwnedSpace = "space-family";
const std::string kEditedSpace = "space-friends";
const std::string kViewedSpace = "space-club";
// The server's two preview sizes: grid cells and the viewer.
constexpr int kThumbnailSide = 400;
constexpr int kPresentationSide = 1600;
constexpr int kMaxCopies = 1000;

struct Options {
    std::optional<fs::path> fixtures;
    int copies = 1;
};

// One item of the sample set, before it gets its id.
struct SeedItem {
    nlohmann::json record;
    ZorvaneItemContent content;
    std::shared_ptr<const std::string> presentation;
    std::shared_ptr<const std::string> thumbnail;
};

struct Previews {
    std::shared_ptr<const std::string> presentation;
    std::shared_ptr<const std::string> thumbnail;
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: kestrune_dev_server [--fixtures DIR] [--copies N]\n"
                     "  --fixtures DIR  the sample files (default: the shared livephoto-real folder)\n"
                     "  --copies N      repeat the sample set N times under new ids (1-%d, default 1)\n",
                 kMaxCopies);
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (argument == "--fixtures") {
            options.fixtures = fs::path(value);
        } else if (argument == "--copies") {
            char* end = nullptr;
            const long copies = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || copies < 1 || copies > kMaxCopies) return std::nullopt;
            options.copies = static_cast<int>(copies);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::shared_ptr<const std::string> jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85)) throw std::runtime_error("cannot encode a preview as JPEG");
    return std::make_shared<const std::string>(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The server's previews of a still, or none when the bytes are no picture (a sample whose image
// data was stripped).
std::optional<Previews> previewsOf(const fs::path& still) {
    const auto bytes = readBytes(still);
    QImage decoded;
    const bool complete = StillImageDecoder::decode(
                              bytes, QSize(kPresentationSide, kPresentationSide),
                              [&](const QImage& image) { decoded = image; },
                              [] { return true; }) == StillImageDecoder::Outcome::decoded;
    if (!complete || decoded.isNull()) return std::nullopt;
    const QSize thumbnailSize = StillImageDecoder::fittedSize(decoded.size(), QSize(kThumbnailSide, kThumbnailSide));
    return Previews{jpegOf(decoded),
                    jpegOf(decoded.scaled(thumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))};
}

std::optional<std::int64_t> milliseconds(const std::optional<Date>& date) {
    if (!date) return std::nullopt;
    return static_cast<std::int64_t>(date->secondsSince1970 * 1000.0);
}

nlohmann::json recordOf(const std::string& kind, const std::string& name, const std::string& mediaType,
                        const ZorvaneItemContent& content, std::optional<std::int64_t> captureTime) {
    nlohmann::json record = {{"kind", kind},           {"name", name},           {"original_name", name},
                             {"mime", uploadMIMEType(name)}, {"size", content.size}, {"sha256", content.sha256},
                             {"viewable", true}};
    if (!mediaType.empty()) record["media_type"] = mediaType;
    if (captureTime) record["capture_time"] = *captureTime;
    return record;
}

// Reads the sample folder into the set: decodable stills as photos with previews, Live Photo
// pairs as verified archives with their still's previews, movies as videos and stills without
// picture data as plain files, both without previews. Decoding runs on all files at once.
std::vector<SeedItem> sampleSet(const fs::path& folder, ZorvaneItemContentStore& store, const fs::path& work) {
    const std::vector<fs::path> files = FinderLivePhotoPairReader::mediaFiles({folder});
    const FinderLivePhotoBatchScan scan = FinderLivePhotoPairReader::scanFolder(files, FinderPairingMode::metadata);
    std::set<fs::path> paired;
    for (const auto& pair : scan.pairs) {
        paired.insert(pair.photoURL);
        paired.insert(pair.videoURL);
    }

    std::vector<std::future<std::optional<SeedItem>>> pending;
    for (const auto& pair : scan.pairs) {
        pending.push_back(std::async(std::launch::async, [&store, &work, pair] {
            const std::string name = FinderLivePhotoPairReader::baseName(pair.photoURL) + ".vessa";
            VessaArchiveInput input;
            input.asset.creationDate = pair.creationDate;
            input.photo = {VessaResourceRole::photo, "photo", pair.photoURL.filename().string(),
                           pair.photoTypeIdentifier, pair.photoURL};
            input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", pair.videoURL.filename().string(),
                                 pair.videoTypeIdentifier, pair.videoURL};
            const fs::path archive = work / (pair.matchKey + ".vessa");
            const VessaVerificationReport report = writeVessaArchive(input, archive);
            if (report.status != VessaVerificationReport::kVerified) {
                throw std::runtime_error("the archive of " + name + " did not verify");
            }
            const ZorvaneItemContent content = store.addFile(archive);
            fs::remove(archive);
            const auto previews = previewsOf(pair.photoURL);
            return std::optional<SeedItem>(
                SeedItem{recordOf("file", name, "vessa", content, milliseconds(pair.creationDate)), content,
                         previews ? previews->presentation : nullptr, previews ? previews->thumbnail : nullptr});
        }));
    }
    for (const auto& file : files) {
        if (paired.count(file)) continue;
        const auto type = FinderLivePhotoPairReader::fileType(file);
        if (!type) continue;
        pending.push_back(std::async(std::launch::async, [&store, file, image = FinderLivePhotoPairReader::isImage(*type)] {
            const std::string name = file.filename().string();
            const ZorvaneItemContent content = store.addFile(file);
            if (!image) {
                return std::optional<SeedItem>(SeedItem{
                    recordOf("video", name, "video", content,
                             milliseconds(FinderLivePhotoPairReader::movieCreationDate(file))),
                    content, nullptr, nullptr});
            }
            const auto captureTime = milliseconds(FinderLivePhotoPairReader::exifCaptureDate(file, false));
            if (const auto previews = previewsOf(file)) {
                return std::optional<SeedItem>(SeedItem{recordOf("photo", name, "still", content, captureTime),
                                                        content, previews->presentation, previews->thumbnail});
            }
            return std::optional<SeedItem>(SeedItem{recordOf("file", name, "", content, captureTime), content,
                                                    nullptr, nullptr});
        }));
    }
    std::vector<SeedItem> items;
    for (auto& future : pending) {
        if (auto item = future.get()) items.push_back(std::move(*item));
    }
    return items;
}

std::string padded(std::size_t number, std::size_t width) {
    std::string text = std::to_string(number);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
}

std::shared_ptr<const std::string> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An item's media as the routes serve it: its original, and its previews or the repair's refusal.
struct ServedMedia {
    const std::vector<SeedItem>& set;
    std::vector<std::shared_ptr<const std::string>> originals;
    // Which sample each item shows; copies made by the client join it.
    std::map<std::string, std::size_t> sampleOf;

    void serve(const std::string& id, std::size_t index, ZorvanePreviewRoutes& previews,
               ZorvaneMetadataMediaRoute& metadata) {
        const SeedItem& item = set[index];
        sampleOf[id] = index;
        metadata.setOriginal(id, originals[index]);
        if (item.thumbnail) {
            previews.setPreview(id, item.presentation, item.thumbnail);
        } else {
            // A server cannot draw these either: the repair the client tries says so.
            previews.setUnrepairable(id, 422);
        }
    }
};

// Puts `copies` repeats of the set into the account's library. The first copy also fills the
// albums, the three shared spaces and the favourites; later ones land in the personal vault.
// The metadata route reads every copy's original from one held copy of its bytes.
std::size_t seed(ServedMedia& media, int copies, ZorvaneLibraryServerState& library, ZorvanePreviewRoutes& previews,
                 ZorvaneMetadataMediaRoute& metadata) {
    const std::vector<SeedItem>& set = media.set;
    for (const SeedItem& item : set) media.originals.push_back(fileBytes(item.content.path));
    std::size_t count = 0;
    for (int copy = 0; copy < copies; ++copy) {
        for (std::size_t index = 0; index < set.size(); ++index) {
            const SeedItem& item = set[index];
            const std::string id = "dev-" + padded(static_cast<std::size_t>(copy), 4) + "-" + padded(index, 3);
            std::string space = kVault;
            if (copy == 0 && index % 7 == 3) space = kOwnedSpace;
            if (copy == 0 && index % 7 == 5) space = kEditedSpace;
            if (copy == 0 && index % 7 == 6) space = kViewedSpace;
            nlohmann::json record = item.record;
            record["id"] = id;
            // The user's role where the item lives, which decides whether the viewer may delete it.
            record["role"] = space == kViewedSpace ? "viewer" : space == kEditedSpace ? "editor" : "owner";
            record["preview_revision"] = 1;
            library.addItem(space, record);
            library.setItemContent(id, item.content);
            media.serve(id, index, previews, metadata);
            if (copy == 0 && space == kVault) {
                const std::string mediaType = record.value("media_type", "");
                if (mediaType == "vessa") library.addItemToPersonalAlbum(kLiveAlbum, id);
                if (mediaType == "still") library.addItemToPersonalAlbum(kDefaultAlbum, id);
                if (mediaType == "still" && index % 3 == 0) library.addFavorite(id);
            }
            ++count;
        }
    }
    return count;
}

// What the Collections tab shows beyond the items: people found on the first pictures (named,
// unnamed and pinned; the face boxes are placed by hand, not detected), recognition on in the
// server's cloud mode, clusters at a few coastal places for the map, and one created link.
void seedCollections(const std::vector<SeedItem>& set, ZorvaneLibraryServerState& library,
                     ZorvanePreviewRoutes& previews) {
    std::vector<std::pair<std::string, const SeedItem*>> pictures;
    for (std::size_t index = 0; index < set.size(); ++index) {
        if (set[index].thumbnail) pictures.emplace_back("dev-0000-" + padded(index, 3), &set[index]);
    }
    library.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                            {"people_mode", "cloud"}});
    if (pictures.empty()) return;

    struct Person {
        const char* id;
        std::optional<std::string> name;
        int pinned;
        double x, y, width, height;
    };
    const std::vector<Person> people = {
        {"person-ada", "Ada", 1, 0.38, 0.22, 0.24, 0.28},
        {"person-grace", "Grace", 0, 0.30, 0.30, 0.20, 0.22},
        {"person-unnamed", std::nullopt, 0, 0.45, 0.18, 0.18, 0.20},
        {"person-alan", "Alan", 1, 0.25, 0.35, 0.30, 0.30},
    };
    for (std::size_t index = 0; index < people.size(); ++index) {
        const Person& person = people[index];
        const auto& [itemID, picture] = pictures[index % pictures.size()];
        nlohmann::json record = {{"id", person.id},
                                 {"pinned", person.pinned},
                                 {"face_count", 3 + static_cast<int>(index) * 2},
                                 {"first_seen_at", 1700000000 + static_cast<std::int64_t>(index) * 86400},
                                 {"cover_item_id", itemID},
                                 {"cover_face", {{"x", person.x}, {"y", person.y}, {"width", person.width},
                                                 {"height", person.height}}},
                                 {"preview_url", previews.addMediaPreview(person.id, *picture->thumbnail).toString()}};
        if (person.name) record["name"] = *person.name;
        if (const auto item = library.item(itemID)) record["cover_item"] = *item;
        library.addPerson(std::move(record));
    }

    struct Place {
        const char* id;
        double latitude, longitude;
    };
    const std::vector<Place> places = {{"cluster-lisbon", 38.71, -9.14},     {"cluster-sydney", -33.86, 151.21},
                                       {"cluster-cape-town", -33.92, 18.42}, {"cluster-san-francisco", 37.77, -122.42},
                                       {"cluster-reykjavik", 64.15, -21.94}};
    for (std::size_t index = 0; index < places.size(); ++index) {
        const Place& place = places[index];
        library.addCluster(place.id, place.latitude, place.longitude, 2 + static_cast<std::int64_t>(index),
                           pictures[index % pictures.size()].first);
    }

    std::vector<std::string> linked = {pictures.front().first};
    if (pictures.size() > 1) linked.push_back(pictures[1].first);
    library.addDownloadLink("Weekend Picks", linked,
                            previews.addMediaPreview("link-weekend", *pictures.front().second->thumbnail).toString());
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        usage(stderr);
        return 2;
    }
    const std::optional<fs::path> fixtures =
        options->fixtures ? std::optional<fs::path>(*options->fixtures) : sharedFixtures("livephoto-real");
    std::error_code missing;
    if (!fixtures || !fs::is_directory(*fixtures, missing)) {
        std::fprintf(stderr, "kestrune_dev_server: no sample folder at %s; pass --fixtures DIR\n",
                     fixtures ? fixtures->c_str() : (std::string(KESTRUNE_SHARED_DIR) + "/fixtures/livephoto-real").c_str());
        return 1;
    }

    // The server's threads inherit this mask, so the two signals reach only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Qt's JPEG writer for the previews.
    QCoreApplication application(argc, argv);
    try {
        ZorvaneTestServer server;
        server.addAccount(kAccountID, kUserName);
        ZorvaneAccountLibraries libraries(server);
        ZorvaneLibraryServerState& library = libraries.library(kAccountID);
        library.setPersonalVault(kVault, kDefaultAlbum);
        library.addPersonalAlbum(kDefaultAlbum, "Library");
        library.addPersonalAlbum(kLiveAlbum, "Live Photos");
        libraries.addSpace(kAccountID, kOwnedSpace, "Family", "owner");
        libraries.addSpace(kAccountID, kEditedSpace, "Friends", "editor");
        libraries.addSpace(kAccountID, kViewedSpace, "Club", "viewer");
        ZorvanePreviewRoutes previews(server);
        ZorvaneDownloadRoutes downloads(server, library);
        ZorvaneUploadRoutes uploads(server, library);
        // An older server: the metadata sheet reads its details from the start of each original.
        ZorvaneMetadataEndpointRoute metadataEndpoint(server);
        metadataEndpoint.setOldServer(404);
        ZorvaneMetadataMediaRoute metadataMedia(server.http());
        // The account's passkeys: the Passkeys page lists and revokes them.
        ZorvanePasskeyRoutes passkeys(server);
        passkeys.addPasskey(kAccountID, {{"id", "dev-passkey"},
                                         {"label", "Security key"},
                                         {"transports", nlohmann::json::array({"usb"})},
                                         {"synced", false},
                                         {"backup_eligible", false},
                                         {"backup_state", false},
                                         {"created_at", 1700000000},
                                         {"last_used_at", nullptr}});
        ZorvaneLoginPage loginPage(server);
        const std::string password = hexLower(secureRandomBytes(8));
        loginPage.allow(kUserName, password, kAccountID);

        TemporaryDirectory work;
        const std::vector<SeedItem> set = sampleSet(*fixtures, server.contentStore(), work.path());
        if (set.empty()) {
            std::fprintf(stderr, "kestrune_dev_server: no usable sample files in %s\n", fixtures->c_str());
            return 1;
        }
        ServedMedia media{set, {}, {}};
        const std::size_t items = seed(media, options->copies, library, previews, metadataMedia);
        // A copy into another space is another item with the same bytes and previews. The
        // library's lock guards `media` from here on: copies run under it, one at a time.
        library.setOnItemCopied([&media, &previews, &metadataMedia](const std::string& source, const std::string& copy) {
            if (const auto found = media.sampleOf.find(source); found != media.sampleOf.end()) {
                media.serve(copy, found->second, previews, metadataMedia);
            }
        });
        seedCollections(set, library, previews);

        std::printf("origin: %s\n", server.origin().toString().c_str());
        std::printf("media host: %s\n", std::string(HttpsTestServer::mediaHost).c_str());
        std::printf("port: %d\n", server.http().port());
        std::printf("ca file: %s\n", server.http().caCertificateFile().c_str());
        std::printf("user name: %s\n", kUserName.c_str());
        std::printf("password: %s\n", password.c_str());
        std::printf("items: %zu\n", items);
        std::printf("Serving until Ctrl+C or SIGTERM.\n");
        std::fflush(stdout);

        int received = 0;
        sigwait(&stopSignals, &received);
        // No request may still run when the routes below the server go.
        server.http().stop();
        std::printf("Stopping (%s).\n", received == SIGINT ? "SIGINT" : "SIGTERM");
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrune_dev_server: %s\n", error.what());
        return 1;
    }
    return 0;
}
