// The receiver: what peers send over real loopback connections (in bursts, with closes, half
// closes and resets, several at once) up to the archive entries the program keeps.
//
// Batches of messages are answered at once or on a later loop turn, as the disk would.
//
// Each connection comes from an address of its own (127.1.x.y), which the scripted resolver
// names "peer<n>", so every message can be matched to the bytes its connection carried.

#include "fuzz_support.h"

#include "messaging/archive_text.h"
#include "messaging/reception.h"
#include "messaging/socket_components.h"
#include "platform/boxes.h"
#include "platform/cp1251.h"
#include "platform/guard.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kMaxMessage = 4096;
constexpr int kMaxConnections = 4;

// A peer's bytes must never open a box.
class NoBoxes final : public IBoxes {
public:
    void error(const QString& text) override {
        std::fprintf(stderr, "Error box: %s\n", qPrintable(text));
        fuzzCheck(false, "no box from a peer");
    }
    void information(const QString& text) override { error(text); }
    Answer question(QWidget*, const QString&, const QString& text) override {
        error(text);
        return Answer::No;
    }
};

// Names an address "peer<low 16 bits>" on a later loop turn.
class PeerResolver final : public IResolver {
public:
    LookupId lookupHost(const QByteArray&, HostDone) override { return 0; }
    LookupId lookupAddress(quint32 address, AddressDone done) override {
        const LookupId id = next_++;
        pending_.insert(id);
        QTimer::singleShot(0, &context_, [this, id, address, done = std::move(done)] {
            if (pending_.erase(id))
                done({id, "peer" + QByteArray::number(address & 0xFFFF)});
        });
        return id;
    }
    void abort(LookupId id) override { pending_.erase(id); }

private:
    QObject context_;
    std::set<LookupId> pending_;
    LookupId next_ = 1;
};

struct Peer {
    int fd = -1;
    QByteArray sent;
    bool reset = false;
};

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until done() holds; a receiver that never gets there is a finding.
template <typename Done> void pumpUntil(Done done, const char* what) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        fuzzCheck(t.elapsed() < 10000, what);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

// libFuzzer's timeout alarm may interrupt a blocking connect, which then goes on by itself.
bool connected(int fd, int result) {
    if (result == 0)
        return true;
    if (errno != EINTR)
        return false;
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    errno = error;
    return error == 0;
}

class Harness {
public:
    Harness() {
        services().boxes = std::make_unique<NoBoxes>();
        services().resolver = std::make_unique<PeerResolver>();
        // An error a peer causes is never shown: the program answers its server's
        // per-connection errors with ErrorCode 0, so anything reported is a finding.
        setExceptionHandler([](const QString& message) {
            std::fprintf(stderr, "Reported: %s\n", qPrintable(message));
            fuzzCheck(false, "no error from a peer reaches the user");
        });
        // Few slots, so that connections also wait in the system's backlog for one to free.
        ReceptionLimits limits;
        limits.maxMessageBytes = kMaxMessage;
        limits.maxConnections = kMaxConnections;
        reception = std::make_unique<Reception>(
            Reception::DeliverBatch(
                [this](std::vector<ReceivedMessage> batch, const Reception::Done& done) {
                    fuzzCheck(!batch.empty(), "no empty batch");
                    for (const ReceivedMessage& m : batch)
                        deliver(m.peerName, m.text);
                    const Deliveries stored(batch.size(), Delivery::Stored);
                    // As the disk answers: at once, or on a later loop turn while more
                    // batches are taken.
                    if (answerLater)
                        QTimer::singleShot(0, &answers, [done, stored] { done(stored); });
                    else
                        done(stored);
                }),
            limits);
        reception->attach(server);
        server.OnClientError = [](QObject*, TCustomWinSocket*, TErrorEvent, int& ErrorCode) {
            ErrorCode = 0;
        };
        server.OnClientRead = [this](QObject*, TCustomWinSocket* s) { reception->clientRead(s); };
        server.setPort(0);
        server.setActive(true);
        port = server.Socket()->LocalPort();
        fuzzCheck(port != 0, "the server listens");
    }

    // The one place that knows how bytes reach the receiver: a new loopback connection.
    Peer connectPeer(quint32 address) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is chosen at connect, by the whole address pair: thousands of peers a
        // second then take no port that another program's bind could want.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(address);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            !connected(fd, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to))) {
            std::perror("peer");
            fuzzCheck(false, "a peer connects");
        }
        // Accepted at once, or later from the system's backlog once a slot frees.
        Peer peer;
        peer.fd = fd;
        return peer;
    }

    void deliver(const QByteArray& name, const QByteArray& text) {
        fuzzCheck(!delivering, "one message at a time");
        delivering = true;
        received[name] += text;
        fuzzCheck(text.size() <= kMaxMessage, "a message is cut at the limit");
        if (text.size() == kMaxMessage)
            cut.insert(name);
        fuzzCheck(!text.isEmpty(), "no empty message");
        const QByteArray added =
            appendedBytes(archive, archiveEntry("12:00:00", asciiUpper(name), text));
        fuzzCheck(!added.contains('\0'), "nothing after a NUL reaches the archive");
        archive += added;
        // The windows may run the event loop while a message is being shown.
        if (spinInDeliver)
            pump();
        delivering = false;
    }

    TServerSocket server;
    std::unique_ptr<Reception> reception;
    quint16 port = 0;
    std::map<QByteArray, QByteArray> received;
    std::set<QByteArray> cut;
    QByteArray archive;
    bool delivering = false;
    bool spinInDeliver = false;
    bool answerLater = false;
    QObject answers;
};

Harness& harness() {
    static Harness* h = new Harness; // lives for the whole run
    return *h;
}

quint32 addressOf(int n) {
    return (127u << 24) | (1u << 16) | static_cast<quint32>(n + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    const int base = (runs++ % 200) * 64; // fresh addresses, so no name outlives its run
    Harness& h = harness();
    h.received.clear();
    h.cut.clear();
    h.archive.clear();
    FuzzedDataProvider in(data, size);
    h.spinInDeliver = in.ConsumeBool();
    // Read without consuming, so that the inputs kept in the corpus still mean what they did.
    h.answerLater = size % 2 == 1;

    std::vector<Peer> peers;
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange(0, 7);
        if (op == 0 || peers.empty()) {
            if (peers.size() < 48)
                peers.push_back(h.connectPeer(addressOf(base + static_cast<int>(peers.size()))));
            continue;
        }
        Peer& p = peers[in.ConsumeIntegralInRange<size_t>(0, peers.size() - 1)];
        if (p.fd < 0)
            continue;
        switch (op) {
        case 1:
        case 2:
        case 3: {
            const QByteArray burst = takeBytes(in, op == 3 ? 8192 : 256);
            const ssize_t n = ::send(p.fd, burst.constData(), static_cast<size_t>(burst.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                p.sent += burst.left(n);
            break;
        }
        case 4:
            pump();
            break;
        case 5:
            ::close(std::exchange(p.fd, -1));
            break;
        case 6: {
            const linger abortive{1, 0};
            ::setsockopt(p.fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(std::exchange(p.fd, -1));
            p.reset = true;
            break;
        }
        case 7:
            ::shutdown(p.fd, SHUT_WR);
            break;
        }
    }
    for (Peer& p : peers)
        if (p.fd >= 0)
            ::close(std::exchange(p.fd, -1));
    // Connections may still wait in the system's backlog: the receiver is done once every
    // whole connection's text has arrived and nothing is open or pending.
    const auto nameOf = [&](size_t i) {
        return "peer" + QByteArray::number(addressOf(base + int(i)) & 0xFFFF);
    };
    const auto whole = [&](size_t i) {
        const QByteArray name = nameOf(i);
        const auto it = h.received.find(name);
        return peers[i].reset || h.cut.count(name) ||
               (it == h.received.end() ? QByteArray() : it->second) == peers[i].sent;
    };
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool done = h.reception->openConnections() == 0 && h.reception->pendingMessages() == 0;
        for (size_t i = 0; done && i < peers.size(); ++i)
            done = whole(i);
        if (done || waited.elapsed() > 10000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }

    // Each connection's message is a prefix of what it sent: all of it unless the peer reset
    // the connection or it was cut at the limit. No connection is dropped here: none falls
    // idle within a run.
    for (size_t i = 0; i < peers.size(); ++i) {
        const QByteArray name = nameOf(i);
        const auto it = h.received.find(name);
        const QByteArray got = it == h.received.end() ? QByteArray() : it->second;
        fuzzCheck(peers[i].sent.startsWith(got), "a connection's messages are what it sent");
        if (!peers[i].reset && !h.cut.count(name) && got != peers[i].sent) {
            std::fprintf(stderr, "peer %zu of %zu: sent %lld bytes, %lld arrived\n", i,
                         peers.size(), static_cast<long long>(peers[i].sent.size()),
                         static_cast<long long>(got.size()));
            fuzzCheck(false, "nothing sent on a whole connection is lost");
        }
    }
    return 0;
}
