#pragma once

#include <QString>

#include <optional>
#include <string>

namespace kestrune {

// The name the page's passkey button reaches the app under.
inline constexpr const char* zorvanePasskeyLoginBridgeName = "zorvanePasskeyLogin";

// The script the sign-in page runs (after the web channel's own client script): it fills the
// remembered user name into an empty user-name field, and turns the page's passkey button into a
// request to the app, wiring every button the page (re)creates once. It runs in a script world
// of its own, so the page's scripts never see the bridge.
QString makeLoginPageScript(const std::optional<std::string>& prefillUsername);

// The user name as a JavaScript literal: a JSON string, or null when there is none or it is not
// valid UTF-8.
std::string prefillUsernameLiteral(const std::optional<std::string>& prefillUsername);

}  // namespace kestrune
