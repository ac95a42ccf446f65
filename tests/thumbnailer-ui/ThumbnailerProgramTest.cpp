// kestrune-thumbnailer run as a file manager runs it: the command from the packaged entry with
// %s %i %o filled in, an input named without ".vessa", and an environment with no display, bus or
// home folder.
#include "archive/VessaWriter.hpp"
#include "platform/ui/StillImageDecoder.hpp"
#include "support/FifoHangGuard.hpp"
#include "support/HandMadeVessaArchive.hpp"
#include "support/TemporaryDirectory.hpp"
#include "support/ui/PictureBombs.hpp"
#include "support/ui/PictureFixtures.hpp"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

using namespace kestrune;
using namespace kestrune::testing;
namespace fs = std::filesystem;

namespace {

// The defaults are values that no successful run gives, so a program that could not be started, or
// a figure that could not be read, fails the tests' checks instead of passing them.
struct Finished {
    int exitCode = -1;
    std::string errors;
    // Bytes the program read through read(2) and its kin, from /proc/<pid>/io.
    std::int64_t bytesRead = -1;
    // The soft limits on CPU seconds and address space (bytes) it ran under ("unlimited" or a
    // number), from /proc/<pid>/limits.
    std::string cpuLimit;
    std::string addressSpaceLimit;
    // The most memory it held resident, when run through kestrune_peak_memory.
    std::int64_t peakBytes = -1;
};

// Far below what any bomb costs when decoded as it asks, and what a file manager running several
// thumbnailers at once can afford for each.
constexpr std::int64_t kMostPeakBytes = std::int64_t{64} << 20;
// A HEIC without an embedded thumbnail is decoded whole: libheif 1.15 has no smaller scale to
// decode at. AddressSanitizer holds freed memory in quarantine, so there it counts several times.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::int64_t kMostWholeHeicPeakBytes = std::int64_t{640} << 20;
#else
// 24 million pixels at four bytes each are about 92 MiB, so this leaves room for roughly two such
// copies.
constexpr std::int64_t kMostWholeHeicPeakBytes = std::int64_t{192} << 20;
#endif

// The entry's Exec line, split at spaces, with the build's program and the codes filled in.
std::vector<std::string> entryCommand(int size, const fs::path& input, const fs::path& output) {
    std::ifstream entry(KESTRUNE_PACKAGING_DIR "/kestrune-vessa.thumbnailer");
    std::string line;
    std::vector<std::string> command;
    while (std::getline(entry, line)) {
        // rfind from position 0 is a prefix test, so other keys of the entry are passed over.
        if (line.rfind("Exec=", 0) != 0) continue;
        std::istringstream words(line.substr(5));
        std::string word;
        while (words >> word) {
            // posix_spawn does not search PATH, so the bare name is replaced by the built program.
            // Only the first word is treated this way; an entry naming another program would keep
            // its name and fail to start.
            if (command.empty() && word == "kestrune-thumbnailer") word = KESTRUNE_THUMBNAILER;
            // The codes are filled in after the split and only where they are whole words, so a
            // path with spaces stays one argument.
            if (word == "%s") word = std::to_string(size);
            if (word == "%i") word = input.string();
            if (word == "%o") word = output.string();
            command.push_back(word);
        }
    }
    EXPECT_FALSE(command.empty()) << "no Exec line";
    return command;
}

// Runs `command` with only PATH (and the sanitizers' settings) in its environment. The child is
// kept as a zombie until its read count is taken.
Finished runBare(const std::vector<std::string>& command) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        // The "=" is part of the prefix, so a variable whose name merely begins the same way is
        // not passed on.
        for (const char* kept : {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="}) {
            if (text.rfind(kept, 0) == 0) environment.push_back(text);
        }
    }
    std::vector<char*> argv;
    // posix_spawn takes pointers to non-const characters though it does not change them. They
    // point into `command`, which outlives the call.
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // Pointers are taken only after the last push_back, since growth would move the strings.
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    // Both ends close on exec, while the copy that adddup2 makes on standard error stays open in
    // the child. This process must close its own write end after the spawn, or the read loop would
    // never see the end of the stream.
    EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    Finished finished;
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        ADD_FAILURE() << "cannot start " << argv[0];
        return finished;
    }
    // The pipe is drained before waiting for the exit: a child that filled it while nobody read
    // would block, and the wait with it.
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) finished.errors.append(buffer, std::size_t(count));
    ::close(pipeEnds[0]);
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::int64_t value = 0;
    // rchar counts the bytes that read calls returned, even when they came from the page cache, so
    // a file already in memory still counts.
    while (io >> key >> value) {
        if (key == "rchar:") finished.bytesRead = value;
    }
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        // "Max cpu time" is 12 characters long and "Max address space" 17; the first word after
        // the name is the soft limit. A line "Max cpu time 30 30 seconds" gives "30".
        if (line.rfind("Max cpu time", 0) == 0) std::istringstream(line.substr(12)) >> finished.cpuLimit;
        if (line.rfind("Max address space", 0) == 0) std::istringstream(line.substr(17)) >> finished.addressSpaceLimit;
    }
    // This second wait reaps the child, after which its /proc folder is gone, so both files have
    // to be read before it. Death by a signal leaves exitCode at -1.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    return finished;
}

Finished thumbnail(int size, const fs::path& input, const fs::path& output) {
    return runBare(entryCommand(size, input, output));
}

// The same, with its peak memory.
Finished measuredThumbnail(int size, const fs::path& input, const fs::path& output) {
    // The report lies beside the output, in a folder that some tests expect to be empty
    // afterwards, so it is removed before returning.
    const fs::path report = output.string() + ".peak";
    std::vector<std::string> command = {KESTRUNE_PEAK_MEMORY, report.string()};
    for (const auto& word : entryCommand(size, input, output)) command.push_back(word);
    Finished finished = runBare(command);
    // A missing or empty report leaves peakBytes at -1, which the callers' check for more than 0
    // catches.
    std::ifstream(report) >> finished.peakBytes;
    fs::remove(report);
    return finished;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Samples a grid of about 16 by 16 points: at 256 × 192 the steps are 16 across and 12 down, 256
// samples in all. A blank or few-coloured image stays at or under 16 colours, and a null image has
// none.
bool looksLikeAPicture(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += std::max(1, image.height() / 16)) {
        for (int x = 0; x < image.width(); x += std::max(1, image.width() / 16)) colours.insert(image.pixel(x, y));
    }
    return colours.size() > 16;
}

}  // namespace

TEST(ThumbnailerProgram, TurnsThePhotoAsItsFileSaysAndNeverEnlargesIt) {
    TemporaryDirectory dir;
    // Stored 900 × 600, shown upright as 600 × 900.
    const Bytes jpeg = jpegPicture(quarteredPicture(QSize(900, 600)), 6);
    HandMadeVessaArchive::livePhoto(jpeg, 4096).write(dir / "holiday");
    const std::array<Quarter, 4> turned = {Quarter::blue, Quarter::red, Quarter::yellow, Quarter::green};
    // The sizes run past the photo's longer side of 900, so the last one would show an
    // enlargement.
    for (const int size : {128, 256, 512, 1024}) {
        SCOPED_TRACE(size);
        const fs::path output = dir / ("thumb-" + std::to_string(size) + ".png");
        const Finished run = thumbnail(size, dir / "holiday", output);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // Success must be silent: a stray warning on standard error fails the test too.
        EXPECT_EQ(run.errors, "");
        // A hostile photo cannot keep it busy for long, nor take the machine's memory (except
        // under AddressSanitizer, whose own records need terabytes of address space).
        EXPECT_EQ(run.cpuLimit, "30");
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(run.addressSpaceLimit, "unlimited");
#else
        // One GiB, 1073741824 bytes, compared as text because the limits file may also say
        // "unlimited".
        EXPECT_EQ(run.addressSpaceLimit, std::to_string(1 << 30));
#endif
        const QImage image(QString::fromStdString(output.string()), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), StillImageDecoder::fittedSize(QSize(600, 900), QSize(size, size)));
        // At 256 the longer side may reach 256, but at 1024 it stops at the photo's own 900.
        EXPECT_LE(std::max(image.width(), image.height()), std::min(size, 900));
        EXPECT_EQ(quartersOf(image), turned);
        // Exactly 0600: the thumbnail shows a private photo, so group and others get no access.
        EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Checked against plain numbers, so that at this size the result does not rest on fittedSize
    // alone.
    EXPECT_EQ(QImage(QString::fromStdString((dir / "thumb-1024.png").string())).size(), QSize(600, 900));
}

TEST(ThumbnailerProgram, DrawsRealLivePhotosArchivedByTheWriter) {
    const auto folder = sharedFixtures("livephoto-real");
    if (!folder) GTEST_SKIP() << "the shared sample folder is absent";
    struct Pair {
        const char* name;
        const char* photo;
        const char* type;
        const char* movie;
        // Pairs that give no limit of their own get the strict one; P2 alone overrides it.
        std::int64_t mostPeakBytes = kMostPeakBytes;
    };
    const std::vector<Pair> pairs = {
        {"P1", "oxp-IMG_3582.HEIC", "public.heic", "oxp-IMG_3582.mov"},
        // No embedded thumbnail: its 24 million pixels are decoded whole.
        {"P2", "oxp-IMG_3582_edited.heic", "public.heic", "oxp-IMG_3582_edited.mov", kMostWholeHeicPeakBytes},
        {"P3", "oxp-IMG_4580.HEIC", "public.heic", "oxp-IMG_4580.mov"},
        {"P4", "oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE.jpeg", "public.jpeg",
         "oxp-51F2BEF7-431A-4D31-8AC1-3284A57826AE_3.mov"},
        {"P5", "pg-IMG_7943.HEIC", "public.heic", "pg-IMG_7943_HEVC.MOV"},
    };
    TemporaryDirectory dir;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        VessaArchiveInput input;
        input.photo = {VessaResourceRole::photo, "photo", pair.photo, pair.type, *folder / pair.photo};
        input.pairedVideo = {VessaResourceRole::pairedVideo, "pairedVideo", pair.movie, "com.apple.quicktime-movie",
                             *folder / pair.movie};
        const fs::path archive = dir / pair.name;
        writeVessaArchive(input, archive);
        const fs::path output = dir / (std::string(pair.name) + ".png");
        const Finished run = measuredThumbnail(256, archive, output);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_GT(run.peakBytes, 0);
        EXPECT_LT(run.peakBytes, pair.mostPeakBytes);
        const QImage image(QString::fromStdString(output.string()), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(looksLikeAPicture(image));
        // The photo's own shape, as the decoder shows it.
        const Bytes photo = readFile(*folder / pair.photo);
        // The same photo goes through the decoder in this process with the same 256 × 256 box.
        // Only the sizes are compared; that the program drew real content is checked by the colour
        // count above.
        QImage direct;
        ASSERT_EQ(StillImageDecoder::decode(
                      photo, QSize(256, 256), [&](const QImage& delivered) { direct = delivered; }, [] { return true; }),
                  StillImageDecoder::Outcome::decoded);
        EXPECT_EQ(image.size(), direct.size());
        EXPECT_LE(std::max(image.width(), image.height()), 256);
    }
}

TEST(ThumbnailerProgram, LeavesNothingBehindWhenItFails) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "out");
    HandMadeVessaArchive bad = HandMadeVessaArchive::livePhoto(jpegPicture(quarteredPicture(QSize(64, 64))), 100);
    // Only the magic differs from a good archive, so the refusal can come from nothing else.
    bad.magic = "KESTVESZ";
    bad.write(dir / "bad");
    // The archive is well formed but its photo is 5000 equal bytes, so the run gets past the
    // archive and fails at the decoder.
    HandMadeVessaArchive undecodable = HandMadeVessaArchive::livePhoto(Bytes(5000, 0x42), 100);
    undecodable.write(dir / "undecodable");
    HandMadeVessaArchive::livePhoto(jpegPicture(quarteredPicture(QSize(64, 64))), 100).write(dir / "good");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    struct Row {
        const char* name;
        fs::path input;
        fs::path output;
        std::string errors;
    };
    // Each row fails at another stage, and the message is compared whole with its newline, so
    // further output would fail the row.
    const std::vector<Row> rows = {
        {"a damaged archive", dir / "bad", dir / "out" / "a.png", "Vessa thumbnail: invalid magic\n"},
        {"a photo the decoder refuses", dir / "undecodable", dir / "out" / "a.png",
         "Vessa thumbnail: photo cannot be decoded\n"},
        {"no output folder", dir / "good", dir / "missing" / "a.png",
         "Vessa thumbnail: could not create thumbnail cache file\n"},
        {"a FIFO as the archive", dir / "fifo", dir / "out" / "a.png",
         "Vessa thumbnail: could not determine archive size\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Finished run;
        // Opening a FIFO to read blocks until a writer comes, so a program that did so would hang
        // the test without this guard.
        runUnblockingFifos({dir / "fifo"}, [&] { run = thumbnail(256, row.input, row.output); });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, row.errors);
        // The whole folder must be empty, not just lack a.png, so a temporary file left under
        // another name is caught as well.
        EXPECT_TRUE(namesIn(dir / "out").empty());
        // The program must not create the missing output folder to get its work done.
        EXPECT_FALSE(fs::exists(dir / "missing"));
    }
}

TEST(ThumbnailerProgram, RefusesPictureBombsBeforeDecodingThem) {
    TemporaryDirectory dir;
    fs::create_directory(dir / "out");
    for (const PictureBomb& bomb : pictureBombs()) {
        SCOPED_TRACE(bomb.name);
        HandMadeVessaArchive::livePhoto(bomb.bytes, 4096).write(dir / "bomb");
        const Finished run = measuredThumbnail(256, dir / "bomb", dir / "out" / "a.png");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, "Vessa thumbnail: photo too large to decode\n");
        EXPECT_TRUE(namesIn(dir / "out").empty());
        EXPECT_GT(run.peakBytes, 0);
        // The peak tells a refusal before decoding from one after it: both give the same message,
        // but the second would already have spent the memory.
        EXPECT_LT(run.peakBytes, kMostPeakBytes);
    }
}

TEST(ThumbnailerProgram, NeverHoldsAPhotoWhole) {
    // Photos of 250 MiB whose pictures fill their first bytes; a hole fills the rest. Qt's WebP
    // reader would take the whole file, so a WebP that long is refused.
    constexpr std::uint64_t kPhotoLength = std::uint64_t{250} << 20;
    struct Row {
        const char* name;
        Bytes picture;
        std::string errors;
    };
    const QImage picture = quarteredPicture(QSize(640, 480));
    // All three are stored under the name IMG_0001.JPG, yet the HEIC must still be drawn.
    const std::vector<Row> rows = {
        {"JPEG", jpegPicture(picture), ""},
        {"HEIC", heicPicture(picture), ""},
        {"WebP", encodedWithQt(picture, "WEBP", 100), "Vessa thumbnail: photo too large to decode\n"},
    };
    TemporaryDirectory dir;
    fs::create_directory(dir / "out");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandMadeVessaArchive archive;
        archive.manifest = HandMadeVessaArchive::manifestOf(
            {HandMadeVessaArchive::resource("photo", "IMG_0001.JPG", 0, kPhotoLength),
             HandMadeVessaArchive::resource("pairedVideo", "IMG_0001.MOV", kPhotoLength, 4096)});
        archive.payload = row.picture;
        // Payload and hole together make the photo's 250 MiB and the movie's 4096 bytes, as the
        // manifest promises. A picture of 100000 bytes leaves 262144000 - 100000 + 4096 =
        // 262048096. The subtraction is unsigned, so the picture must be shorter than the photo.
        archive.sparseTail = kPhotoLength - row.picture.size() + 4096;
        archive.write(dir / "long");
        const fs::path output = dir / "out" / (std::string(row.name) + ".png");
        const Finished run = measuredThumbnail(256, dir / "long", output);
        EXPECT_EQ(run.errors, row.errors);
        if (row.errors.empty()) {
            EXPECT_EQ(run.exitCode, 0);
            // 640 × 480 scaled by 256/640 is 256 × 192.
            EXPECT_EQ(QImage(QString::fromStdString(output.string()), "PNG").size(), QSize(256, 192));
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_GT(run.peakBytes, 0);
        // The limit of 64 MiB is about a quarter of the photo, so a program that held it whole
        // would exceed it.
        EXPECT_LT(run.peakBytes, kMostPeakBytes);
    }
}

TEST(ThumbnailerProgram, ReadsTheSameWhateverTheMoviesLength) {
    TemporaryDirectory dir;
    const Bytes jpeg = jpegPicture(quarteredPicture(QSize(640, 480)));
    HandMadeVessaArchive::livePhoto(jpeg, 1024 * 1024).write(dir / "short");
    HandMadeVessaArchive::livePhoto(jpeg, 64 * 1024 * 1024).write(dir / "long");
    const Finished shortMovie = thumbnail(256, dir / "short", dir / "short.png");
    const Finished longMovie = thumbnail(256, dir / "long", dir / "long.png");
    ASSERT_EQ(shortMovie.exitCode, 0) << shortMovie.errors;
    ASSERT_EQ(longMovie.exitCode, 0) << longMovie.errors;
    // Without this, two counts left at -1 would differ by 0 and pass the comparison below.
    ASSERT_GE(shortMovie.bytesRead, static_cast<std::int64_t>(jpeg.size()));
    // The movies differ by 63 MiB, so reading them would show far beyond the 64 KiB allowed for
    // small differences between runs.
    EXPECT_LT(std::abs(longMovie.bytesRead - shortMovie.bytesRead), 64 * 1024)
        << shortMovie.bytesRead << " against " << longMovie.bytesRead;
}

TEST(ThumbnailerProgram, NeedsNoQuickQmlBusOrWebEngineLibrary) {
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(KESTRUNE_THUMBNAILER)});
    ASSERT_TRUE(readelf.waitForFinished(60000));
    const QString dynamic = QString::fromUtf8(readelf.readAllStandardOutput());
    QStringList needed;
    for (const QString& line : dynamic.split(QLatin1Char('\n'))) {
        // A line ending in "[libQt6Gui.so.6]" is cut after the "[" and loses its last character,
        // leaving the library's name.
        if (line.contains(QStringLiteral("(NEEDED)"))) needed.append(line.section(QLatin1Char('['), 1).chopped(1));
    }
    // Proves that readelf ran and its output was understood; an empty list would pass the loop
    // below unnoticed. Only direct dependencies are listed, not what those libraries load in turn.
    ASSERT_TRUE(needed.contains(QStringLiteral("libQt6Gui.so.6"))) << dynamic.toStdString();
    for (const QString& library : needed) {
        for (const char* refused : {"Quick", "Qml", "DBus", "WebEngine", "Widgets"}) {
            EXPECT_FALSE(library.contains(QLatin1String(refused))) << library.toStdString();
        }
    }
}
