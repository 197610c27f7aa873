#include "platform/socket_api.h"

#include <QPointer>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in ipv4(SocketAddress a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.address);
    sa.sin_port = htons(a.port);
    return sa;
}

SocketAddress fromIpv4(const sockaddr_in& sa) {
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// A read and a write notifier on one descriptor.
class NotifierReadiness final : public IReadiness {
public:
    NotifierReadiness(int fd, std::function<void()> readable, std::function<void()> writable)
        : read_(new QSocketNotifier(fd, QSocketNotifier::Read)),
          write_(new QSocketNotifier(fd, QSocketNotifier::Write)) {
        read_->setEnabled(false);
        write_->setEnabled(false);
        QObject::connect(read_, &QSocketNotifier::activated, read_, std::move(readable));
        QObject::connect(write_, &QSocketNotifier::activated, write_, std::move(writable));
    }
    ~NotifierReadiness() override {
        // Never deleted inside its own signal: it may be the one being handled now.
        for (QSocketNotifier* n : {read_.data(), write_.data()})
            if (n) {
                n->setEnabled(false);
                n->disconnect();
                n->deleteLater();
            }
    }
    void watch(bool readable, bool writable) override {
        if (read_ && read_->isEnabled() != readable)
            read_->setEnabled(readable);
        if (write_ && write_->isEnabled() != writable)
            write_->setEnabled(writable);
    }

private:
    QPointer<QSocketNotifier> read_;
    QPointer<QSocketNotifier> write_;
};

class PosixSocketApi final : public ISocketApi {
public:
    int openStream() override {
        return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    }
    int bind(int fd, SocketAddress local) override {
        const sockaddr_in sa = ipv4(local);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    int listen(int fd, int backlog) override { return ::listen(fd, backlog); }
    int accept(int fd, SocketAddress& peer) override {
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        const int client =
            ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0)
            peer = fromIpv4(sa);
        return client;
    }
    int connect(int fd, SocketAddress remote) override {
        const sockaddr_in sa = ipv4(remote);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    }
    ssize_t receive(int fd, char* buffer, size_t size, Receive mode) override {
        return ::recv(fd, buffer, size, mode == Receive::Peek ? MSG_PEEK | MSG_DONTWAIT : 0);
    }
    ssize_t send(int fd, const char* bytes, size_t size) override {
        return ::send(fd, bytes, size, MSG_NOSIGNAL);
    }
    int bytesWaiting(int fd) override {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting < 0)
            return 0;
        return waiting;
    }
    int pendingError(int fd) override {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
    bool peerAddress(int fd, SocketAddress& peer) override {
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            return false;
        peer = fromIpv4(sa);
        return true;
    }
    bool localAddress(int fd, SocketAddress& local) override {
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            return false;
        local = fromIpv4(sa);
        return true;
    }
    void setOption(int fd, Option option) override {
        switch (option) {
        case Option::ReuseAddress: {
            const int one = 1;
            (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            break;
        }
        case Option::FewConnectRetries: {
            // A computer that does not answer is given up after about 15 s, as Windows does
            // after some 20 s, rather than after Linux's two minutes.
            const int synRetries = 3;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &synRetries, sizeof synRetries);
            break;
        }
        case Option::ResetOnClose:
        case Option::GracefulClose: {
            const linger how{option == Option::ResetOnClose ? 1 : 0, 0};
            (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &how, sizeof how);
            break;
        }
        }
    }
    int close(int fd) override { return ::close(fd); }
    QByteArray reverseName(SocketAddress address) override {
        const sockaddr_in sa = ipv4(address);
        char host[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host,
                          nullptr, 0, NI_NAMEREQD) != 0)
            return {};
        return QByteArray(host);
    }
    std::unique_ptr<IReadiness> readiness(int fd, std::function<void()> readable,
                                          std::function<void()> writable) override {
        return std::make_unique<NotifierReadiness>(fd, std::move(readable), std::move(writable));
    }
};

std::unique_ptr<ISocketApi>& current() {
    static std::unique_ptr<ISocketApi> api = std::make_unique<PosixSocketApi>();
    return api;
}

} // namespace

ISocketApi& socketApi() {
    return *current();
}

void setSocketApi(std::unique_ptr<ISocketApi> api) {
    current() = api ? std::move(api) : std::make_unique<PosixSocketApi>();
}
