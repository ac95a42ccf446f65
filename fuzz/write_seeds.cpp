// Writes a small seed corpus for each fuzz target into <out>/<target name without "fuzz_">/,
// made by the same builders the tests use: Live Photo stills and movies, pictures Qt and libheif
// encode, an archive packed by the real writer, and answers of the sharing test server's library. The fuzzers then start from
// inputs that reach deep into each reader instead of from empty bytes.
// Usage: write_fuzz_seeds <out>   (<out> must not exist yet)
#include "archive/VessaHeader.hpp"
#include "archive/VessaReader.hpp"
#include "archive/VessaWriter.hpp"
#include "collections/WorldOutlineFile.hpp"
#include "media-cache/ZorvaneShareMetadataCache.hpp"
#include "media-cache/ZorvaneSharePreviewCache.hpp"
#include "media-cache/ZorvaneSharePreviewCacheEntry.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "support/HeifItemFixtures.hpp"
#include "support/IccProfileFixtures.hpp"
#include "support/LivePhotoFixtures.hpp"
#include "support/ZorvaneLibraryServerState.hpp"
#include "support/ui/PictureBombs.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrune;
using namespace kestrune::testing;

// libx265 keeps about 1 KB of every encoder it opens after closing it, and the HEIC seeds are
// encoded through it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

// Stills and movies share this one identifier, so the photo and the video that writeArchiveSeeds
// packs together carry the same value, as the two halves of a Live Photo do.
constexpr const char* kIdentifier = "5F1A7E1C-8B0B-4B1E-9E43-2C5B1D3B9A10";
constexpr const char* kIdentifierKey = "com.apple.quicktime.content.identifier";
constexpr const char* kCreationDateKey = "com.apple.quicktime.creationdate";

// Replaces whatever the path held. The folder must exist already, since a stream does not create
// one.
void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush comes before the check because a full disk may only show when the buffered bytes
    // go out. A stream that never opened fails the same check, so both cases throw and end main
    // with exit code 1.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const fs::path& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

// A file that cannot be opened gives empty bytes, not an error. A caller that depends on the
// content has to look at the size, as writeMetadataCacheEntrySeeds does.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stills kept small: the fuzzers' input length follows the largest seed.
StillRecipe still(bool littleEndian) {
    StillRecipe recipe;
    recipe.contentIdentifier = kIdentifier;
    recipe.dateTimeOriginal = "2025:05:26 09:27:06";
    recipe.offsetTimeOriginal = "-05:00";
    // Byte order is the one choice made here; callers change dates, model or size on the returned
    // recipe before they build a file from it.
    recipe.littleEndianTiff = littleEndian;
    recipe.pictureBytes = 32;
    return recipe;
}

// The layout decides the order of the boxes and everything else stays equal, so two movies from
// here differ only in where the movie header lies relative to the media bytes.
MovieRecipe movie(MovieRecipe::Layout layout) {
    MovieRecipe recipe;
    recipe.layout = layout;
    recipe.mediaBytes = 32;
    // QuickTime counts header times in seconds from 1904, which puts this one at the end of May
    // 2024, a year before the creation date item. It is above 2,147,483,647, so it also needs all
    // 32 bits read as unsigned.
    recipe.movieHeaderCreation = 3'800'000'000u;
    recipe.items = {{kIdentifierKey, std::string(kIdentifier)}, {kCreationDateKey, std::string("2025-05-26T09:27:06-0500")}};
    return recipe;
}

void writeMakerNoteSeeds(const fs::path& folder) {
    // The first note is big-endian with a text identifier. The next three each change one thing
    // about it: the byte order, the type of the identifier, or whether there is one at all.
    writeFile(folder / "note-big-endian", appleMakerNote(std::string(kIdentifier)));
    writeFile(folder / "note-little-endian", appleMakerNote(std::string(kIdentifier), false, false));
    writeFile(folder / "note-numeric-identifier", appleMakerNote(std::string(kIdentifier), true));
    writeFile(folder / "note-without-identifier", appleMakerNote(std::nullopt));
    // Whole EXIF blocks, with and without the "Exif" prefix a JPEG segment carries.
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    // Offsets inside the block count from the TIFF header, not from these six bytes, so a reader
    // has to step over the prefix before it follows any of them.
    fixture_detail::append(prefixed, exifTiff(still(false)));
    writeFile(folder / "exif-big-endian", prefixed);
    writeFile(folder / "exif-little-endian", exifTiff(still(true)));
    StillRecipe offsets = still(false);
    // The original time keeps the -05:00 set by still(), so this block holds two different offsets
    // across its three offset tags.
    offsets.offsetTime = "+02:00";
    offsets.offsetTimeDigitized = "+02:00";
    // Ten bytes that open with another maker's name, for the path where the note is present but
    // its signature is not the expected one.
    offsets.makerNoteBytes = Bytes{'O', 't', 'h', 'e', 'r', 0, 2, 0x10, 0, 0};
    writeFile(folder / "exif-other-maker", exifTiff(offsets));
}

void writeImagePropertySeeds(const fs::path& folder) {
    // 23:30 at +09:00 is 14:30 UTC, so leaving out the offset would move the moment by nine hours.
    // The same recipe goes into a JPEG and a HEIC, which carry equal properties in different
    // containers.
    StillRecipe dated = still(false);
    dated.dateTimeOriginal = "2024:03:10 23:30:00";
    dated.offsetTimeOriginal = "+09:00";
    dated.model = "iPhone";
    writeFile(folder / "dated.jpg", jpegStill(dated));
    writeFile(folder / "little-endian.jpg", jpegStill(still(true)));
    writeFile(folder / "dated.heic", heicStill(dated));
}

void writeIccProfileSeeds(const fs::path& folder) {
    writeFile(folder / "version-2", iccProfileV2("sRGB IEC61966-2.1"));
    // Version 4 holds a list of names by language where version 2 has a single description. The
    // German name stands first, so taking the first entry and looking for the English one give
    // different answers.
    writeFile(folder / "version-4", iccProfileV4({{"deDE", "Anzeige P3"}, {"enUS", "Display P3"}}));
}

void writeQuickTimeSeeds(const fs::path& folder) {
    using Layout = MovieRecipe::Layout;
    // These four differ in box order alone. With the media first, a reader must skip it by its
    // length to reach moov; with moov first, it meets the metadata at once.
    writeFile(folder / "camera-layout.mov", quickTimeMovie(movie(Layout::FtypWideMdatMoov)));
    writeFile(folder / "moov-before-mdat.mov", quickTimeMovie(movie(Layout::FtypMoovMdat)));
    writeFile(folder / "wide-mdat-first.mov", quickTimeMovie(movie(Layout::WideMdatFirst)));
    writeFile(folder / "moov-first.mov", quickTimeMovie(movie(Layout::MoovFirst)));

    MovieRecipe utf16 = movie(Layout::FtypMoovMdat);
    utf16.encoding = MovieRecipe::Encoding::Utf16;
    // A QuickTime meta box goes straight on to its children, while the ISO form puts four bytes of
    // version and flags before them. This seed has the ISO form together with UTF-16 text, so one
    // file covers both less common branches.
    utf16.metaWithVersion = true;
    writeFile(folder / "utf16-versioned-meta.mov", quickTimeMovie(utf16));

    MovieRecipe userData = movie(Layout::FtypMoovMdat);
    // Without the usual items, the identifier can be found only under the user data. The creation
    // date key there has no value, and the day is given separately through userDataDay.
    userData.items.clear();
    userData.userDataMetaItems = {{kIdentifierKey, std::string(kIdentifier)}, {kCreationDateKey, std::nullopt}};
    userData.userDataDay = "2025-05-26T09:27:06-0500";
    writeFile(folder / "user-data.mov", quickTimeMovie(userData));
}

// One archive packed by the real writer from a fixture still and movie, and its manifest alone
// (the fuzzer also puts its input behind a valid header as the manifest).
void writeArchiveSeeds(const fs::path& folder, const fs::path& scratch, const std::string& stem, const Bytes& photo,
                       const std::string& photoName, const std::string& photoType) {
    // The stem keeps the scratch files of two calls apart, as both calls use the name IMG_0001.
    // The archive records the plain photoName, not this longer one.
    const fs::path photoFile = scratch / (stem + "-" + photoName);
    const fs::path videoFile = scratch / (stem + "-video.mov");
    writeFile(photoFile, photo);
    writeFile(videoFile, quickTimeMovie(movie(MovieRecipe::Layout::FtypWideMdatMoov)));

    VessaArchiveInput input;
    // The same moment as the fixtures' 09:27:06 at -05:00, which is 14:27:06 UTC on 26 May 2025,
    // so the archive agrees with the dates inside its photo and video.
    input.asset.creationDate = Date{1748269626};
    input.asset.location = VessaLocation{52.52, 13.405};
    input.photo = {VessaResourceRole::photo, "photo", photoName, photoType, photoFile};
    input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie",
                         videoFile};
    const fs::path archive = folder / (stem + ".vessa");
    writeVessaArchive(input, archive);

    // The archive is laid out as header, manifest, payload. The manifest is therefore the bytes
    // from VessaHeader::kSize up to payloadStart, and asking the real reader for that second
    // position keeps the cut right if the manifest grows.
    const Bytes bytes = readFile(archive);
    const std::uint64_t payloadStart = VessaReader(archive).payloadStart();
    writeFile(folder / (stem + "-manifest.json"),
              Bytes(bytes.begin() + VessaHeader::kSize, bytes.begin() + static_cast<std::ptrdiff_t>(payloadStart)));
}

// Originals for the remote metadata reader: the first byte says how each is read (0 image,
// 1 movie, 2 archive), as the fuzzer reads it.
void writeRemoteMetadataSeeds(const fs::path& folder, const fs::path& archives) {
    // The fuzzer takes the first byte modulo 3 as an index into image, movie, archive. The values
    // 0, 1 and 2 map to themselves, and the original starts at the second byte.
    const auto prefixed = [](std::uint8_t kind, const Bytes& original) {
        Bytes out = {kind};
        out.insert(out.end(), original.begin(), original.end());
        return out;
    };
    StillRecipe jpeg = still(false);
    jpeg.model = "iPhone 15 Pro";
    jpeg.width = 4032;
    jpeg.height = 3024;
    StillRecipe heic = still(true);
    heic.model = "iPhone 15 Pro";
    // A HEIC states its size in an item property, apart from the coded data, so the recipe can
    // name a full camera size while the picture bytes stay at 32.
    heic.heifSize = std::make_pair(5712u, 4284u);
    MovieRecipe camera = movie(MovieRecipe::Layout::FtypWideMdatMoov);
    // Added behind the identifier and the date that movie() sets, so this movie has four items.
    // The moov-first seed below keeps just those two and covers a movie without make or model.
    camera.items.push_back({"com.apple.quicktime.make", std::string("Apple")});
    camera.items.push_back({"com.apple.quicktime.model", std::string("iPhone 15 Pro")});
    // Counted in units of the movie's time scale, not in seconds; a reader has to divide to get
    // the duration.
    camera.movieHeaderDuration = 1146;
    writeFile(folder / "image-jpeg", prefixed(0, jpegStill(jpeg)));
    writeFile(folder / "image-heic", prefixed(0, heicStill(heic)));
    writeFile(folder / "movie", prefixed(1, quickTimeMovie(camera)));
    writeFile(folder / "movie-moov-first", prefixed(1, quickTimeMovie(movie(MovieRecipe::Layout::MoovFirst))));
    // The folder also holds the bare manifests, which are no archives and are passed over by
    // extension. Directory order is not fixed, but each seed is named after its archive, so the
    // result is the same either way.
    for (const auto& entry : fs::directory_iterator(archives)) {
        if (entry.path().extension() == ".vessa") {
            writeFile(folder / ("archive-" + entry.path().stem().string()), prefixed(2, readFile(entry.path())));
        }
    }
}

// Answers of the metadata endpoint: status (two bytes), a Retry-After length (255: none) and text,
// then the body.
void writeMetadataEndpointSeeds(const fs::path& folder) {
    // The status goes out less 100, high byte first: 200 becomes 0, 100 and 429 becomes 1, 73,
    // because 329 is 256 + 73. Since 255 stands for no Retry-After, a text given here has to be
    // shorter than 255 characters; the longest one below has 29.
    const auto answer = [](int status, const std::optional<std::string>& retryAfter, const std::string& body) {
        Bytes out = {static_cast<std::uint8_t>((status - 100) >> 8), static_cast<std::uint8_t>(status - 100)};
        out.push_back(retryAfter ? static_cast<std::uint8_t>(retryAfter->size()) : 255);
        if (retryAfter) out.insert(out.end(), retryAfter->begin(), retryAfter->end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // The adjacent raw strings join into one JSON text. It has a latitude but no longitude, so it
    // also covers half a position.
    writeFile(folder / "ready", answer(200, std::nullopt,
                                       R"({"version":1,"status":"ready","cached":true,"item_id":"item-1","metadata":)"
                                       R"({"camera_make":"Apple","camera_model":"iPhone","pixel_width":4032,)"
                                       R"("pixel_height":3024,"duration_seconds":1.9,"iso":50,"latitude":52.5}})"));
    // One field is null and the others are simply absent, two ways for an answer to say that a
    // value is unknown.
    writeFile(folder / "partial", answer(200, std::nullopt,
                                         R"({"version":1,"status":"partial","cached":false,"item_id":"item-1",)"
                                         R"("metadata":{"lens_model":null,"capture_time":"2024-05-01T12:00:00Z"}})"));
    // The header asks for 7 seconds and the body for 30, so the choice between the two matters for
    // this seed.
    writeFile(folder / "busy", answer(202, std::string("7"),
                                      R"({"version":1,"status":"busy","cached":false,"item_id":"item-1",)"
                                      R"("metadata":{},"retry_after":30})"));
    // Retry-After in its other form, a date instead of a number of seconds, with a body that is
    // not JSON.
    writeFile(folder / "too-many", answer(429, std::string("Wed, 21 Oct 2015 07:28:00 GMT"), "slow down"));
}

// The library of one account, filled the way the client tests fill the test server.
void fill(ZorvaneLibraryServerState& state) {
    state.setPersonalVault("vault", "album-default");
    state.addSpace("space-1", "Family", "editor");
    // The capture times 3000, 1000 and 2000 do not follow the order of adding, so sorting by
    // capture time really moves items: oldest first gives i2, i3, i1. The items also grow sparser,
    // with a position and a preview on i1 alone and neither size nor MIME type on i3.
    state.addItem("vault", {{"id", "i1"}, {"kind", "photo"}, {"name", "IMG_0001.HEIC"}, {"media_type", "still"},
                            {"mime", "image/heic"}, {"size", 2048}, {"capture_time", 3000}, {"latitude", 52.52},
                            {"longitude", 13.405}, {"viewable", true}, {"preview_url", "/api/items/i1/preview"}});
    state.addItem("vault", {{"id", "i2"}, {"kind", "video"}, {"name", "IMG_0002.MOV"}, {"media_type", "video"},
                            {"mime", "video/quicktime"}, {"size", 4096}, {"capture_time", 1000}});
    state.addItem("vault", {{"id", "i3"}, {"kind", "file"}, {"name", "IMG_0003.vessa"}, {"media_type", "vessa"},
                            {"capture_time", 2000}});
    // The folder is added before i4, which names it as its parent. i4 has no name, so a record
    // without one is among the answers too.
    state.addItem("space-1", {{"id", "folder-1"}, {"kind", "folder"}, {"name", "Trip"}});
    state.addItem("space-1", {{"id", "i4"}, {"kind", "photo"}, {"media_type", "still"}}, "folder-1");
    // The same id that setPersonalVault was given above as the vault's default album; the two have
    // to stay equal.
    state.addPersonalAlbum("album-default", "Default", 1);
    state.addPersonalAlbum("album-trips", "Trips", 50);
    state.addItemToPersonalAlbum("album-trips", "i1");
    state.setPreferences({{"photos_sort", "capture"}, {"photos_filter", "all"}, {"people_enabled", true},
                          {"people_mode", "local"}});
    state.addPerson({{"id", "p1"}, {"name", "Ada"}, {"pinned", 1}, {"face_count", 3}, {"cover_item_id", "i1"},
                     {"cover_face", {{"x", 0.1}, {"y", 0.2}, {"width", 0.3}, {"height", 0.4}}}});
    // The cluster, the person's cover, the Trips album and the favorite all point to i1, so
    // renaming that item means changing each of them.
    state.addCluster("c1", 52.5, 13.4, 7, "i1");
    state.addFavorite("i1");
}

// Asks the library as a signed-in client and keeps the answer's body.
class LibraryAnswers {
public:
    // Keeps a reference and no copy: the state must outlive this object, and requests that change
    // the library show in later answers.
    explicit LibraryAnswers(ZorvaneLibraryServerState& state) : state_(state) {}

    std::string get(const std::string& target) { return ask("GET", target, ""); }
    std::string ask(const std::string& method, const std::string& target, const std::string& body) {
        LibraryRequest request;
        request.method = method;
        request.target = target;
        request.signedIn = true;
        request.csrfToken = "seed-token";
        // The same token goes in as the session's own and as the header, the match that a CSRF
        // check looks for. It is sent with reads as well, so get and ask need no separate paths.
        request.headers["x-csrf-token"] = "seed-token";
        if (!body.empty()) request.headers["content-type"] = "application/json";
        request.body = body;
        const auto answer = state_.handle(request);
        // Integer division accepts the whole 2xx range, so 201 and 204 pass while 302 gives 3 and
        // throws. No answer at all throws as well, which keeps error bodies out of the corpus.
        if (!answer || answer->status / 100 != 2) throw std::runtime_error("the library refused " + method + " " + target);
        return answer->body;
    }

private:
    ZorvaneLibraryServerState& state_;
};

// Fills both folders from one library, so the order of the requests counts: later answers see what
// earlier POST and PUT requests changed.
void writeRecordSeeds(const fs::path& libraryFolder, const fs::path& shareFolder) {
    ZorvaneLibraryServerState state("media.kestrune.test");
    fill(state);
    LibraryAnswers answers(state);
    writeFile(libraryFolder / "bootstrap.json", answers.get("/api/library/bootstrap"));
    writeFile(libraryFolder / "people.json", answers.get("/api/library/people"));
    // The bounds take in the whole world, so the cluster at 52.5, 13.4 lies inside them and the
    // answer is not empty.
    writeFile(libraryFolder / "map.json", answers.get("/api/library/map?north=90&south=-90&east=180&west=-180&zoom=3"));
    // Made before the list of links is asked for, so that links.json has an entry to decode.
    writeFile(libraryFolder / "created-link.json",
              answers.ask("POST", "/api/library/download-links",
                          R"({"item_ids":["i1","i2"],"label":"Trip","client_key":"0123456789abcdef0123456789abcdef","expires_in":86400})"));
    writeFile(libraryFolder / "links.json", answers.get("/api/library/download-links"));

    writeFile(shareFolder / "library-photos.json", answers.get("/api/library/photos?sort=capture&type=all&albums=album-trips"));
    writeFile(shareFolder / "space-items.json", answers.get("/api/spaces/space-1/items"));
    writeFile(shareFolder / "favorites.json", answers.get("/api/library/favorites"));
    // Only the change matters here and its answer is dropped; the cover is read back by the next
    // request. An unsuccessful PUT still throws.
    answers.ask("PUT", "/api/spaces/space-1/cover", R"({"item_id":"i4"})");
    writeFile(shareFolder / "cover.json", answers.get("/api/spaces/space-1/cover"));
    // Last on purpose: the copy adds to space-1, and asking for the space's items after it could
    // give a different listing.
    writeFile(shareFolder / "copied.json", answers.ask("POST", "/api/items/i1/copy-to-space", R"({"destination_space_id":"space-1"})"));
}

// Preview cache files as the cache writes them, behind the byte that picks the preview half.
void writePreviewCacheEntrySeeds(const fs::path& folder) {
    // The cache itself derives the names from the key, so an entry's group and identifier agree
    // with what it would look up. The three entries share one key and differ in date and data.
    const auto names = ZorvaneSharePreviewCache::storageNames({"account", "thumbnail:i1", "v1-r3-s2048"});
    const auto write = [&](const std::string& name, Date created, const Bytes& data) {
        const auto& [group, identifier] = names;
        Bytes seed = {0};
        // storageNames gives the group first, but the entry takes the identifier first. One date
        // fills both time fields.
        fixture_detail::append(seed, *ZorvaneSharePreviewCacheEntry{identifier, group, created, created, data}.encode());
        writeFile(folder / name, seed);
    };
    write("preview-entry", Date{1'765'000'000.25}, jpegStill(still(false)));
    write("preview-entry-empty", Date{1'765'000'000}, Bytes{});
    // The year 2001 begins at 978,307,200 in Unix time, so this date is 1.5 seconds earlier.
    // Counted from 2001 it is -1.5, a negative value with a fraction. The data is only the first
    // three bytes of a JPEG.
    write("preview-entry-before-2001", Date{978'307'198.5}, Bytes{0xFF, 0xD8, 0xFF});
}

// Metadata cache files as the cache itself stores them, behind the byte that picks the metadata half.
void writeMetadataCacheEntrySeeds(const fs::path& folder, const fs::path& scratch, const fs::path& archive) {
    // A fixed clock gives the stored entries the same time in every run. The cache lives in the
    // scratch folder, which main removes, so only the copies made below remain.
    ZorvaneShareMetadataCache cache(scratch / "metadata-cache", [] { return Date{1'765'000'000.5}; });
    const auto write = [&](const std::string& name, const std::string& itemID, const ZorvaneMediaMetadata& metadata) {
        const ZorvaneShareMetadataCacheKey key{"account", itemID, "v1-r3"};
        cache.store(metadata, key);
        Bytes seed = {1};
        fixture_detail::append(seed, readFile(cache.fileURL(key)));
        // One byte means that readFile found nothing behind the leading 1: the store left no
        // readable file for this key. Without the check a seed of a single byte would pass
        // unnoticed.
        if (seed.size() == 1) throw std::runtime_error("the metadata cache stored nothing for " + name);
        writeFile(folder / name, seed);
    };
    ZorvaneMediaMetadata full;
    full.durationSeconds = 2.5;
    full.cameraMake = "Apple";
    full.cameraModel = "iPhone 15 Pro";
    full.pixelWidth = 4032;
    full.pixelHeight = 3024;
    full.lensModel = "iPhone 15 Pro back triple camera 6.765mm f/1.78";
    full.iso = 80;
    // 1/120 has no exact binary form, unlike the 2.5 and 34.5 around it, so a lossy encoding of
    // the number would show here.
    full.exposureSeconds = 1.0 / 120;
    full.aperture = 1.78;
    full.focalLengthMM = 6.765;
    full.captureTime = "2025-05-26T09:27:06-05:00";
    full.latitude = 52.52;
    full.longitude = 13.405;
    full.altitude = 34.5;
    full.cacheMaxAgeSeconds = 86'400;
    full.bytesRead = 1'048'576;
    write("metadata-entry-full", "i1", full);
    // Only the two pixel sizes are set, so every other field takes the path of a missing value.
    ZorvaneMediaMetadata partial;
    partial.pixelWidth = 1920;
    partial.pixelHeight = 1080;
    write("metadata-entry-partial", "i2", partial);
    ZorvaneMediaMetadata packed;
    // Needs an archive that is already on disk, so main packs the archives before it calls this
    // function.
    packed.vessaManifest = VessaReader(archive).manifest();
    packed.bytesRead = 65'536;
    write("metadata-entry-archive", "i3", packed);
}

// A camera's layout (a grid of coded tiles, its record in idat), an overlay and an identity item.
void writeHeifItemSeeds(const fs::path& folder) {
    const auto tile = [](std::uint32_t id) { return HeifItemRecipe{id, "hvc1", std::pair{512u, 512u}, {}, {}}; };
    // Two rows of two tiles, 512 pixels square, make 1024 by 1024, which covers the 1000 by 900
    // result; the surplus on the right and at the bottom is cropped. The record's rows times
    // columns has to equal the four references.
    writeFile(folder / "grid.heic", heifWithItems({{1, "grid", std::pair{1000u, 900u}, {2, 3, 4, 5}, gridRecord(2, 2, 1000, 900)},
                                                   tile(2), tile(3), tile(4), tile(5)},
                                                  1));
    // The record is built for two layers, matching the two references 2 and 3; each layer needs
    // its own offsets in the record.
    writeFile(folder / "overlay.heic",
              heifWithItems({{1, "iovl", std::pair{800u, 600u}, {2, 3}, overlayRecord(800, 600, 2)}, tile(2), tile(3)}, 1));
    // The identity item says 64 by 64 while the tile it refers to says 512 by 512, so it shows
    // which item's size was used.
    writeFile(folder / "identity.heic", heifWithItems({{1, "iden", std::pair{64u, 64u}, {2}, {}}, tile(2)}, 1));
    StillRecipe sized = still(true);
    sized.heifSize = std::make_pair(4032u, 3024u);
    writeFile(folder / "still.heic", heicStill(sized));
}

// The light manifest reader's seeds: the writer's archives and their manifests as they are.
void writeLightManifestSeeds(const fs::path& folder, const fs::path& archives) {
    // Takes archives and bare manifests alike, without a filter. copy_file throws if the name is
    // already there, so the folder has to start empty.
    for (const auto& entry : fs::directory_iterator(archives)) fs::copy_file(entry.path(), folder / entry.path().filename());
}

// A world outline of two levels, each with one line in its north-western bin east of 0°.
void writeWorldOutlineSeeds(const fs::path& folder) {
    WorldOutlineLevel coarse;
    // 5400 minutes of arc are 90 degrees, so 4 columns and 2 rows cover 360 by 180 degrees. The
    // three values must change together.
    coarse.binMinutes = 5400;
    coarse.columns = 4;
    coarse.rows = 2;
    coarse.binLineStart = {0, 1, 1, 1, 1, 1, 1, 1, 1};
    coarse.lineStart = {0, 3};
    coarse.points = {{100, 100}, {200, 300}, {50, 400}};
    WorldOutlineLevel fine = coarse;
    fine.binMinutes = 2700;
    fine.columns = 8;
    fine.rows = 4;
    // Bins of 45 degrees make 8 × 4 = 32, so 33 starts are needed. Filling with 1 and then
    // clearing the first again leaves the only line in bin 0.
    fine.binLineStart.assign(33, 1);
    fine.binLineStart[0] = 0;
    // The top row now begins at 45 degrees north, which is 2700 minutes, so the line moves up to
    // 4600 to 4900. The coarse points at 100 to 400 would lie in a lower row than bin 0.
    fine.points = {{100, 4600}, {200, 4800}, {50, 4900}};
    const auto bytes = WorldOutlineFile::encode({coarse, fine});
    // Reads back the second level, whose position depends on the size of the first, before
    // anything is written.
    if (WorldOutlineFile::decodeLevel(bytes, 1) != fine) throw std::runtime_error("the world outline seed does not read back");
    writeFile(folder / "two-levels", bytes);
}

// Small real pictures of each format the decoder reads, and the bombs it must refuse.
void writeStillImageSeeds(const fs::path& folder) {
    // This function makes its own folder, which is why main does not list still_image_decoder
    // among the targets it creates.
    fs::create_directory(folder);
    const QImage picture = quarteredPicture(QSize(48, 32));
    QImage seeThrough = picture.convertToFormat(QImage::Format_ARGB32);
    // One fully transparent pixel gives the picture a real use for its alpha channel, which the
    // PNG and the extended WebP below then have to carry.
    seeThrough.setPixel(0, 0, qRgba(0, 0, 0, 0));
    // Orientation 6 asks for a quarter turn, so the stored 48 by 32 picture is shown as 32 by 48.
    writeFile(folder / "turned.jpg", jpegPicture(picture, 6));
    writeFile(folder / "progressive.jpg", jpegOf(picture, true));
    writeFile(folder / "picture.png", pngPicture(seeThrough));
    // Qt's WebP writer switches to lossless coding at quality 100; the 80 below gives lossy coding
    // with alpha, which needs the extended file layout.
    writeFile(folder / "lossless.webp", encodedWithQt(picture, "WEBP", 100));
    writeFile(folder / "extended.webp", encodedWithQt(seeThrough, "WEBP", 80));
    writeFile(folder / "with-thumbnail.heic", heicPicture(picture, 1, 16));
    int count = 0;
    for (const PictureBomb& bomb : pictureBombs()) writeFile(folder / ("bomb-" + std::to_string(++count)), bomb.bytes);
}

}  // namespace

// Exits with 2 for wrong usage, 1 for any failure and 0 when the whole corpus is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out>\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    try {
        // create_directory returns false for a folder that exists, which is refused so that old
        // seeds never mix with new ones. A failed run leaves its partial folder behind, and it has
        // to be removed before the next try.
        if (!fs::create_directory(out)) throw std::runtime_error(out.string() + " exists already");
        const fs::path scratch = out / ".scratch";
        fs::create_directory(scratch);
        // The writer stages in the private roots; keep them inside the scratch folder.
        DirectoryRoots::shared().redirect(scratch / "roots");
        // The folders come first because writeFile only opens files and would throw for a missing
        // folder.
        for (const char* target : {"maker_note", "quicktime_metadata", "vessa_archive", "library_records", "share_records",
                                   "cache_entries", "remote_metadata", "metadata_endpoint", "heif_item_boxes",
                                   "image_property_dictionary", "icc_profile_description"}) {
            fs::create_directory(out / target);
        }
        writeMakerNoteSeeds(out / "maker_note");
        writeQuickTimeSeeds(out / "quicktime_metadata");
        // Both archives must be written before the metadata cache, remote metadata and light
        // manifest seeds, which read them back from this folder.
        writeArchiveSeeds(out / "vessa_archive", scratch, "jpeg-live-photo", jpegStill(still(false)), "IMG_0001.JPG",
                          "public.jpeg");
        writeArchiveSeeds(out / "vessa_archive", scratch, "heic-live-photo", heicStill(still(true)), "IMG_0001.HEIC",
                          "public.heic");
        writeRecordSeeds(out / "library_records", out / "share_records");
        writePreviewCacheEntrySeeds(out / "cache_entries");
        writeMetadataCacheEntrySeeds(out / "cache_entries", scratch, out / "vessa_archive" / "jpeg-live-photo.vessa");
        writeRemoteMetadataSeeds(out / "remote_metadata", out / "vessa_archive");
        writeMetadataEndpointSeeds(out / "metadata_endpoint");
        writeHeifItemSeeds(out / "heif_item_boxes");
        writeImagePropertySeeds(out / "image_property_dictionary");
        writeIccProfileSeeds(out / "icc_profile_description");
        for (const char* target : {"light_manifest", "world_outline"}) fs::create_directory(out / target);
        writeLightManifestSeeds(out / "light_manifest", out / "vessa_archive");
        writeWorldOutlineSeeds(out / "world_outline");
        writeStillImageSeeds(out / "still_image_decoder");
        // Removed at the end, so that just the target folders are left in the output; the
        // redirected roots go with it, so nothing may use them afterwards.
        fs::remove_all(scratch);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_fuzz_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
