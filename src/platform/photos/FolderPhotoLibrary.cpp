/*
 * Keeps a photo library as ordinary folders under one root: settings.json holds the access status,
 * the prompt answer and the limited selection, and each folder in assets, named by a UUID, holds
 * an asset.json record and its numbered resource files. Fetching, opening and creating check the
 * stored status first, and limited mode also filters fetches by the selection. A creation is
 * validated, copied and recorded in a folder under .staging, synced, and only then renamed into
 * assets, so a half-made asset is not listed. Settings changes hold settingsMutex_ and then the
 * lock file over the whole read, change and save.
 */
#include "platform/photos/FolderPhotoLibrary.hpp"

#include "platform/concurrency/CancellationError.hpp"
#include "platform/crypto/Uuid.hpp"
#include "platform/files/DirectoryRoots.hpp"
#include "platform/files/PendingFile.hpp"
#include "platform/files/SafeFile.hpp"
#include "platform/metadata/ImageProperties.hpp"
#include "platform/metadata/QuickTimeMetadata.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <map>

namespace kestrune {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The reader's limit for settings.json and asset.json; nothing larger is ever written.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;
// Longest original file name or type identifier a creation may carry. Real ones are far
// shorter; the bound keeps every asset record well inside kMaxRecordBytes.
constexpr std::size_t kMaxResourceTextBytes = 4096;
// Joins an asset's folder name to form its local identifier; folderName cuts it off again.
// Changing it would make identifiers already stored in records and in the limited selection
// unreadable.
constexpr const char* kIdentifierSuffix = "/L0/001";
// The name a resource is written under, in place of a destination name too long to give its
// temporary file a name of the same shape.
constexpr const char* kLongNameStandIn = "photo-library-resource";

std::optional<AssetResourceType> typeFromValue(int value) { return assetResourceTypeFromValue(value); }

// These words are what settings.json stores, so renaming one changes the file format: an existing
// file with the old word would no longer be recognised by statusFromName.
const char* statusName(PhotoAuthorizationStatus status) {
    switch (status) {
        case PhotoAuthorizationStatus::notDetermined: return "notDetermined";
        case PhotoAuthorizationStatus::restricted: return "restricted";
        case PhotoAuthorizationStatus::denied: return "denied";
        case PhotoAuthorizationStatus::authorized: return "authorized";
        case PhotoAuthorizationStatus::limited: return "limited";
    }
    // Reached only by a value outside the enumeration, which is then written as the status that
    // grants nothing.
    return "denied";
}

// Compares with what statusName gives instead of keeping a second table of words, so reading and
// writing cannot drift apart. A new status has to join this list as well as the switch above. The
// match is exact, including case.
std::optional<PhotoAuthorizationStatus> statusFromName(const std::string& name) {
    for (auto status : {PhotoAuthorizationStatus::notDetermined, PhotoAuthorizationStatus::restricted,
                        PhotoAuthorizationStatus::denied, PhotoAuthorizationStatus::authorized,
                        PhotoAuthorizationStatus::limited}) {
        if (name == statusName(status)) return status;
    }
    return std::nullopt;
}

// Parses the text and prints it again: only text that comes back unchanged passes. A UUID that
// parses but is spelled differently is refused, so each one has a single accepted folder name.
bool isUpperCaseUuid(std::string_view text) {
    const auto parsed = Uuid::fromString(text);
    return parsed && parsed->toString() == text;
}

// The asset folder named by a local identifier: "<UUID>/L0/001" with an upper-case UUID.
std::optional<std::string> folderName(const std::string& localIdentifier) {
    const std::string suffix = kIdentifierSuffix;
    // 36 characters of UUID and 7 of suffix make 43. The length is tested first because compare
    // throws when its start position lies beyond the end of the string. What gets through is a
    // bare UUID, so no slash or ".." from an identifier can reach a path.
    if (localIdentifier.size() != 36 + suffix.size() || localIdentifier.compare(36, suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string uuid = localIdentifier.substr(0, 36);
    if (!isUpperCaseUuid(uuid)) return std::nullopt;
    return uuid;
}

// Creations are staged in .staging/<asset UUID>.<UUID>; nothing else there is ours to remove.
bool isStagingName(const std::string& name) {
    // 36 + 1 + 36 = 73 characters. Testing the size first keeps the index 36 and the cut at 37
    // inside the string.
    return name.size() == 73 && name[36] == '.' && isUpperCaseUuid(std::string_view(name).substr(0, 36)) &&
           isUpperCaseUuid(std::string_view(name).substr(37));
}

// Content identifiers decide whether a photo and a paired video form a Live Photo.
std::optional<std::string> stillIdentifier(const fs::path& file) {
    const auto properties = ImageProperties::read(file);
    if (!properties || !properties->appleMakerNote) return std::nullopt;
    return properties->appleMakerNote->text(17);
}

// The first item with a non-empty text wins. Metadata that cannot be read counts as no identifier,
// so createAsset still stores the pair, only without the Live Photo mark.
std::optional<std::string> movieIdentifier(const fs::path& file) {
    try {
        for (const auto& item : QuickTimeMetadata::read(file).contentIdentifierItems()) {
            if (item.stringValue && !item.stringValue->empty()) return item.stringValue;
        }
    } catch (const MetadataReadError&) {
    }
    return std::nullopt;
}

// Copies until the source reports its end, with total being the size the caller expects. The stop
// is looked at before every chunk, so a cancellation waits for at most one read and one write. The
// caller owns both descriptors and whatever has been written when this throws.
void copyInChunks(int from, const fs::path& fromPath, int to, const fs::path& toPath, std::uint64_t total,
                  const std::function<void(double)>& progress, const std::stop_token& stop) {
    std::vector<std::uint8_t> buffer(FolderPhotoLibrary::kChunkSize);
    std::uint64_t done = 0;
    while (true) {
        if (stop.stop_requested()) throw CancellationError();
        const std::size_t count = readSome(from, buffer, fromPath);
        if (count == 0) break;
        writeAll(to, std::span(buffer).first(count), toPath);
        done += count;
        // The cap matters when the source has grown: with total 100 and done 120 the plain
        // quotient would be 1.2.
        if (progress && total > 0) progress(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    }
    // Catches a source that shrank or grew after its size was taken. With total 100 and only 60
    // bytes read, progress stops at 0.6 and this throws. A grown source may already have reported
    // 1.0, so full progress alone does not mean success.
    if (done != total) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                "The stored resource changed size while it was read.");
    }
    // With a total of 0 the loop reports nothing, as it would have to divide by zero, so an empty
    // resource gets its one report here.
    if (progress && total == 0) progress(1.0);
}

PhotoLibraryError accessDenied() {
    return PhotoLibraryError(PhotoLibraryError::Code::accessDenied,
                             "The user has not granted access to the photo library.");
}

// Why a folder of the library cannot be used, in words.
std::string unusableFolder(const fs::filesystem_error& error) {
    std::string reason;
    if (error.code() == std::errc::not_a_directory) {
        reason = "is a link or not a folder";
    } else if (error.code() == std::errc::operation_not_permitted) {
        reason = "belongs to another user";
    } else {
        reason = "cannot be used (" + error.code().message() + ")";
    }
    // The folder's name comes from the error itself, so the constructor and createAsset can share
    // this text for the root and for the folders in it.
    return "The photo library cannot be opened: " + error.path1().string() + " " + reason + ".";
}

// Removes staging folders of creations that a crash interrupted. Only names of the staging
// shape are touched, through the folder's own handle, and never through a link.
void sweepStaging(const FolderHandle& staging) noexcept {
    // A day later nobody works in them any more.
    constexpr std::time_t kAbandonedAfter = 24 * 60 * 60;
    // The function is noexcept, so an exception leaving it would end the program. Clearing up is
    // optional work: an error stops this round and the rest waits until a library is next opened
    // on the folder.
    try {
        const std::time_t now = std::time(nullptr);
        for (const auto& name : staging.entryNames()) {
            struct stat info {};
            if (!isStagingName(name) || !staging.entryStatus(name, info)) continue;
            // A folder last modified 90,000 seconds ago is over the 86,400 of a day and goes; one
            // at exactly 86,400 stays. If the clock was set back the difference is negative and
            // nothing is removed, so a creation running in another process keeps its folder.
            if (now - info.st_mtime > kAbandonedAfter) removeTreeAt(staging.fd(), name);
        }
    } catch (...) {
    }
}

}  // namespace

// Lets a number from a record become a type only if it is 1 to 12 or 19; 0, 13 or -1 give nothing,
// and loadAsset then refuses the asset's resources. A new type must be added here too, or
// resources stored with it cannot be read back.
std::optional<AssetResourceType> assetResourceTypeFromValue(int value) {
    switch (value) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 19:
            return static_cast<AssetResourceType>(value);
        default:
            return std::nullopt;
    }
}

fs::path FolderPhotoLibrary::defaultRoot() { return DirectoryRoots::shared().dataFolder() / "PhotoLibrary"; }

// Sets up what the other methods count on: the open handle of the root and the two folders in it.
// A file system error at any step becomes a readFailed error naming the folder, so no library
// object exists without a usable root.
FolderPhotoLibrary::FolderPhotoLibrary(fs::path root) : root_(std::move(root)) {
    try {
        // The folders above the root are the user's to arrange; the root and everything in it
        // must be real folders of this user's, or a planted link could send reads and removals
        // anywhere.
        if (root_.has_parent_path()) createPrivateDirectories(root_.parent_path());
        rootFolder_ = FolderHandle::openOwnedPrivate(root_);
        // Record writes killed while their temporary file had a name left it in the root.
        sweepStaleTemporaries(
            rootFolder_.fd(), [](std::string_view target) { return target == "settings.json"; }, kStaleTemporaryAge);
        // The returned handle is not kept; the call is made so that an unusable assets folder
        // fails the opening here and not the first creation.
        rootFolder_.ownedPrivateChild("assets");
        sweepStaging(rootFolder_.ownedPrivateChild(".staging"));
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed, unusableFolder(error));
    }
}

FileDescriptor FolderPhotoLibrary::lockSettings() const {
    // Held exclusively while settings.json is read, changed and written back, so that library
    // objects of other threads or processes on the same folder lose no change. Plain reads need
    // no lock: the file is only ever replaced whole.
    try {
        // The lock belongs to the returned descriptor, so callers hold it in a named local until
        // their save is done; a discarded result would release it at once. Callers take
        // settingsMutex_ before this lock, and new code must keep that order to avoid a deadlock.
        return rootFolder_.lockFile("settings.lock");
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                "The photo library settings cannot be locked: " + error.code().message() + ".");
    }
}

// Tells a missing file, which is normal, from one that is unreadable or damaged, which throws.
// Methods that write settings back rely on that difference.
FolderPhotoLibrary::Settings FolderPhotoLibrary::readSettings() const {
    Settings settings;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = rootFolder_.readSmallFile("settings.json", kMaxRecordBytes);
    } catch (const fs::filesystem_error& error) {
        // No file yet means no setting was ever saved, so the defaults of Settings stand. Other
        // errors must not be treated this way, or the next change would save defaults over the
        // user's stored choices.
        if (error.code() == std::errc::no_such_file_or_directory) return settings;
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                "The photo library settings cannot be read: " + error.code().message() + ".");
    }
    try {
        const json record = json::parse(bytes.begin(), bytes.end());
        // A status word that is not known leaves the default in place. A missing key, or a value
        // that is not text, throws inside the JSON library and is reported below as damage.
        if (auto status = statusFromName(record.at("authorizationStatus").get<std::string>())) settings.status = *status;
        if (auto answer = statusFromName(record.at("promptAnswer").get<std::string>())) settings.promptAnswer = *answer;
        for (const auto& id : record.at("limitedSelection")) settings.limitedSelection.insert(id.get<std::string>());
    } catch (const json::exception&) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed, "The photo library settings are damaged.");
    }
    return settings;
}

// For callers that only want to know the current state. It must not start a change that is saved,
// because the denied status made up here would then be stored as if somebody had chosen it.
FolderPhotoLibrary::Settings FolderPhotoLibrary::loadSettings() const {
    try {
        return readSettings();
    } catch (const PhotoLibraryError&) {
        // A settings file that cannot be read grants nothing.
        Settings settings;
        settings.status = PhotoAuthorizationStatus::denied;
        return settings;
    }
}

// Writes the whole record, not a single field, so callers must hold both locks since reading the
// settings; otherwise a change made in between would be overwritten.
void FolderPhotoLibrary::saveSettings(const Settings& settings) const {
    json record;
    record["authorizationStatus"] = statusName(settings.status);
    record["promptAnswer"] = statusName(settings.promptAnswer);
    record["limitedSelection"] = settings.limitedSelection;
    const std::string text = record.dump(2);
    // Refuses a text that readSettings would later reject for its size, which would lock the user
    // out. An identifier of 43 characters takes 51 bytes in the indented list, with its quotes,
    // indent, comma and line break, so the limit is met at roughly 20,500 entries.
    if (text.size() > kMaxRecordBytes) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                "The photo library settings would be too large to read back; the limited "
                                "selection holds too many items.");
    }
    try {
        writeFileAtomically(root_ / "settings.json", text);
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                "The photo library settings could not be saved: " + error.code().message() + ".");
    }
}

// The one path for the three setters. The change runs while both locks are held, so it should be
// brief and touch only the Settings it is given. If it throws, nothing is saved.
void FolderPhotoLibrary::changeSettings(const std::function<void(Settings&)>& change) {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings();
    // A file that cannot be read is never replaced by defaults: the change fails instead.
    Settings settings = readSettings();
    change(settings);
    saveSettings(settings);
}

// A status still undetermined counts as no access until requestAuthorization settles it. Limited
// passes here, and fetchAssets then applies the selection itself.
bool FolderPhotoLibrary::allowsAccess(const Settings& settings) const {
    return settings.status == PhotoAuthorizationStatus::authorized ||
           settings.status == PhotoAuthorizationStatus::limited;
}

PhotoAuthorizationStatus FolderPhotoLibrary::authorizationStatus() const {
    std::lock_guard lock(settingsMutex_);
    return loadSettings().status;
}

// Stands in for a system prompt: while the status is undetermined, the stored promptAnswer becomes
// the status and is saved. With promptAnswer limited, the first call stores and returns limited;
// after that a new promptAnswer has no effect until the status is set back to notDetermined.
PhotoAuthorizationStatus FolderPhotoLibrary::requestAuthorization() {
    std::lock_guard lock(settingsMutex_);
    std::optional<Settings> stored;
    try {
        const FileDescriptor fileLock = lockSettings();
        stored = readSettings();
        if (stored->status != PhotoAuthorizationStatus::notDetermined) return stored->status;
        // Changes a copy, so that stored still holds the undetermined status for the handler below
        // if the save fails.
        Settings answered = *stored;
        answered.status = stored->promptAnswer;
        saveSettings(answered);
        return answered.status;
    } catch (const PhotoLibraryError&) {
        // Asking never fails: an answer that could not be kept leaves the question open, and
        // settings that cannot be read grant nothing.
        return stored ? stored->status : loadSettings().status;
    }
}

void FolderPhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status) {
    changeSettings([status](Settings& settings) { settings.status = status; });
}

void FolderPhotoLibrary::setPromptAnswer(PhotoAuthorizationStatus status) {
    changeSettings([status](Settings& settings) { settings.promptAnswer = status; });
}

// Replaces the whole selection and does not add to it. Identifiers are not checked against the
// assets; one that names no asset simply never matches anything.
void FolderPhotoLibrary::setLimitedSelection(const std::set<std::string>& localIdentifiers) {
    changeSettings([&localIdentifiers](Settings& settings) { settings.limitedSelection = localIdentifiers; });
}

std::set<std::string> FolderPhotoLibrary::limitedSelection() const {
    std::lock_guard lock(settingsMutex_);
    return loadSettings().limitedSelection;
}

// Reads one asset's record, and its resource list too if the caller passes a vector. It does not
// look at the access status; fetchAssets does so before calling.
std::optional<PhotoAsset> FolderPhotoLibrary::loadAsset(const std::string& localIdentifier,
                                                        std::vector<AssetResource>* resources) const {
    const auto folder = folderName(localIdentifier);
    if (!folder) return std::nullopt;
    const fs::path relative = fs::path("assets") / *folder;
    try {
        const auto bytes = rootFolder_.readSmallFile(relative / "asset.json", kMaxRecordBytes);
        const json record = json::parse(bytes.begin(), bytes.end());
        PhotoAsset asset;
        asset.localIdentifier = record.at("localIdentifier").get<std::string>();
        // The record must name the identifier that was asked for, so an asset folder copied under
        // another UUID does not show up as a second asset.
        if (asset.localIdentifier != localIdentifier) return std::nullopt;
        asset.mediaType = static_cast<PhotoMediaType>(record.at("mediaType").get<int>());
        asset.mediaSubtypes = record.at("mediaSubtypes").get<std::uint32_t>();
        if (record.contains("creationDate")) {
            // A record's number may be any double; one that no time can hold is no date, and the
            // asset stays usable without it.
            const Date date{record.at("creationDate").get<double>()};
            if (wholeSecondsSince1970(date)) asset.creationDate = date;
        }
        if (record.contains("location")) {
            asset.location = PhotoLocation{record.at("location").at("latitude").get<double>(),
                                           record.at("location").at("longitude").get<double>()};
        }
        // Plain fetches pass null and skip this part, so a bad resource entry does not hide the
        // asset from them.
        if (resources) {
            for (const auto& entry : record.at("resources")) {
                const auto type = typeFromValue(entry.at("type").get<int>());
                const std::string file = entry.at("file").get<std::string>();
                // The name must be a single plain entry of the resources folder: "../asset.json"
                // fails on the slash and ".." on its leading dot, while the "0" and "1" that
                // createAsset writes pass. One bad entry refuses the whole list. Entries before it
                // are already in the caller's vector by then, so the caller must discard the
                // vector when this returns nothing.
                if (!type || file.find('/') != std::string::npos || file.empty() || file[0] == '.') return std::nullopt;
                AssetResource resource;
                resource.assetLocalIdentifier = localIdentifier;
                resource.type = *type;
                resource.originalFilename = entry.at("originalFilename").get<std::string>();
                resource.uniformTypeIdentifier = entry.at("uniformTypeIdentifier").get<std::string>();
                resource.byteCount = entry.at("byteCount").get<std::uint64_t>();
                resource.storedFile = root_ / relative / "resources" / file;
                resources->push_back(std::move(resource));
            }
        }
        return asset;
    } catch (const std::exception&) {
        // A missing file, broken JSON and a wrong value type all mean no asset here, so one bad
        // folder cannot stop a listing of the others.
        return std::nullopt;
    }
}

// Results follow the order of the identifiers given. Unknown, unreadable and unselected ones are
// left out without an error, so the result can be shorter than the request, and an identifier
// given twice yields its asset twice.
std::vector<PhotoAsset> FolderPhotoLibrary::fetchAssets(const std::vector<std::string>& localIdentifiers) const {
    Settings settings;
    {
        std::lock_guard lock(settingsMutex_);
        // Works on a copy of the settings so that the mutex is not held during the disk reads
        // below. A status changed meanwhile counts from the next call.
        settings = loadSettings();
    }
    std::vector<PhotoAsset> assets;
    if (!allowsAccess(settings)) return assets;
    for (const auto& id : localIdentifiers) {
        if (settings.status == PhotoAuthorizationStatus::limited && settings.limitedSelection.count(id) == 0) continue;
        if (auto asset = loadAsset(id, nullptr)) assets.push_back(std::move(*asset));
    }
    return assets;
}

std::vector<PhotoAsset> FolderPhotoLibrary::fetchAllAssets() const {
    std::vector<std::string> ids;
    try {
        // Stray entries need no filter here: a folder "notes" becomes "notes/L0/001", which
        // folderName refuses when the asset is loaded.
        for (const auto& name : rootFolder_.folder("assets").entryNames()) ids.push_back(name + kIdentifierSuffix);
    } catch (const fs::filesystem_error&) {
        return {};
    }
    // Folder entries come in no fixed order. Sorting by identifier first, and then stably by date,
    // gives assets with equal dates the same order in every listing. Assets without a date sort by
    // a default Date.
    std::sort(ids.begin(), ids.end());
    auto assets = fetchAssets(ids);
    std::stable_sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        return a.creationDate.value_or(Date{}) < b.creationDate.value_or(Date{});
    });
    return assets;
}

std::vector<AssetResource> FolderPhotoLibrary::resources(const PhotoAsset& asset) const {
    std::vector<AssetResource> found;
    // A failed load may have left some entries in the vector, so an empty list is returned instead
    // of a partial one.
    if (!loadAsset(asset.localIdentifier, &found)) return {};
    return found;
}

// Turns a resource description into an open file for both readers below. The description comes
// from the caller, so its path is checked against the library's own layout and not simply opened.
FileDescriptor FolderPhotoLibrary::openStoredResource(const AssetResource& resource) const {
    {
        std::lock_guard lock(settingsMutex_);
        // Checked at every opening, so a resource description fetched earlier stops working once
        // access is withdrawn.
        if (!allowsAccess(loadSettings())) throw accessDenied();
    }
    const PhotoLibraryError unavailable(PhotoLibraryError::Code::readFailed,
                                        "The resource " + resource.originalFilename + " is not available.");
    // Only a file of the asset's own resources folder is read, and it is reached from the root
    // without following any link on the way.
    const auto folder = folderName(resource.assetLocalIdentifier);
    if (!folder) throw unavailable;
    const fs::path relative = fs::path("assets") / *folder / "resources" / resource.storedFile.filename();
    // Rebuilds the path from the identifier and the last name, and demands that the given path is
    // the same. A storedFile ending in "resources/../asset.json" is rebuilt as
    // "resources/asset.json" but normalises to "asset.json" in the asset folder, so it is refused.
    // The comparison is on text alone; links are dealt with by the opening below.
    if (resource.storedFile.lexically_normal() != (root_ / relative).lexically_normal()) throw unavailable;
    try {
        return rootFolder_.openRegularFile(relative);
    } catch (const fs::filesystem_error&) {
        throw unavailable;
    }
}

// Holds the whole resource in memory, so maxBytes limits what a caller is prepared to take; a
// larger file fails with its own message. writeResourceData copies in chunks and needs no such
// limit.
std::vector<std::uint8_t> FolderPhotoLibrary::readResourceData(const AssetResource& resource,
                                                              std::uint64_t maxBytes) const {
    const FileDescriptor source = openStoredResource(resource);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readWholeSmallFile(source, resource.storedFile, maxBytes);
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                error.code() == std::errc::file_too_large
                                    ? "The resource " + resource.originalFilename + " is too large to read whole."
                                    : "The resource " + resource.originalFilename + " could not be read: " +
                                          error.code().message() + ".");
    }
    // The count comes from the record made at creation, so a stored file that has since lost or
    // gained bytes is refused and not handed out as if whole.
    if (bytes.size() != resource.byteCount) {
        throw PhotoLibraryError(PhotoLibraryError::Code::readFailed,
                                "The stored resource changed size while it was read.");
    }
    return bytes;
}

// Opens the source first, so a refused access or a missing resource fails before anything is done
// in the destination's folder. After that the order is fixed: copy, sync, publish.
void FolderPhotoLibrary::writeResourceData(const AssetResource& resource, const fs::path& destination,
                                           const std::function<void(double)>& progress, std::stop_token stop) const {
    const FileDescriptor source = openStoredResource(resource);

    // Shared by the early check, the creation and the publishing, so callers get destinationExists
    // whether the file was there from the start or appeared during the copy.
    const auto cannotCreate = [&destination](const std::error_code& code) {
        return PhotoLibraryError(code == std::errc::file_exists ? PhotoLibraryError::Code::destinationExists
                                                                : PhotoLibraryError::Code::writeFailed,
                                 "The file " + destination.filename().string() + " could not be created: " +
                                     code.message() + ".");
    };
    std::error_code statusError;
    // Looks at the entry itself and not through a link, so even a link that points nowhere counts
    // as existing. This only spares a useless copy; the publishing step below is what guarantees
    // that nothing is replaced.
    if (fs::symlink_status(destination, statusError).type() != fs::file_type::not_found) {
        // If the status itself could not be read, that error is reported; an entry that was found
        // sets no error, so file_exists is supplied.
        throw cannotCreate(statusError ? statusError : std::make_error_code(std::errc::file_exists));
    }
    // The bytes go to a file that takes the destination's name only when complete, and never
    // replaces one. Where the file system allows it that file has no name until then, so a write
    // killed halfway leaves nothing; elsewhere it has a hidden temporary name beside the
    // destination, and writes into that folder sweep the day-old ones that kills left.
    const std::string name = destination.filename().string();
    sweepStaleTemporaries(
        destination.parent_path(),
        [&name](std::string_view target) { return target == name || target == kLongNameStandIn; },
        kStaleTemporaryAge);
    constexpr std::size_t kTemporaryNameOverhead = 1 + 1 + 36 + 4;  // ".", ".", UUID, ".tmp"
    constexpr std::size_t kLongestName = 255;
    const fs::path temporary = name.size() + kTemporaryNameOverhead <= kLongestName
                                   ? temporarySibling(destination)
                                   : temporarySibling(destination.parent_path() / kLongNameStandIn);
    PendingFile target;
    try {
        target = PendingFile::create(temporary);
    } catch (const fs::filesystem_error& error) {
        throw cannotCreate(error.code());
    }
    // An unpublished file goes with `target` whenever this fails.
    try {
        copyInChunks(source.get(), resource.storedFile, target.fd(), temporary, resource.byteCount, progress, stop);
        // Must come before publishing, or a power loss could leave the final name on a file whose
        // bytes never reached the disk.
        syncFile(target.fd(), temporary);
        if (!target.publishNoReplace(destination)) throw cannotCreate(std::make_error_code(std::errc::file_exists));
    } catch (const CancellationError&) {
        // Cancellations and errors that already carry a code go on unchanged; the last handler is
        // for the rest, which it reports as writeFailed.
        throw;
    } catch (const PhotoLibraryError&) {
        throw;
    } catch (const std::exception& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                std::string("The resource could not be written: ") + error.what());
    }
    target = PendingFile();
    try {
        syncDirectory(destination.parent_path());
    } catch (const fs::filesystem_error&) {
        // The file is complete under its name; only its folder's durability is in doubt.
    }
}

// Decides whether a set of types forms one asset: one photo or one video, plus extras that fit it.
// Photo with pairedVideo passes; video with pairedVideo, or pairedVideo alone, does not.
bool FolderPhotoLibrary::supportsResourceTypes(const std::vector<AssetResourceType>& types) const {
    std::set<AssetResourceType> distinct(types.begin(), types.end());
    // The set drops repeats, so two photos give 1 against 2 and are refused. createAsset depends
    // on this when it files its copies by type.
    if (distinct.size() != types.size() || types.empty()) return false;
    const bool photo = distinct.count(AssetResourceType::photo) != 0;
    const bool video = distinct.count(AssetResourceType::video) != 0;
    // Equal flags mean either both primaries or neither.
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
            default:
                // The primaries themselves and the types not named above go with a photo or a
                // video alike.
                break;
        }
    }
    return true;
}

// Makes a fully staged asset part of the library. Both locks are held throughout, so no other
// library object can change the status or the selection between the check and the rename. If this
// throws, the staging folder is still the caller's to remove.
void FolderPhotoLibrary::commitCreation(const std::string& localIdentifier, const FolderHandle& stagingRoot,
                                        const std::string& stagingName, const FolderHandle& assets,
                                        const std::string& assetName) {
    std::lock_guard lock(settingsMutex_);
    const FileDescriptor fileLock = lockSettings();
    Settings settings = readSettings();
    // Checked a second time because copying may have taken long and access may have been withdrawn
    // since createAsset began. The settings are read strictly here, as they may be saved again
    // below.
    if (!allowsAccess(settings)) throw accessDenied();
    // In limited mode the asset joins the selection before it exists, so that no crash or full
    // disk can leave it in the library but out of the user's sight for good.
    const bool limited = settings.status == PhotoAuthorizationStatus::limited;
    if (limited) {
        settings.limitedSelection.insert(localIdentifier);
        saveSettings(settings);
    }
    // Takes the identifier back out when the rename did not happen, while the locks are still
    // held. Its own failure is swallowed so that the caller sees the reason the creation failed.
    const auto forget = [&] {
        if (!limited) return;
        try {
            settings.limitedSelection.erase(localIdentifier);
            saveSettings(settings);
        } catch (const std::exception&) {
            // An identifier without an asset is only a dead entry of the selection.
        }
    };
    bool renamed = false;
    try {
        // The one step that makes the asset exist.
        renamed = renameNoReplaceAt(stagingRoot.fd(), stagingName, assets.fd(), assetName, assets.path() / assetName);
    } catch (...) {
        forget();
        throw;
    }
    // A false result means the name was already taken; other failures arrive as exceptions above.
    if (!renamed) {
        forget();
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, "An asset with this identifier exists.");
    }
}

// Returns the identifier only once the asset is in place; a failure or cancellation before that
// removes the staged copy and leaves no asset behind. The request is checked in full before the
// first byte is copied.
std::string FolderPhotoLibrary::createAsset(const AssetCreationRequest& request, std::stop_token stop) {
    {
        std::lock_guard lock(settingsMutex_);
        if (!allowsAccess(loadSettings())) throw accessDenied();
    }
    std::vector<AssetResourceType> types;
    for (const auto& resource : request.resources) types.push_back(resource.type);
    if (!supportsResourceTypes(types)) {
        throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                "The resources of the creation request do not form one asset.");
    }
    // The JSON library writes NaN and infinity as null, which loadAsset could not read as a
    // number, so the whole asset would vanish from fetches.
    if (request.location && (!std::isfinite(request.location->latitude) || !std::isfinite(request.location->longitude))) {
        throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest, "The location is not a valid coordinate.");
    }
    // A record the library could not read back would hide the asset for good, and a date it reads
    // as none would be lost.
    if (request.creationDate && !wholeSecondsSince1970(*request.creationDate)) {
        throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest, "The creation date is not a valid date.");
    }
    for (const auto& resource : request.resources) {
        if (resource.originalFilename.size() > kMaxResourceTextBytes ||
            resource.uniformTypeIdentifier.size() > kMaxResourceTextBytes) {
            throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                    "The original file name or type identifier of a resource is too long.");
        }
    }

    const std::string uuid = Uuid::random().toString();
    const std::string localIdentifier = uuid + kIdentifierSuffix;
    // The asset's UUID, a dot and a second UUID give the 73 characters that isStagingName looks
    // for. A name of another shape would never be swept after a crash.
    const std::string stagingName = uuid + "." + Uuid::random().toString();
    FolderHandle stagingRoot;
    FolderHandle assets;
    try {
        stagingRoot = rootFolder_.folder(".staging");
        assets = rootFolder_.folder("assets");
    } catch (const fs::filesystem_error& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, unusableFolder(error));
    }
    bool staged = false;
    const auto removeStaging = [&] {
        // The flag is set only once the folder has been made, so a failed createFolder cannot lead
        // to removing something this call does not own.
        if (staged) removeTreeAt(stagingRoot.fd(), stagingName);
    };
    try {
        const FolderHandle staging = stagingRoot.createFolder(stagingName);
        staged = true;
        const FolderHandle resourcesFolder = staging.createFolder("resources");
        json resources = json::array();
        std::map<AssetResourceType, fs::path> copies;
        for (std::size_t index = 0; index < request.resources.size(); ++index) {
            const auto& resource = request.resources[index];
            // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check
            // below then refuses the pipe. It makes no difference to reading regular files.
            const int sourceFd = ::open(resource.fileURL.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (sourceFd < 0) {
                throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                        "The file " + resource.fileURL.filename().string() + " cannot be read.");
            }
            FileDescriptor source;
            try {
                source = requireRegularFile(FileDescriptor(sourceFd), resource.fileURL);
            } catch (const fs::filesystem_error&) {
                throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                        "The file " + resource.fileURL.filename().string() + " is not a regular file.");
            }
            struct stat info {};
            // The size is asked of the open descriptor, so it belongs to the very file being
            // copied even if the path is replaced meanwhile. copyInChunks fails unless exactly
            // this many bytes arrive, which makes it fit to record as byteCount.
            if (::fstat(source.get(), &info) != 0) {
                throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                        "The file " + resource.fileURL.filename().string() + " cannot be read.");
            }
            // Files are stored as "0", "1" and so on, and the original name lives only in the
            // record. Long names, slashes or two equal names in a request therefore cause no
            // trouble on disk.
            const std::string file = std::to_string(index);
            const fs::path copy = resourcesFolder.path() / file;
            FileDescriptor target = resourcesFolder.createFile(file);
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

        // The metadata readers take paths: these copies lie in a folder this call just made in
        // the library's own 0700 staging folder, so their paths name what was written.
        const bool hasPhoto = copies.count(AssetResourceType::photo) != 0;
        std::uint32_t subtypes = 0;
        if (hasPhoto && copies.count(AssetResourceType::pairedVideo) != 0) {
            const auto still = stillIdentifier(copies[AssetResourceType::photo]);
            const auto movie = movieIdentifier(copies[AssetResourceType::pairedVideo]);
            // Both identifiers must be present, equal and not empty. Otherwise the video is still
            // stored as a resource, but the asset is not marked as a Live Photo.
            if (still && movie && !still->empty() && *still == *movie) subtypes |= PhotoMediaSubtype::livePhoto;
        }
        json record;
        record["localIdentifier"] = localIdentifier;
        record["mediaType"] = static_cast<int>(hasPhoto ? PhotoMediaType::image : PhotoMediaType::video);
        record["mediaSubtypes"] = subtypes;
        // The date and the location are written only when given, as loadAsset takes a missing key
        // to mean that there is none.
        if (request.creationDate) record["creationDate"] = request.creationDate->secondsSince1970;
        if (request.location) {
            record["location"] = {{"latitude", request.location->latitude}, {"longitude", request.location->longitude}};
        }
        record["resources"] = resources;
        // The JSON library throws if a file name or type identifier is not valid UTF-8; the last
        // handler then removes the staging folder and reports writeFailed.
        const std::string text = record.dump(2);
        if (text.size() > kMaxRecordBytes) {
            throw PhotoLibraryError(PhotoLibraryError::Code::invalidRequest,
                                    "The asset's record would be too large to read back.");
        }
        // The whole folder appears at once when it is renamed, so the record needs no rename.
        FileDescriptor out = staging.createFile("asset.json");
        writeAll(out.get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                 staging.path() / "asset.json");
        syncFile(out.get(), staging.path() / "asset.json");
        out.reset();
        // Syncs run from the inside out: each file, the resources folder, then the asset folder,
        // all before the rename. An asset that has its final name after a crash thus has its
        // contents on disk too.
        resourcesFolder.sync();
        staging.sync();
        // The last point where a stop is honoured; one requested later is ignored and the asset is
        // kept.
        if (stop.stop_requested()) throw CancellationError();

        commitCreation(localIdentifier, stagingRoot, stagingName, assets, uuid);
        // After the rename the staging name is gone, so there is nothing left to remove.
        staged = false;
    } catch (const CancellationError&) {
        removeStaging();
        throw;
    } catch (const PhotoLibraryError&) {
        removeStaging();
        throw;
    } catch (const std::exception& error) {
        removeStaging();
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                std::string("The asset could not be saved: ") + error.what());
    }
    try {
        // Makes the new name itself durable. A failure is not reported, since a caller told that
        // the creation failed might repeat it and end up with two assets.
        assets.sync();
    } catch (const fs::filesystem_error&) {
        // The asset exists and is complete; only the durability of its name is in doubt.
    }
    return localIdentifier;
}

}  // namespace kestrune
