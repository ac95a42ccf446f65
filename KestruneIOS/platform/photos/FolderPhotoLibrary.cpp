/*
 * Keeps a photo library in a plain folder: an asset is a directory under assets with asset.json
 * and numbered resource files, and the access state lives in settings.json. createAsset() builds
 * the directory under .staging and moves it into place with one rename, so fetches do not meet
 * half-written assets. Fetching goes from identifier to folder name to record, and
 * writeResourceData() copies a stored file out. Settings are changed under settingsMutex_ and then
 * the file lock, in the order reload, change, save; plain reads take just the mutex.
 */
#include "platform/photos/FolderPhotoLibrary.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/metadata/ImageProperties.hpp"
#include "platform/metadata/QuickTimeMetadata.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Limit for reading settings.json and asset.json: 1,048,576 bytes.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;
constexpr const char* kIdentifierSuffix = "/L0/001";

std::optional<AssetResourceType> typeFromValue(int value) { return assetResourceTypeFromValue(value); }

// These names are stored in settings.json, so renaming one would leave existing files with a
// status that statusFromName() does not know.
const char* statusName(PhotoAuthorizationStatus status) {
    switch (status) {
        case PhotoAuthorizationStatus::notDetermined: return "notDetermined";
        case PhotoAuthorizationStatus::restricted: return "restricted";
        case PhotoAuthorizationStatus::denied: return "denied";
        case PhotoAuthorizationStatus::authorized: return "authorized";
        case PhotoAuthorizationStatus::limited: return "limited";
    }
    return "denied";
}

// Tries each status through statusName(), so the spelling is kept in one place. A new status must
// be added to this list too, or it could be saved but not read back.
std::optional<PhotoAuthorizationStatus> statusFromName(const std::string& name) {
    for (auto status : {PhotoAuthorizationStatus::notDetermined, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::authorized,
                        PhotoAuthorizationStatus::limited}) {
        if (name == statusName(status)) return status;
    }
    return std::nullopt;
}

// The asset folder named by a local identifier: "<UUID>/L0/001" with an upper-case UUID.
std::optional<std::string> folderName(const std::string& localIdentifier) {
    const std::string suffix = kIdentifierSuffix;
    // The text form of a UUID has 36 characters and the suffix 7, so a valid identifier has
    // exactly 43.
    if (localIdentifier.size() != 36 + suffix.size() || localIdentifier.compare(36, suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string uuid = localIdentifier.substr(0, 36);
    const auto parsed = Uuid::fromString(uuid);
    // Comparing the parsed UUID's text with the input refuses other spellings. One folder thus has
    // one identifier, and nothing but a plain UUID reaches the path built from it.
    if (!parsed || parsed->toString() != uuid) return std::nullopt;
    return uuid;
}

// Content identifiers decide whether a photo and a paired video form a Live Photo.
std::optional<std::string> stillIdentifier(const fs::path& file) {
    // A missing image record, Apple note or entry 17 gives nullopt, which createAsset() treats as
    // no match and not as a failure.
    const auto properties = ImageProperties::read(file);
    if (!properties || !properties->appleMakerNote) return std::nullopt;
    return properties->appleMakerNote->text(17);
}

std::optional<std::string> movieIdentifier(const fs::path& file) {
    // Unreadable metadata ends in nullopt as well, so the pair can still be saved, just without
    // the Live Photo mark. The first item with a non-empty string wins.
    try {
        for (const auto& item : QuickTimeMetadata::read(file).contentIdentifierItems()) {
            if (item.stringValue && !item.stringValue->empty()) return item.stringValue;
        }
    } catch (const MetadataReadError&) {
    }
    return std::nullopt;
}

// Copies to the end of the source and compares with total afterwards, which catches a source that
// shrank as well as one that grew. Progress is the share done: 150 of 200 bytes reports 0.75, and
// the cap holds it at 1.0 when a growing source passes total.
void copyInChunks(int from, const fs::path& fromPath, int to, const fs::path& toPath, std::uint64_t total,
                  const std::function<void(double)>& progress, const std::stop_token& stop) {
    std::vector<std::uint8_t> buffer(FolderPhotoLibrary::kChunkSize);
    std::uint64_t done = 0;
    while (true) {
        // Tested before each chunk, so a stop waits for one read and write at most. The caller
        // removes the partial file.
        if (stop.stop_requested()) throw CancellationError();
        const std::size_t count = readSome(from, buffer, fromPath);
        if (count == 0) break;
        writeAll(to, std::span(buffer).first(count), toPath);
        done += count;
        if (progress && total > 0) progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    }
    if (done != total) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                "The stored resource changed size while it was read.");
    }
    // An empty resource takes no turn with data, so its completion is reported here.
    if (progress && total == 0) progress(1.0);
}

// Holds settings.lock exclusively while settings.json is read, changed and written back, so
// that library objects of other threads or processes on the same folder lose no change. Plain
// reads need no lock: the file is only ever replaced whole.
FileDescriptor lockSettings(const fs::path& root) {
    // The lock needs a file of its own: settings.json is replaced on saving, and a lock on it
    // would stay with the old file. It is held until the returned descriptor closes, so callers
    // keep that in a local variable until they have saved.
    const fs::path path = root / "settings.lock";
    FileDescriptor lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // errno is read when the lambda runs, so it has to be called right after the failing call.
    const auto failure = [&path](const char* what) {
        return fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
    };
    if (!lock.valid()) throw failure("cannot open the settings lock");
    while (::flock(lock.get(), LOCK_EX) != 0) {
        // A signal may interrupt the wait; the lock is then simply asked for again.
        if (errno != EINTR) throw failure("cannot lock the settings");
    }
    return lock;
}

// Removes a folder tree, ignoring errors: used only for folders this library created.
void removeTreeQuietly(const fs::path& path) noexcept {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

// A plain cast would accept any number from a record. The switch lets through 1 to 12 and 19, so
// 13 gives nullopt and loadAsset() rejects the asset.
std::optional<AssetResourceType> assetResourceTypeFromValue(int value) {
    switch (value) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 19:
            return static_cast<AssetResourceType>(value);
        default:
            return std::nullopt;
    }
}

fs::path FolderPhotoLibrary::defaultRoot() { return DirectoryRoots::shared().dataHome() / "Kestrune" / "PhotoLibrary"; }

FolderPhotoLibrary::FolderPhotoLibrary(fs::path root) : root_(std::move(root)) {
    // Creating the subfolder also creates root_ and its missing parents.
    createPrivateDirectories(root_ / "assets");
    createPrivateDirectories(root_ / ".staging");
    // Creations interrupted by a crash leave staging folders; a day later nobody works in them.
    std::error_code error;
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (auto it = fs::directory_iterator(root_ / ".staging", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code timeError;
        // When the time cannot be read, last_write_time returns the smallest time, which looks
        // older than a day. The test of timeError is what keeps such a folder, and it must come
        // after the call that sets it.
        if (it->last_write_time(timeError) < dayAgo && !timeError) removeTreeQuietly(it->path());
    }
}

// A missing file leaves the defaults of Settings, while a broken one denies access. Fields are
// assigned as they are read, so an error in a later field still overrides a status that was
// already taken over. Callers hold settingsMutex_.
FolderPhotoLibrary::Settings FolderPhotoLibrary::loadSettings() const {
    Settings settings;
    std::error_code error;
    if (!fs::exists(root_ / "settings.json", error)) return settings;
    try {
        const auto bytes = readSmallFile(root_ / "settings.json", kMaxRecordBytes);
        const json record = json::parse(bytes.begin(), bytes.end());
        // at() throws when the key is missing, which ends in the catch below; a name that is not
        // known leaves the default in place.
        if (auto status = statusFromName(record.at("authorizationStatus").get<std::string>())) settings.status = *status;
        if (auto answer = statusFromName(record.at("promptAnswer").get<std::string>())) settings.promptAnswer = *answer;
        for (const auto& id : record.at("limitedSelection")) settings.limitedSelection.insert(id.get<std::string>());
    } catch (const std::exception&) {
        // A settings file that cannot be read grants nothing.
        settings.status = PhotoAuthorizationStatus::denied;
    }
    return settings;
}

// Must run under settingsMutex_ and the lock of lockSettings(), as its callers do. Otherwise two
// writers could load the same state and the later save would undo the earlier one.
void FolderPhotoLibrary::saveSettings(const Settings& settings) const {
    json record;
    record["authorizationStatus"] = statusName(settings.status);
    record["promptAnswer"] = statusName(settings.promptAnswer);
    record["limitedSelection"] = settings.limitedSelection;
    writeFileAtomically(root_ / "settings.json", record.dump(2));
}

bool FolderPhotoLibrary::allowsAccess(const Settings& settings) const {
    return settings.status == PhotoAuthorizationStatus::authorized ||
           settings.status == PhotoAuthorizationStatus::limited;
}

PhotoAuthorizationStatus FolderPhotoLibrary::authorizationStatus() const {
    std::lock_guard lock(settingsMutex_);
    return loadSettings().status;
}

// The first request turns notDetermined into the stored promptAnswer and saves it; later ones
// return the saved status. With promptAnswer limited the first call gives limited, and a
// setPromptAnswer(denied) after that does not change the status.
PhotoAuthorizationStatus FolderPhotoLibrary::requestAuthorization() {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings(root_);
    Settings settings = loadSettings();
    if (settings.status == PhotoAuthorizationStatus::notDetermined) {
        settings.status = settings.promptAnswer;
        saveSettings(settings);
    }
    return settings.status;
}

void FolderPhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status) {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings(root_);
    // Loaded after both locks are held, so a change saved by another process while this one waited
    // is kept.
    Settings settings = loadSettings();
    settings.status = status;
    saveSettings(settings);
}

void FolderPhotoLibrary::setPromptAnswer(PhotoAuthorizationStatus status) {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings(root_);
    Settings settings = loadSettings();
    settings.promptAnswer = status;
    saveSettings(settings);
}

void FolderPhotoLibrary::setLimitedSelection(const std::set<std::string>& localIdentifiers) {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings(root_);
    Settings settings = loadSettings();
    // Replaces the whole selection; identifiers that are not in the new set lose their place in
    // it.
    settings.limitedSelection = localIdentifiers;
    saveSettings(settings);
}

std::set<std::string> FolderPhotoLibrary::limitedSelection() const {
    std::lock_guard lock(settingsMutex_);
    return loadSettings().limitedSelection;
}

// Reads one asset's record, and its resource list too when resources is not null. A missing,
// malformed or inconsistent record gives nullopt, so a broken asset drops out of a fetch without
// failing the others. After a failure halfway, resources may already hold some entries and must
// not be used.
std::optional<PhotoAsset> FolderPhotoLibrary::loadAsset(const std::string& localIdentifier,
                                                        std::vector<AssetResource>* resources) const {
    const auto folder = folderName(localIdentifier);
    if (!folder) return std::nullopt;
    const fs::path directory = root_ / "assets" / *folder;
    std::error_code error;
    // symlink_status does not follow links, so a link named asset.json is not accepted as a
    // record.
    if (!fs::is_regular_file(fs::symlink_status(directory / "asset.json", error))) return std::nullopt;
    try {
        const auto bytes = readSmallFile(directory / "asset.json", kMaxRecordBytes);
        const json record = json::parse(bytes.begin(), bytes.end());
        PhotoAsset asset;
        asset.localIdentifier = record.at("localIdentifier").get<std::string>();
        // The record must name the folder it lies in; a folder copied under another UUID is
        // therefore not taken for a second asset.
        if (asset.localIdentifier != localIdentifier) return std::nullopt;
        asset.mediaType = static_cast<PhotoMediaType>(record.at("mediaType").get<int>());
        asset.mediaSubtypes = record.at("mediaSubtypes").get<std::uint32_t>();
        // createAsset() leaves out the date and the location when the request has none, so their
        // absence is normal, unlike that of the keys read with at() alone.
        if (record.contains("creationDate")) asset.creationDate = Date{record.at("creationDate").get<double>()};
        if (record.contains("location")) {
            asset.location = PhotoLocation{record.at("location").at("latitude").get<double>(),
                                           record.at("location").at("longitude").get<double>()};
        }
        if (resources) {
            for (const auto& entry : record.at("resources")) {
                const auto type = typeFromValue(entry.at("type").get<int>());
                const std::string file = entry.at("file").get<std::string>();
                // The name is joined to a path below, so it may not be empty, contain a slash or
                // start with a dot, which also rules out "..". createAsset() writes names such as
                // "0" and "1". One bad entry rejects the whole asset.
                if (!type || file.find('/') != std::string::npos || file.empty() || file[0] == '.') return std::nullopt;
                AssetResource resource;
                resource.assetLocalIdentifier = localIdentifier;
                resource.type = *type;
                resource.originalFilename = entry.at("originalFilename").get<std::string>();
                resource.uniformTypeIdentifier = entry.at("uniformTypeIdentifier").get<std::string>();
                resource.byteCount = entry.at("byteCount").get<std::uint64_t>();
                resource.storedFile = directory / "resources" / file;
                resources->push_back(std::move(resource));
            }
        }
        return asset;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<PhotoAsset> FolderPhotoLibrary::fetchAssets(const std::vector<std::string>& localIdentifiers) const {
    Settings settings;
    {
        // The mutex is held just for loading; the loop works on this copy, so reading many records
        // does not hold up changes to the settings.
        std::lock_guard lock(settingsMutex_);
        settings = loadSettings();
    }
    std::vector<PhotoAsset> assets;
    if (!allowsAccess(settings)) return assets;
    for (const auto& id : localIdentifiers) {
        // Identifiers outside the selection are skipped without an error, as are assets that do
        // not load. The result keeps the order of the request but can be shorter.
        if (settings.status == PhotoAuthorizationStatus::limited && settings.limitedSelection.count(id) == 0) continue;
        if (auto asset = loadAsset(id, nullptr)) assets.push_back(std::move(*asset));
    }
    return assets;
}

std::vector<PhotoAsset> FolderPhotoLibrary::fetchAllAssets() const {
    std::vector<std::string> ids;
    std::error_code error;
    for (auto it = fs::directory_iterator(root_ / "assets", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        // Names are not checked here: an entry that is not an upper-case UUID is dropped later by
        // folderName().
        ids.push_back(it->path().filename().string() + kIdentifierSuffix);
    }
    // Directory order is unspecified. Sorting by identifier first gives the stable sort below a
    // fixed order for assets with equal dates; those without a date are compared as a default
    // Date.
    std::sort(ids.begin(), ids.end());
    auto assets = fetchAssets(ids);
    std::stable_sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        return a.creationDate.value_or(Date{}) < b.creationDate.value_or(Date{});
    });
    return assets;
}

std::vector<AssetResource> FolderPhotoLibrary::resources(const PhotoAsset& asset) const {
    std::vector<AssetResource> found;
    // Returns a fresh empty list, because found may be partly filled when loading fails.
    if (!loadAsset(asset.localIdentifier, &found)) return {};
    return found;
}

void FolderPhotoLibrary::writeResourceData(const AssetResource& resource, const fs::path& destination,
                                           const std::function<void(double)>& progress, std::stop_token stop) const {
    {
        // Access is checked once, before the copy; a change of the settings while it runs does not
        // stop it.
        std::lock_guard lock(settingsMutex_);
        if (!allowsAccess(loadSettings())) {
            throw PhotoLibraryError(PhotoLibraryError::Code::accessDenied,
                                    "The user has not granted access to the photo library.");
        }
    }
    // O_NOFOLLOW refuses a link that stands in place of the stored file.
    const int sourceFd = ::open(resource.storedFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (sourceFd < 0) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                "The resource " + resource.originalFilename + " is not available.");
    }
    FileDescriptor source(sourceFd);
    FileDescriptor target;
    // Creating the target has a try block of its own: when it fails, for example because the name
    // is taken, the file there is not ours and must not be removed by the handlers below.
    try {
        target = createExclusive(destination);
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(error.code() == std::errc::file_exists ? PhotoLibraryError::Code::destinationExists
                                                                       : PhotoLibraryError::Code::writeFailed,
                                "The file " + destination.filename().string() + " could not be created: " +
                                    error.code().message() + ".");
    }
    try {
        // byteCount is the size recorded by createAsset(), so a stored file that has changed
        // length since then fails instead of being handed out.
        copyInChunks(source.get(), resource.storedFile, target.get(), destination, resource.byteCount, progress, stop);
        syncFile(target.get(), destination);
    } catch (const CancellationError&) {
        // The target is closed before its name is removed. The specific handlers come before
        // std::exception, which would otherwise also catch a cancellation and turn it into
        // writeFailed.
        target.reset();
        removeFileQuietly(destination);
        throw;
    } catch (const PhotoLibraryError&) {
        target.reset();
        removeFileQuietly(destination);
        throw;
    } catch (const std::exception& error) {
        target.reset();
        removeFileQuietly(destination);
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                std::string("The resource could not be written: ") + error.what());
    }
}

// Accepts a set with exactly one of photo and video, no duplicates, and companions that fit it.
// Photo with pairedVideo passes; photo with video fails, and so does pairedVideo alone, which has
// no primary.
bool FolderPhotoLibrary::supportsResourceTypes(const std::vector<AssetResourceType>& types) const {
    std::set<AssetResourceType> distinct(types.begin(), types.end());
    // The set drops duplicates, so a smaller size reveals them: photo, photo has 2 entries but 1
    // distinct type.
    if (distinct.size() != types.size() || types.empty()) return false;
    const bool photo = distinct.count(AssetResourceType::photo) != 0;
    const bool video = distinct.count(AssetResourceType::video) != 0;
    if (photo == video) return false;  // exactly one primary resource
    for (auto type : distinct) {
        switch (type) {
            case AssetResourceType::pairedVideo:
            case AssetResourceType::alternatePhoto:
            case AssetResourceType::fullSizePhoto:
            case AssetResourceType::adjustmentBasePhoto:
            case AssetResourceType::fullSizePairedVideo:
            case AssetResourceType::adjustmentBasePairedVideo:
                if (!photo) return false;
                break;
            case AssetResourceType::fullSizeVideo:
            case AssetResourceType::adjustmentBaseVideo:
                if (!video) return false;
                break;
            // Photo and video themselves end here, along with the types that may accompany either.
            default:
                break;
        }
    }
    return true;
}

std::string FolderPhotoLibrary::createAsset(const AssetCreationRequest& request, std::stop_token stop) {
    Settings settings;
    {
        std::lock_guard lock(settingsMutex_);
        settings = loadSettings();
    }
    if (!allowsAccess(settings)) {
        throw PhotoLibraryError(PhotoLibraryError::Code::accessDenied,
                                "The user has not granted access to the photo library.");
    }
    std::vector<AssetResourceType> types;
    for (const auto& resource : request.resources) types.push_back(resource.type);
    // Besides refusing odd combinations, this makes the types distinct, which the copies map below
    // relies on to hold one file per type.
    if (!supportsResourceTypes(types)) {
        throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                "The resources of the creation request do not form one asset.");
    }
    // nlohmann::json writes NaN and infinity as null, which loadAsset() could not read back as a
    // number; the asset would be saved but not found again.
    if (request.location && (!std::isfinite(request.location->latitude) || !std::isfinite(request.location->longitude))) {
        throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest, "The location is not a valid coordinate.");
    }

    const std::string uuid = Uuid::random().toString();
    const std::string localIdentifier = uuid + kIdentifierSuffix;
    // Staging lies under the same root as assets, because a rename cannot move a folder to another
    // file system.
    const fs::path staging = root_ / ".staging" / (uuid + "." + Uuid::random().toString());
    try {
        createPrivateDirectories(staging / "resources");
        json resources = json::array();
        std::map<AssetResourceType, fs::path> copies;
        for (std::size_t index = 0; index < request.resources.size(); ++index) {
            const auto& resource = request.resources[index];
            // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat below
            // then refuses it. Links are followed here, unlike for stored files.
            const int sourceFd = ::open(resource.fileURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (sourceFd < 0) {
                throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                        "The file " + resource.fileURL.filename().string() + " cannot be read.");
            }
            FileDescriptor source(sourceFd);
            struct stat info {};
            if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
                throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                        "The file " + resource.fileURL.filename().string() + " is not a regular file.");
            }
            // Files are stored under their position in the request, so the first is "0". The
            // original filename goes just into the record, where equal names or odd characters do
            // no harm.
            const std::string file = std::to_string(index);
            const fs::path copy = staging / "resources" / file;
            FileDescriptor target = createExclusive(copy);
            // The size seen by fstat is both the total to be met and the recorded byteCount, so a
            // source that changes length during the copy fails the request.
            copyInChunks(source.get(), resource.fileURL, target.get(), copy, static_cast<std::uint64_t>(info.st_size),
                         nullptr, stop);
            syncFile(target.get(), copy);
            copies[resource.type] = copy;
            resources.push_back({{"type", static_cast<int>(resource.type)},
                                 {"originalFilename", resource.originalFilename},
                                 {"uniformTypeIdentifier", resource.uniformTypeIdentifier},
                                 {"byteCount", static_cast<std::uint64_t>(info.st_size)},
                                 {"file", file}});
        }
        if (stop.stop_requested()) throw CancellationError();

        const bool hasPhoto = copies.count(AssetResourceType::photo) != 0;
        std::uint32_t subtypes = 0;
        if (hasPhoto && copies.count(AssetResourceType::pairedVideo) != 0) {
            const auto still = stillIdentifier(copies[AssetResourceType::photo]);
            const auto movie = movieIdentifier(copies[AssetResourceType::pairedVideo]);
            // Both identifiers must be present, non-empty and equal; two files without one do not
            // match. Without a match the pair is still saved, as an image without the livePhoto
            // bit.
            if (still && movie && !still->empty() && *still == *movie) subtypes |= PhotoMediaSubtype::livePhoto;
        }
        json record;
        record["localIdentifier"] = localIdentifier;
        record["mediaType"] = static_cast<int>(hasPhoto ? PhotoMediaType::image : PhotoMediaType::video);
        record["mediaSubtypes"] = subtypes;
        if (request.creationDate) record["creationDate"] = request.creationDate->secondsSince1970;
        if (request.location) {
            record["location"] = {{"latitude", request.location->latitude}, {"longitude", request.location->longitude}};
        }
        record["resources"] = resources;
        // The record is written once the resource files are complete and synced. With the
        // directories synced as well before the rename, a power loss should not leave a name under
        // assets that leads to missing contents.
        writeFileAtomically(staging / "asset.json", record.dump(2));
        syncDirectory(staging / "resources");
        syncDirectory(staging);
        // Last point at which a stop is honoured. After the rename the asset exists, and the call
        // goes on to return its identifier.
        if (stop.stop_requested()) throw CancellationError();

        // The one step that makes the asset exist.
        if (!renameNoReplace(staging, root_ / "assets" / uuid)) {
            throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, "An asset with this identifier exists.");
        }
        // The new name is an entry of this directory, so this sync is what makes the rename last.
        syncDirectory(root_ / "assets");
    } catch (const CancellationError&) {
        // Until the rename everything was written under staging, so removing that folder undoes
        // the attempt. The specific handlers again come first, to let their exceptions through
        // unchanged.
        removeTreeQuietly(staging);
        throw;
    } catch (const PhotoLibraryError&) {
        removeTreeQuietly(staging);
        throw;
    } catch (const std::exception& error) {
        removeTreeQuietly(staging);
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                std::string("The asset could not be saved: ") + error.what());
    }

    // With limited access fetchAssets() would hide the new asset, so its identifier joins the
    // selection.
    if (settings.status == PhotoAuthorizationStatus::limited) {
        std::lock_guard lock(settingsMutex_);
        try {
            const FileDescriptor fileLock = lockSettings(root_);
            // Loaded again because the copying may have taken long; saving the settings from the
            // start of the call would undo changes made since.
            Settings current = loadSettings();
            current.limitedSelection.insert(localIdentifier);
            saveSettings(current);
        } catch (const std::exception&) {
            // The asset exists; it stays outside the selection until the user adds it.
        }
    }
    return localIdentifier;
}

}  // namespace kestrune
