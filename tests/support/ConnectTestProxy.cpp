#include "support/ConnectTestProxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace kestrune::testing {

namespace {

// Once this much has arrived without a blank line, reading stops and the client is dropped without
// an answer. The size is tested before each read of up to 4096 bytes, so the head can end up
// slightly larger.
constexpr std::size_t maxRequestHead = 16 * 1024;

void closeQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// Repeats until all bytes are out, since send may take only part of them. MSG_NOSIGNAL turns a
// vanished peer into a false result, where SIGPIPE would by default end the test process.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Takes only a port because every tunnel ends on this machine, whatever host name the client asked
// for. The caller owns the returned descriptor; -1 means no connection.
int connectToLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this option small relayed pieces could be held back to be merged with later ones,
    // which would slow the handshakes inside the tunnel.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

std::string reasonFor(int status) {
    switch (status) {
        case 200: return "Connection established";
        case 403: return "Forbidden";
        case 407: return "Proxy Authentication Required";
        default: return "Refused";
    }
}

}  // namespace

class ConnectTestProxy::Impl {
public:
    explicit Impl(std::vector<std::string> hosts) : tunnelHosts(std::move(hosts)) {}

    void acceptLoop();
    void serve(int client);
    // Waits until `fd` is readable or the proxy stops; false when it stopped.
    bool waitReadable(int fd) const;
    void relay(int client, int upstream, std::string_view early) const;

    // Filled before any thread starts and only read afterwards, so serve() uses it without the
    // lock.
    std::vector<std::string> tunnelHosts;
    int listening = -1;
    // Written once by stop() and never read, so it stays readable and wakes every thread that
    // polls it, now or later.
    int wake = -1;
    std::thread acceptor;

    // Guards the members declared below it, which the test's thread and the connection threads
    // share.
    mutable std::mutex mutex;
    bool stopped = false;
    std::vector<std::thread> connections;
    std::vector<std::string> replyFields;
    std::optional<int> refusal;
    std::vector<std::string> targets;
    // Client sockets of the connections being served; removed before they are closed.
    std::set<int> open;
};

bool ConnectTestProxy::Impl::waitReadable(int fd) const {
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop signal wins even when `fd` has data as well. An error or hang-up on `fd` counts
        // as readable, and the caller's next call on it reports the details.
        if (ready < 0 || fds[1].revents != 0) return false;
        return true;
    }
}

void ConnectTestProxy::Impl::acceptLoop() {
    while (waitReadable(listening)) {
        const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard lock(mutex);
        if (stopped) {
            ::close(client);
            return;
        }
        open.insert(client);
        // A finished thread stays in the list until stop() joins it.
        connections.emplace_back([this, client] {
            serve(client);
            // Removing and closing under one lock keeps closeTunnels() from shutting down a
            // descriptor number that has been closed and given to another socket.
            std::lock_guard lock(mutex);
            open.erase(client);
            ::close(client);
        });
    }
}

void ConnectTestProxy::Impl::serve(int client) {
    std::string head;
    std::size_t headEnd = std::string::npos;
    std::array<char, 4096> buffer{};
    while (headEnd == std::string::npos && head.size() < maxRequestHead) {
        if (!waitReadable(client)) return;
        const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        head.append(buffer.data(), static_cast<std::size_t>(got));
        // Searches the whole head each time, because the blank line may be split between two
        // reads.
        headEnd = head.find("\r\n\r\n");
    }
    if (headEnd == std::string::npos) return;

    // "CONNECT host:port HTTP/1.1"
    const std::string_view requestLine = std::string_view(head).substr(0, head.find("\r\n"));
    // For "CONNECT share.test:8443 HTTP/1.1" the spaces are at 7 and 23, so the target is the 15
    // characters from 8 on. A line without a space leaves the target empty, which is refused
    // further down.
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    const std::string method(requestLine.substr(0, firstSpace));
    const std::string target(firstSpace == std::string_view::npos
                                 ? std::string_view()
                                 : requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    const auto colon = target.rfind(':');
    const std::string host = colon == std::string::npos ? target : target.substr(0, colon);
    // A missing or non-numeric port becomes 0, which the range check below refuses.
    const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);

    std::vector<std::string> fields;
    std::optional<int> refuse;
    {
        std::lock_guard lock(mutex);
        // Recorded before the decision, so connectTargets() also lists the targets that were
        // refused.
        targets.push_back(target);
        fields = replyFields;
        refuse = refusal;
    }
    const bool known = method == "CONNECT" && port > 0 && port < 65536 &&
                       std::find(tunnelHosts.begin(), tunnelHosts.end(), host) != tunnelHosts.end();
    // An unknown target gets 403 even when refuseTunnelsWith() has set another status.
    if (!known) refuse = 403;
    const int upstream = refuse ? -1 : connectToLoopback(port);
    if (!refuse && upstream < 0) refuse = 502;

    const int status = refuse.value_or(200);
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reasonFor(status) + "\r\n";
    for (const auto& field : fields) reply += field + "\r\n";
    if (refuse) reply += "Content-Length: 0\r\nConnection: close\r\n";
    reply += "\r\n";
    // Bytes the client sent right after the blank line may have arrived with the head. They
    // already belong to the tunnel and must go upstream first, or its stream would lack its
    // beginning.
    if (sendAll(client, reply) && !refuse) relay(client, upstream, std::string_view(head).substr(headEnd + 4));
    closeQuietly(upstream);
}

void ConnectTestProxy::Impl::relay(int client, int upstream, std::string_view early) const {
    if (!early.empty() && !sendAll(upstream, early)) return;
    std::array<char, 64 * 1024> buffer{};
    std::array<pollfd, 3> fds{pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[2].revents != 0) return;
        // Side 0 is the client and side 1 the upstream, so `1 - side` is where the bytes go. The
        // end of either direction ends the whole tunnel.
        for (std::size_t side = 0; side < 2; ++side) {
            if (fds[side].revents == 0) continue;
            const ssize_t got = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            if (!sendAll(fds[1 - side].fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return;
        }
    }
}

ConnectTestProxy::ConnectTestProxy(std::vector<std::string> tunnelHosts)
    : impl_(std::make_unique<Impl>(std::move(tunnelHosts))) {
    impl_->wake = ::eventfd(0, EFD_CLOEXEC);
    impl_->listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->wake < 0 || impl_->listening < 0) throw std::runtime_error("test proxy: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free one, so proxies of parallel tests do not collide;
    // getsockname then tells which it was.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(impl_->listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listening, 64) != 0 ||
        ::getsockname(impl_->listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test proxy: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, when the descriptors it polls are ready. The raw pointer stays valid because
    // the destructor joins this thread before the Impl goes.
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

ConnectTestProxy::~ConnectTestProxy() {
    stop();
    closeQuietly(impl_->listening);
    closeQuietly(impl_->wake);
}

// A second call returns at once, so a test may stop the proxy before the destructor does. The
// acceptor is joined first, after which no connection can be added. The others are joined without
// the lock, since each needs it to remove its socket.
void ConnectTestProxy::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopped) return;
        impl_->stopped = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(impl_->wake, &one, sizeof one);
    if (impl_->acceptor.joinable()) impl_->acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(impl_->mutex);
        connections.swap(impl_->connections);
    }
    for (auto& connection : connections) connection.join();
}

std::string ConnectTestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ConnectTestProxy::addReplyField(std::string line) {
    std::lock_guard lock(impl_->mutex);
    impl_->replyFields.push_back(std::move(line));
}

void ConnectTestProxy::refuseTunnelsWith(int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->refusal = status;
}

void ConnectTestProxy::closeTunnels() {
    std::lock_guard lock(impl_->mutex);
    // Shuts the sockets down without closing them: the serving threads see the end of the stream
    // and close their own descriptors. The proxy goes on accepting new clients.
    for (const int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
}

std::vector<std::string> ConnectTestProxy::connectTargets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->targets;
}

// Clears seven variables before setting two, so that neither a no_proxy exception nor another
// spelling from the surrounding environment can bypass the test proxy. The change holds for the
// whole process until destruction.
ScopedProxyEnvironment::ScopedProxyEnvironment(const std::string& proxyUrl) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
        const char* value = std::getenv(name);
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    ::setenv("https_proxy", proxyUrl.c_str(), 1);
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
}

ScopedProxyEnvironment::~ScopedProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
        // A variable that was unset is removed again, while one that was set to an empty text gets
        // that text back.
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

}  // namespace kestrune::testing
