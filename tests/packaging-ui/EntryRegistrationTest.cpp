// The entries scripts/run.sh registers for a build, read by their real readers: GLib launches the
// desktop entry and its actions, the thumbnailer's command line is parsed as the thumbnail factory
// parses it, and a session bus starts the D-Bus service. The build lies in a folder whose name holds
// every character that each format reserves.
// GLib before Qt: Qt's "signals" keyword would otherwise rename a field of GIO's headers.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include "support/TemporaryDirectory.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrune::testing::TemporaryDirectory;

constexpr int hangGuardMs = 120000;

// A stand-in for a program that writes the arguments it was started with, one a line, beside itself.
void writeRecorder(const fs::path& path) {
    std::ofstream out(path);
    // Written aside and renamed, so that the record, once there, is whole: the test reads it the
    // moment it appears.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >\"$0.args.part\" && mv -f \"$0.args.part\" \"$0.args\"\n";
    out.close();
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> recorded(const fs::path& program) {
    std::ifstream in(program.string() + ".args");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool waitForRecord(const fs::path& program) {
    return QTest::qWaitFor([&] { return fs::exists(program.string() + ".args"); }, hangGuardMs);
}

QProcessEnvironment environmentFor(const fs::path& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    return environment;
}

int registerEntries(const fs::path& home, const fs::path& build, QString* output) {
    QProcess process;
    process.setProcessEnvironment(environmentFor(home));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"), {QStringLiteral(KESTRUNE_SCRIPTS_DIR "/register-entries.sh"),
                                           QString::fromStdString(build.string())});
    if (!process.waitForFinished(hangGuardMs)) return -1;
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The thumbnail factory's reading of an Exec line: the % codes replaced, then shell word splitting.
std::vector<std::string> thumbnailerCommand(const fs::path& entry) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> words;
    if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Thumbnailer Entry", "Exec", nullptr);
        std::string expanded;
        for (const char* c = exec ? exec : ""; *c != '\0'; ++c) {
            if (*c != '%' || c[1] == '\0') {
                expanded += *c;
                continue;
            }
            ++c;
            if (*c == 's') expanded += "128";
            else if (*c == 'i') expanded += "/tmp/in.vessa";
            else if (*c == 'o') expanded += "/tmp/out.png";
            else if (*c == '%') expanded += '%';
        }
        g_free(exec);
        gchar** argv = nullptr;
        if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr)) {
            for (gchar** word = argv; *word != nullptr; ++word) words.emplace_back(*word);
            g_strfreev(argv);
        }
    }
    g_key_file_free(file);
    return words;
}

class EntryRegistration : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    fs::path home = folder / "home";
};

}  // namespace

// The second folder holds a %, which each format escapes its own way. GLib looks a desktop entry's
// program up before it undoes %%, so it cannot start one there; the validator still reads that entry.
TEST_F(EntryRegistration, EntriesForABuildInAFolderWithReservedCharactersStartThatBuild) {
    const fs::path folders[] = {folder / "we&ird \"q\" |p 'a' $HOME \\b`x` ; ~#", folder / "100% %u %%"};
    for (const fs::path& build : folders) {
        SCOPED_TRACE(build.filename().string());
        const bool glibCanStart = build.string().find('%') == std::string::npos;
        fs::create_directories(build);
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path program = build / "kestrune";
        const fs::path thumbnailer = build / "kestrune-thumbnailer";
        writeRecorder(program);
        writeRecorder(thumbnailer);
        QString output;
        ASSERT_EQ(registerEntries(home, build, &output), 0) << output.toStdString();
        const fs::path data = home / "data";
        const fs::path desktopEntry = data / "applications" / "kestrune.desktop";

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.setProcessChannelMode(QProcess::MergedChannels);
            validate.start(validator, {QString::fromStdString(desktopEntry.string())});
            ASSERT_TRUE(validate.waitForFinished(hangGuardMs));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
        }

        // The desktop entry and each of its actions, launched by GLib.
        if (glibCanStart) {
            GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(desktopEntry.c_str());
            ASSERT_NE(entry, nullptr);
            GList uris{};
            char uri[] = "zorvane.kestrune:/callback?code=a%20b";
            uris.data = uri;
            GError* error = nullptr;
            ASSERT_TRUE(g_app_info_launch_uris(G_APP_INFO(entry), &uris, nullptr, &error)) << (error ? error->message : "");
            ASSERT_TRUE(waitForRecord(program));
            EXPECT_EQ(recorded(program), std::vector<std::string>{uri});
            const std::pair<const char*, const char*> actions[] = {{"browse-library", "--open-photos"},
                                                                   {"collections", "--open-collections"},
                                                                   {"open-album", "--choose-album"},
                                                                   {"export-live-photo", "--export-live-photo"}};
            for (const auto& [action, argument] : actions) {
                SCOPED_TRACE(action);
                fs::remove(program.string() + ".args");
                g_desktop_app_info_launch_action(entry, action, nullptr);
                ASSERT_TRUE(waitForRecord(program));
                EXPECT_EQ(recorded(program), std::vector<std::string>{argument});
            }
            g_object_unref(entry);
        }

        // The thumbnailer's command line names this build's program, whole, with its arguments.
        const fs::path thumbnailerEntry = data / "thumbnailers" / "kestrune-vessa.thumbnailer";
        EXPECT_EQ(thumbnailerCommand(thumbnailerEntry),
                  (std::vector<std::string>{thumbnailer.string(), "-s", "128", "/tmp/in.vessa", "/tmp/out.png"}));
        {
            GKeyFile* file = g_key_file_new();
            ASSERT_TRUE(g_key_file_load_from_file(file, thumbnailerEntry.c_str(), G_KEY_FILE_NONE, nullptr));
            gchar* tryExec = g_key_file_get_string(file, "Thumbnailer Entry", "TryExec", nullptr);
            EXPECT_STREQ(tryExec, thumbnailer.c_str());
            g_free(tryExec);
            g_key_file_free(file);
        }

        // A session bus that reads this user's services starts the program for the intents' name.
        const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runSession.isEmpty()) continue;
        fs::remove(program.string() + ".args");
        QProcess bus;
        bus.setProcessEnvironment(environmentFor(home));
        bus.setProcessChannelMode(QProcess::MergedChannels);
        bus.start(runSession, {QStringLiteral("--"), QStringLiteral("dbus-send"), QStringLiteral("--session"),
                               QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=5000"),
                               QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                               QStringLiteral("org.freedesktop.DBus.StartServiceByName"),
                               QStringLiteral("string:ostrelle.kestrune.Kestrune"), QStringLiteral("uint32:0")});
        ASSERT_TRUE(bus.waitForFinished(hangGuardMs));
        // The stand-in never takes the name, so the call itself fails; what matters is that it ran.
        const QByteArray said = bus.readAll();
        EXPECT_FALSE(said.contains("ServiceUnknown")) << said.toStdString();
        ASSERT_TRUE(waitForRecord(program)) << said.toStdString();
        EXPECT_EQ(recorded(program), std::vector<std::string>{});
    }
}

TEST_F(EntryRegistration, ABuildFolderWhosePathHoldsALineBreakIsRefusedAndNothingIsWritten) {
    const fs::path build = folder / "two\nlines";
    fs::create_directories(build);
    fs::create_directories(home);
    QString output;
    EXPECT_EQ(registerEntries(home, build, &output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("line break"))) << output.toStdString();
    EXPECT_FALSE(fs::exists(home / "data"));
}

// The per-user entries take an installed package's place while they exist; removing them leaves the
// user's other entries as they were, and a second removal finds nothing to do.
TEST_F(EntryRegistration, RemovingTheEntriesTakesEveryOneAwayAndNothingElse) {
    const fs::path build = folder / "build";
    fs::create_directories(build);
    fs::create_directories(home);
    QString output;
    ASSERT_EQ(registerEntries(home, build, &output), 0) << output.toStdString();
    const fs::path data = home / "data";
    const std::vector<std::string> registered = {
        "applications/kestrune.desktop",
        "mime/packages/kestrune-vessa.xml",
        "thumbnailers/kestrune-vessa.thumbnailer",
        "dbus-1/services/ostrelle.kestrune.Kestrune.service",
        "icons/hicolor/scalable/apps/kestrune.svg",
    };
    for (const auto& file : registered) EXPECT_TRUE(fs::is_regular_file(data / file)) << file;
    // Another program's entries beside them.
    const std::vector<std::string> others = {"applications/other.desktop", "mime/packages/other.xml",
                                             "icons/hicolor/scalable/apps/other.svg"};
    for (const auto& file : others) {
        std::ofstream(data / file) << "other\n";
    }

    QProcess removal;
    removal.setProcessEnvironment(environmentFor(home));
    removal.setProcessChannelMode(QProcess::MergedChannels);
    for (const char* expected : {"(5 files)", "(0 files)"}) {
        removal.start(QStringLiteral("bash"), {QStringLiteral(KESTRUNE_SCRIPTS_DIR "/register-entries.sh"), QStringLiteral("--remove")});
        ASSERT_TRUE(removal.waitForFinished(hangGuardMs));
        const QString said = QString::fromLocal8Bit(removal.readAll());
        EXPECT_EQ(removal.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String(expected))) << said.toStdString();
        for (const auto& file : registered) EXPECT_FALSE(fs::exists(data / file)) << file;
        for (const auto& file : others) EXPECT_TRUE(fs::exists(data / file)) << file;
    }
}
