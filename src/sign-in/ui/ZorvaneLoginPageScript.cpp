/*
 * Builds the JavaScript for the sign-in page by joining the web channel client, the user name as a
 * literal and the code that wires the page to the bridge.
 */
#include "sign-in/ui/ZorvaneLoginPageScript.hpp"

#include <QFile>

#include <nlohmann/json.hpp>

namespace kestrune {

std::string prefillUsernameLiteral(const std::optional<std::string>& prefillUsername) {
    if (!prefillUsername) return "null";
    try {
        // Quoting and escaping keep the name inside its literal: a"b becomes "a\"b".
        return nlohmann::json(*prefillUsername).dump();
    } catch (const nlohmann::json::exception&) {
        // dump() refuses invalid UTF-8: such a name fills nothing.
        return "null";
    }
}

QString makeLoginPageScript(const std::optional<std::string>& prefillUsername) {
    QFile channelClient(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    // If the resource cannot be opened, the script goes on without the client, and the check for
    // QWebChannel below ends it early unless something else defined that.
    if (channelClient.open(QIODevice::ReadOnly)) script = QString::fromUtf8(channelClient.readAll());
    script += QStringLiteral(R"JS(
;(function () {
  if (typeof qt === "undefined" || !qt || !qt.webChannelTransport || typeof QWebChannel === "undefined") {
    return;
  }
  const prefillUsername = )JS");
    script += QString::fromStdString(prefillUsernameLiteral(prefillUsername));
    // The channel opens asynchronously, so a press before then is kept in `pending`, the latest
    // replacing any earlier one, and sent once the bridge is there. wire() runs at once, on every
    // change of the tree and at DOMContentLoaded; the mark on the button keeps these repeats from
    // adding a second listener.
    script += QStringLiteral(R"JS(;
  let bridge = null;
  let pending = null;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.zorvanePasskeyLogin || null;
    if (bridge && pending !== null) {
      bridge.postMessage("start", pending);
      pending = null;
    }
  });
  function post(isTrusted) {
    if (bridge) {
      bridge.postMessage("start", isTrusted);
    } else {
      pending = isTrusted;
    }
  }
  function wire() {
    const username = document.querySelector('input[name="username"]');
    if (username && username.value === "" && prefillUsername) {
      username.value = prefillUsername;
    }
    const button = document.querySelector("[data-passkey-login]");
    if (!button || button.dataset.zorvanePasskeyBridge === "1") {
      return;
    }
    button.dataset.zorvanePasskeyBridge = "1";
    button.hidden = false;
    button.addEventListener("click", function (event) {
      event.preventDefault();
      event.stopImmediatePropagation();
      const error = document.querySelector("[data-passkey-error]");
      if (error) {
        error.hidden = true;
        error.textContent = "";
      }
      post(event.isTrusted);
    }, true);
  }
  wire();
  if (document.documentElement) {
    new MutationObserver(wire).observe(document.documentElement, { childList: true, subtree: true });
  }
  document.addEventListener("DOMContentLoaded", wire);
})();
)JS");
    return script;
}

}  // namespace kestrune
