#include "platform/socket_api.h"

#include <QPointer>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

void setSocketOption(int fd, ISocketApi::Option option) {
    using Option = ISocketApi::Option;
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

// One direction's notifier on a descriptor, made the first time it is watched: a connection
// that only reads never has a write notifier.
class Watch {
public:
    Watch(QSocketNotifier::Type type, std::function<void()> report)
        : type_(type), report_(std::move(report)) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        if (!notifier_)
            return;
        // Never deleted inside its own signal: its report may be the one being handled now.
        // Deleting it disconnects it; one left for later must not report meanwhile.
        if (*firing_ > 0) {
            notifier_->setEnabled(false);
            notifier_->disconnect();
            notifier_->deleteLater();
        } else {
            delete notifier_.data();
        }
    }

    void watch(int fd, bool on) {
        if (!notifier_) {
            if (!on)
                return;
            notifier_ = new QSocketNotifier(type_);
            notifier_->setSocket(fd);
            QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                             [report = report_, firing = firing_] {
                                 const Firing scope(*firing);
                                 report();
                             });
        }
        if (notifier_->isEnabled() != on)
            notifier_->setEnabled(on);
    }

private:
    struct Firing {
        explicit Firing(int& n) : count(n) { ++count; }
        ~Firing() { --count; }
        Firing(const Firing&) = delete;
        Firing& operator=(const Firing&) = delete;
        int& count;
    };

    QSocketNotifier::Type type_;
    std::function<void()> report_;
    QPointer<QSocketNotifier> notifier_;
    // Reports of this notifier being handled now (more than one in nested loops).
    std::shared_ptr<int> firing_ = std::make_shared<int>(0);
};

// A read and a write notifier on one descriptor.
class NotifierReadiness final : public IReadiness {
public:
    NotifierReadiness(int fd, std::function<void()> readable, std::function<void()> writable)
        : fd_(fd), read_(QSocketNotifier::Read, std::move(readable)),
          write_(QSocketNotifier::Write, std::move(writable)) {}
    void watch(bool readable, bool writable) override {
        read_.watch(fd_, readable);
        write_.watch(fd_, writable);
    }

private:
    int fd_;
    Watch read_;
    Watch write_;
};

// Closes the descriptors handed to it, in order, on a thread started with the first one.
// Whatever is queued when it is destroyed is still closed. The thread runs at a low priority:
// in a flood it would otherwise take a core's share from the user-interface thread. Should it
// fall far behind, descriptors are closed in place instead, so that they never pile up.
// Woken, it lets a moment pass before it takes the queue, so that a batch of connections
// ended together costs one wake-up, not one each.
class BackgroundCloser {
public:
    BackgroundCloser() = default;
    BackgroundCloser(const BackgroundCloser&) = delete;
    BackgroundCloser& operator=(const BackgroundCloser&) = delete;
    ~BackgroundCloser() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void close(int fd, ISocketApi::Ending ending) {
        {
            std::unique_lock lock(mutex_);
            if (queue_.size() >= kMostQueued) {
                lock.unlock();
                closeNow({fd, ending});
                return;
            }
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            queue_.push_back({fd, ending});
            if (!idle_)
                return; // it takes the queue when it is done with the last one
            idle_ = false;
        }
        wake_.notify_one();
    }

private:
    static constexpr std::size_t kMostQueued = 1024;
    static constexpr std::chrono::microseconds kGathering{100};

    struct Closing {
        int fd;
        ISocketApi::Ending ending;
    };

    static void closeNow(Closing c) {
        if (c.ending == ISocketApi::Ending::Graceful)
            setSocketOption(c.fd, ISocketApi::Option::GracefulClose);
        ::close(c.fd);
    }

    void run() {
        ::pthread_setname_np(::pthread_self(), "cw-close");
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        std::vector<Closing> taken;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                idle_ = true;
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                idle_ = false;
                if (queue_.empty())
                    return;
                wake_.wait_for(lock, kGathering, [this] { return stopping_; });
                taken.swap(queue_);
            }
            for (const Closing c : taken)
                closeNow(c);
            taken.clear();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Closing> queue_;
    // Waiting for the queue to fill: only then does a new close wake it.
    bool idle_ = false;
    bool stopping_ = false;
    std::thread thread_;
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
    void setOption(int fd, Option option) override { setSocketOption(fd, option); }
    int close(int fd) override { return ::close(fd); }
    void closeInBackground(int fd, Ending ending) override { closer_.close(fd, ending); }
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

private:
    BackgroundCloser closer_;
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
