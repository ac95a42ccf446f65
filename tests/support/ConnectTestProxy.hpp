#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// An HTTP proxy on 127.0.0.1 with a random port that opens CONNECT tunnels to the test server's
// hosts (each mapped to 127.0.0.1) and relays the bytes untouched. Its own reply to CONNECT can
// carry extra header fields, or refuse the tunnel with a status of its own, as a hostile or
// careless proxy would. Clients find it through the proxy variables (ScopedProxyEnvironment).
class ConnectTestProxy {
public:
    // `tunnelHosts`: the host names a CONNECT may ask for; any other target is refused with 403.
    explicit ConnectTestProxy(std::vector<std::string> tunnelHosts);
    ~ConnectTestProxy();
    ConnectTestProxy(const ConnectTestProxy&) = delete;
    ConnectTestProxy& operator=(const ConnectTestProxy&) = delete;

    // Closes every tunnel and stops; idempotent.
    void stop();

    int port() const { return port_; }
    // http://127.0.0.1:<port>
    std::string url() const;

    // A header line ("Set-Cookie: a=b; Path=/") added to every later CONNECT reply.
    void addReplyField(std::string line);
    // Every later CONNECT is answered with this status (and the reply fields) instead of a tunnel.
    void refuseTunnelsWith(int status);
    // Closes the tunnels open now, as a proxy dropping idle connections does: a client's next
    // request needs a new tunnel and so meets the proxy's reply again.
    void closeTunnels();
    // The targets ("host:port") of the CONNECT requests received so far, refused ones included.
    std::vector<std::string> connectTargets() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// Sets the proxy variables a user's session would set (https_proxy and http_proxy, with no_proxy
// and all_proxy cleared) for the guard's lifetime, then puts back what was there.
class ScopedProxyEnvironment {
public:
    explicit ScopedProxyEnvironment(const std::string& proxyUrl);
    ~ScopedProxyEnvironment();
    ScopedProxyEnvironment(const ScopedProxyEnvironment&) = delete;
    ScopedProxyEnvironment& operator=(const ScopedProxyEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kestrune::testing
