#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The persistent identifiers of the application's windows (upper-case UUID text), kept in a small
// file so that a relaunch reopens the windows that were open at quit, each with the identifier its
// restoration files and navigation requests are keyed by.
//
// The file is outside input: entries that are not UUID text are ignored, and a missing, damaged
// or empty file gives one fresh window. Every change is written atomically; a failed write keeps
// the windows working and is otherwise ignored (the next launch may then open a fresh window).
// Confined to the user-interface thread.
class SceneWindowRegistry {
public:
    // The default file when none is given.
    explicit SceneWindowRegistry(std::optional<std::filesystem::path> file = std::nullopt);

    // <data home>/Kestrune/SceneWindows.json
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }

    // Reads the file and returns the windows to open: at least one, in the order they were opened.
    // The list becomes the registry's; when it is not exactly what the file held (a fresh window,
    // entries dropped), it is written back at once.
    std::vector<std::string> restore();
    // A window opened by the user: a fresh identifier, recorded.
    std::string openNewWindow();
    // Records a window as open (no change when it already is, or when it is not an identifier).
    void windowOpened(const std::string& identifier);
    // Forgets a window the user closed. The last open window stays recorded: closing it ends the
    // application, so it was open at quit.
    void windowClosed(const std::string& identifier);

    // Upper-case UUID text, as this registry writes it.
    static bool isWindowIdentifier(std::string_view text);

private:
    void write() const;

    std::filesystem::path file_;
    std::vector<std::string> windows_;
};

}  // namespace kestrune
