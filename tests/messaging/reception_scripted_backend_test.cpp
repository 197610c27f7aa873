// The reception driven through a scripted socket backend instead of the system's sockets, as
// a fuzz target drives it: connections, their bytes and their ends are whatever the script
// says, and readiness is reported only when the script pumps it.

#include "messaging/reception.h"
#include "messaging/socket_components.h"
#include "platform/socket_api.h"
#include "support/fake_resolver.h"
#include "support/test_env.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <map>

namespace {

class ScriptedSocketApi final : public ISocketApi {
public:
    struct Peer {
        SocketAddress address;
        QByteArray incoming;
        bool ended = false;
        // How our side ended it: still open, cleanly, or with a reset.
        enum class Closed { No, Cleanly, Reset } closed = Closed::No;
        bool resetOnClose = false;
        // Whether our side ever asked to be told when it is readable.
        bool watched = false;
    };

    // A connection waiting in the listener's backlog.
    Peer& connect(SocketAddress from, QByteArray bytes, bool ended) {
        const int fd = next_++;
        Peer& p = peers_[fd];
        p.address = from;
        p.incoming = std::move(bytes);
        p.ended = ended;
        backlog_.push_back(fd);
        return p;
    }

    // Reports readiness to every watcher whose socket has something, until none has.
    void pump() {
        for (bool moved = true; moved;) {
            moved = false;
            const auto watchers = watchers_;
            for (const auto& [fd, w] : watchers) {
                if (!watchers_.count(fd) || !w->read)
                    continue;
                const bool ready = fd == listener_
                                       ? !backlog_.empty()
                                       : !peers_[fd].incoming.isEmpty() || peers_[fd].ended;
                if (ready) {
                    w->readable();
                    moved = true;
                }
            }
        }
    }

    int openStream() override { return listener_ = next_++; }
    int bind(int, SocketAddress) override { return 0; }
    int listen(int, int) override { return 0; }
    int accept(int, SocketAddress& peer) override {
        if (backlog_.empty()) {
            errno = EAGAIN;
            return -1;
        }
        const int fd = backlog_.front();
        backlog_.pop_front();
        peer = peers_[fd].address;
        return fd;
    }
    int connect(int, SocketAddress) override { return 0; }
    ssize_t receive(int fd, char* buffer, size_t size, Receive mode) override {
        Peer& p = peers_[fd];
        if (p.incoming.isEmpty()) {
            if (p.ended)
                return 0;
            errno = EAGAIN;
            return -1;
        }
        const auto n = std::min<qsizetype>(static_cast<qsizetype>(size), p.incoming.size());
        std::memcpy(buffer, p.incoming.constData(), static_cast<size_t>(n));
        if (mode == Receive::Take)
            p.incoming.remove(0, n);
        return n;
    }
    ssize_t send(int, const char*, size_t size) override { return static_cast<ssize_t>(size); }
    int bytesWaiting(int fd) override { return static_cast<int>(peers_[fd].incoming.size()); }
    int pendingError(int) override { return 0; }
    bool peerAddress(int fd, SocketAddress& peer) override {
        peer = peers_[fd].address;
        return true;
    }
    bool localAddress(int, SocketAddress& local) override {
        local = {0, 243};
        return true;
    }
    void setOption(int fd, Option option) override {
        if (option == Option::ResetOnClose || option == Option::GracefulClose)
            peers_[fd].resetOnClose = option == Option::ResetOnClose;
    }
    int close(int fd) override {
        if (fd != listener_) {
            Peer& p = peers_[fd];
            // What is left unread makes the close a reset, as on the real system.
            p.closed = p.resetOnClose || !p.incoming.isEmpty() ? Peer::Closed::Reset
                                                               : Peer::Closed::Cleanly;
        }
        return 0;
    }
    QByteArray reverseName(SocketAddress) override { return {}; }
    std::unique_ptr<IReadiness> readiness(int fd, std::function<void()> readable,
                                          std::function<void()>) override {
        return std::make_unique<Watcher>(*this, fd, std::move(readable));
    }

private:
    struct Watcher final : IReadiness {
        Watcher(ScriptedSocketApi& owner, int socket, std::function<void()> r)
            : api(owner), fd(socket), readable(std::move(r)) {
            api.watchers_[fd] = this;
        }
        ~Watcher() override { api.watchers_.erase(fd); }
        void watch(bool r, bool) override {
            read = r;
            if (r && fd != api.listener_)
                api.peers_[fd].watched = true;
        }
        ScriptedSocketApi& api;
        int fd;
        std::function<void()> readable;
        bool read = false;
    };

    int next_ = 100;
    int listener_ = -1;
    std::deque<int> backlog_;
    std::map<int, Peer> peers_;
    std::map<int, Watcher*> watchers_;
};

} // namespace

TEST(ReceptionScriptedBackend, ConnectionsBecomeMessagesWithoutTheSystemsSockets) {
    auto owned = std::make_unique<ScriptedSocketApi>();
    ScriptedSocketApi& api = *owned;
    setSocketApi(std::move(owned));
    {
        InTempDir dir;
        FakeResolver& resolver = useFakeResolver();
        resolver.answerAddress(ipv4(10, 0, 0, 7), "pc-07");
        std::vector<std::pair<QByteArray, QByteArray>> received;
        TServerSocket ss;
        Reception reception([&](const QByteArray& name, const QByteArray& text) {
            received.emplace_back(name, text);
            // The archive could not take the second message from pc-07.
            return name == "pc-07" && received.size() > 1 ? Delivery::NotStored : Delivery::Stored;
        });
        reception.attach(ss);
        ss.OnClientRead = [&](QObject*, TCustomWinSocket* s) { reception.clientRead(s); };
        ss.setActive(true);

        auto& whole = api.connect({ipv4(10, 0, 0, 7), 5000}, "\xcf\xf0\xe8\xe2\xe5\xf2", true);
        auto& cut = api.connect({ipv4(10, 0, 0, 8), 5001}, "half", false);
        EXPECT_TRUE(waitUntil([&] {
            api.pump();
            return received.size() == 1;
        }));
        EXPECT_EQ(received[0],
                  std::make_pair(QByteArray("pc-07"), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")));
        EXPECT_EQ(whole.closed, ScriptedSocketApi::Peer::Closed::Cleanly);
        // A sender that had written and ended by the accept is read there and then; only
        // one still sending is watched.
        EXPECT_FALSE(whole.watched);
        EXPECT_TRUE(cut.watched);
        // The other one has not ended: dropped with the server, it is reset, its bytes kept.
        EXPECT_EQ(cut.closed, ScriptedSocketApi::Peer::Closed::No);
        ss.setActive(false);
        EXPECT_TRUE(waitUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received[1], std::make_pair(QByteArray(), QByteArray("half")));
        EXPECT_EQ(cut.closed, ScriptedSocketApi::Peer::Closed::Reset);

        // A message that is not stored is never answered with a clean close.
        ss.setActive(true);
        auto& unstored = api.connect({ipv4(10, 0, 0, 7), 5002}, "lost?", true);
        EXPECT_TRUE(waitUntil([&] {
            api.pump();
            return received.size() == 3;
        }));
        EXPECT_EQ(unstored.closed, ScriptedSocketApi::Peer::Closed::Reset);
    }
    setSocketApi(nullptr);
}
