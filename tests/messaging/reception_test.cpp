#include "messaging/reception.h"

#include "messaging/socket_components.h"
#include "support/doubles.h"
#include "support/fake_resolver.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint32 kHonest = ipv4(127, 0, 0, 1);
constexpr quint32 kHostile = ipv4(127, 0, 0, 2);

// The sending side, as a peer program would do it: a plain socket from a chosen loopback
// address, connected before the constructor returns.
class Peer {
public:
    enum class End { Open, Closed, Reset };

    explicit Peer(quint16 port, quint32 from = kHonest) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() { close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + done,
                                     static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }
    // The end of the text, as a sender that waits for the receiver's close does it.
    void finish() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }
    // Closes with a reset, as a crashing or hostile peer does.
    void reset() {
        const linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
    // How the receiver has ended the connection so far (drains what it might have sent).
    End end() {
        if (end_ != End::Open)
            return end_;
        char buf[256];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            end_ = End::Closed;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            end_ = End::Reset;
        return end_;
    }
    // How it ended, once our side is done with it: the connection's teardown runs on a thread
    // of its own, so the end may reach the peer a moment after the call that asked for it.
    End endOnceOver() {
        pollfd readable{fd_, POLLIN, 0};
        ::poll(&readable, 1, 5000);
        return end();
    }

private:
    int fd_;
    bool connected_ = false;
    End end_ = End::Open;
};

// Runs the event loop for a while, long enough for anything that would still follow (a
// further message, a late close) to show: only for proving that something does not happen.
void runFor(int ms) {
    waitUntil([] { return false; }, ms);
}

struct Message {
    QByteArray name, text;
    bool operator==(const Message&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << '{' << m.name.constData() << ", " << m.text.left(40).constData() << '}';
}

} // namespace

// A real server on loopback; reception hands whole messages to `received`.
class ReceptionTest : public ::testing::Test {
protected:
    void start(ReceptionLimits limits = {}) {
        reception = std::make_unique<Reception>(
            [this](const QByteArray& name, const QByteArray& text) {
                received.push_back({name, text});
                if (onDeliver)
                    onDeliver();
                return Delivery::Stored;
            },
            limits);
        reception->attach(ss);
        ss.OnClientRead = [this](QObject*, TCustomWinSocket* Socket) {
            ++reads;
            reception->clientRead(Socket);
        };
        // Port 0: the system picks one that nothing else holds, even on a busy machine.
        ss.setPort(0);
        ss.setActive(true);
        ASSERT_TRUE(ss.Active());
        port = ss.Socket()->LocalPort();
    }
    void SetUp() override {
        testBoxes().clear();
        resolver.answerAddress(kHonest, "pc-01");
        resolver.answerAddress(kHostile, "mallory");
    }
    void TearDown() override {
        ss.setActive(false);
        reception.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(testBoxes().errors().isEmpty())
            << testBoxes().errors().join(QLatin1Char('\n')).toStdString();
    }
    // The same server, with a handler that takes batches and may answer later.
    void startBatched(Reception::DeliverBatch deliver) {
        reception = std::make_unique<Reception>(std::move(deliver));
        reception->attach(ss);
        ss.OnClientRead = [this](QObject*, TCustomWinSocket* Socket) {
            reception->clientRead(Socket);
        };
        ss.setPort(0);
        ss.setActive(true);
        ASSERT_TRUE(ss.Active());
        port = ss.Socket()->LocalPort();
    }
    bool receivedCount(size_t n, int ms = 5000) {
        return waitUntil([&] { return received.size() >= n; }, ms);
    }

    InTempDir dir;
    FakeResolver& resolver = useFakeResolver();
    TServerSocket ss;
    std::unique_ptr<Reception> reception;
    std::vector<Message> received;
    std::function<void()> onDeliver;
    int reads = 0; // read events of the server's connections
    quint16 port = 0;
};

TEST_F(ReceptionTest, TextInBurstsIsOneMessageAndTheCloseComesOnlyOnceItIsHandedOn) {
    start();
    Peer peer(port);
    ASSERT_TRUE(peer.connected());
    peer.send("\xcf\xf0\xe8");
    ASSERT_TRUE(waitUntil([&] { return reads == 1; })); // the first burst is read on its own
    peer.send("\xe2\xe5\xf2");
    peer.finish();
    Peer::End endWhileHandled = Peer::End::Reset;
    onDeliver = [&] { endWhileHandled = peer.end(); };
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(endWhileHandled, Peer::End::Open);
    ASSERT_TRUE(waitUntil([&] { return peer.end() != Peer::End::Open; }));
    EXPECT_EQ(peer.end(), Peer::End::Closed);
    EXPECT_EQ(received, (std::vector<Message>{{"pc-01", "\xcf\xf0\xe8\xe2\xe5\xf2"}}));
    EXPECT_TRUE(waitUntil([&] { return reception->trackedConnections() == 0; }));
}

// A connection dropped for a newcomer hands its bytes on at once (its sender's name is known),
// and the handler may run a nested loop (a box): the dropped socket's own release must wait
// until its disconnect has returned.
TEST_F(ReceptionTest, ADroppedConnectionsMessageMayRunANestedLoop) {
    ReceptionLimits limits;
    limits.maxPerAddress = 1;
    limits.idleGraceMs = 0;
    start(limits);
    {
        Peer first(port); // names the address
        first.send("a");
        first.finish();
        ASSERT_TRUE(receivedCount(1));
    }
    Peer dropped(port);
    dropped.send("b");
    ASSERT_TRUE(waitUntil([&] { return reads >= 2; }));
    onDeliver = [] {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    Peer newcomer(port);
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received[1], (Message{"pc-01", "b"}));
    onDeliver = nullptr;
    EXPECT_TRUE(waitUntil([&] { return dropped.end() == Peer::End::Reset; }));
}

TEST_F(ReceptionTest, ConnectionWithoutBytesMakesNoMessage) {
    start();
    {
        Peer peer(port);
        ASSERT_TRUE(waitUntil([&] { return reception->openConnections() == 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return reception->trackedConnections() == 0; }));
    runFor(200);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(resolver.addressQueries().isEmpty());
}

// Connections that never end their text themselves: each ends by a timeout, with what it sent
// as its message, and its sender sees a clean close only after that.
TEST_F(ReceptionTest, SilentOrSlowConnectionsAreClosedKeepingWhatTheySent) {
    struct Case {
        const char* name;
        QByteArray first;
        int trickleMs; // a byte every so often after the first bytes; 0 for none
        bool makesMessage;
    };
    const Case cases[] = {
        {"silent after some bytes", "partial", 0, true},
        {"silent from the start", "", 0, false},
        {"trickling past the deadline", "t", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceptionLimits limits;
        limits.idleMs = 400;
        limits.deadlineMs = 900;
        received.clear();
        ss.setActive(false);
        reception.reset();
        start(limits);
        Peer peer(port, kHostile);
        peer.send(c.first);
        QByteArray sent = c.first;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (c.trickleMs > 0 && peer.end() == Peer::End::Open) {
                    peer.send("x");
                    sent += 'x';
                    runFor(c.trickleMs);
                }
                return peer.end() != Peer::End::Open;
            },
            5000));
        if (c.makesMessage) {
            ASSERT_EQ(received.size(), 1u);
            // The trickler's last byte may have come after the cut: never read, never kept.
            EXPECT_TRUE(sent.startsWith(received[0].text)) << received[0].text.constData();
            EXPECT_GE(received[0].text.size(), c.first.size());
            EXPECT_EQ(received[0].name, QByteArray("mallory"));
        } else {
            EXPECT_TRUE(received.empty());
        }
    }
}

TEST_F(ReceptionTest, OversizedMessageIsCutAndItsSenderSeesAFailure) {
    ReceptionLimits limits;
    limits.maxMessageBytes = 1000;
    start(limits);
    Peer peer(port);
    peer.send(QByteArray(5000, 'x'));
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(received[0].text, QByteArray(1000, 'x'));
    ASSERT_TRUE(waitUntil([&] { return peer.end() != Peer::End::Open; }));
    EXPECT_EQ(peer.end(), Peer::End::Reset);
    runFor(200);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(ReceptionTest, ResetsOpenNoBoxAndBytesBeforeAResetStillMakeAMessage) {
    start();
    for (int i = 0; i < 200; ++i) {
        Peer hostile(port, kHostile);
        ASSERT_TRUE(hostile.connected());
        if (i == 100) {
            const int before = reads;
            hostile.send("before the fault");
            ASSERT_TRUE(waitUntil([&] { return reads > before; })); // read, then the fault
        }
        hostile.reset();
    }
    Peer honest(port);
    honest.send("still heard");
    honest.finish();
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], (Message{"mallory", "before the fault"}));
    EXPECT_EQ(received[1], (Message{"pc-01", "still heard"}));
    ASSERT_TRUE(waitUntil([&] { return reception->trackedConnections() == 0; }));
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
    // TearDown checks that no box was shown.
}

// A hostile address holds connections open, idle or trickling a byte now and then: the
// honest sender is still heard at once, and every connection dropped for it sees a reset.
TEST_F(ReceptionTest, HeldConnectionsFromOneAddressSilenceNoOne) {
    struct Case {
        const char* name;
        int held;
        bool trickle;
    };
    for (const Case& c : {Case{"idle", 60, false}, Case{"trickling", 40, true}}) {
        SCOPED_TRACE(c.name);
        ReceptionLimits limits;
        limits.maxPerAddress = 8;
        limits.maxConnections = 20;
        limits.idleGraceMs = 100;
        received.clear();
        ss.setActive(false);
        reception.reset();
        start(limits);
        std::vector<std::unique_ptr<Peer>> hostile;
        for (int i = 0; i < c.held; ++i) {
            hostile.push_back(std::make_unique<Peer>(port, kHostile));
            if (c.trickle)
                hostile.back()->send("t");
        }
        // Once idle, those beyond the address's cap are dropped.
        ASSERT_TRUE(
            waitUntil([&] { return reception->openConnections() == limits.maxPerAddress; }, 5000));
        Peer honest(port);
        honest.send("hello");
        honest.finish();
        ASSERT_TRUE(
            waitUntil([&] { return !received.empty() && received.back().name == "pc-01"; }, 2000));
        EXPECT_EQ(received.back().text, QByteArray("hello"));
        EXPECT_EQ(honest.endOnceOver(), Peer::End::Closed);
        int reset = 0;
        for (auto& h : hostile) {
            EXPECT_NE(h->end(), Peer::End::Closed);
            reset += h->end() == Peer::End::Reset;
        }
        EXPECT_EQ(reset, c.held - limits.maxPerAddress);
    }
}

TEST_F(ReceptionTest, WithEverySlotBusyNewConnectionsWaitInTheBacklogUntilOneFrees) {
    ReceptionLimits limits;
    limits.maxConnections = 3;
    limits.idleGraceMs = 60000; // nobody counts as idle: nothing may be dropped
    start(limits);
    std::vector<std::unique_ptr<Peer>> busy;
    for (int i = 1; i <= 3; ++i) {
        busy.push_back(std::make_unique<Peer>(port, ipv4(127, 0, 0, 10 + i)));
        busy.back()->send("busy " + QByteArray::number(i));
    }
    ASSERT_TRUE(waitUntil([&] { return reads == 3; }));
    Peer late(port, ipv4(127, 0, 0, 20));
    late.send("late");
    late.finish();
    runFor(300);
    EXPECT_EQ(reception->trackedConnections(), 3); // not even accepted
    EXPECT_TRUE(received.empty());
    for (auto& b : busy)
        EXPECT_EQ(b->end(), Peer::End::Open);
    busy[0]->finish();
    ASSERT_TRUE(receivedCount(2));
    EXPECT_EQ(received, (std::vector<Message>{{"", "busy 1"}, {"", "late"}}));
    EXPECT_TRUE(waitUntil([&] { return late.end() == Peer::End::Closed; }));
}

TEST_F(ReceptionTest, ABurstFromOneSenderAllArrivesWithOneLookup) {
    ReceptionLimits limits;
    limits.maxPerAddress = 4;
    limits.maxConnections = 10;
    limits.idleGraceMs = 100;
    resolver.answerAddress(kHonest, "pc-01", 200);
    start(limits);
    std::vector<std::unique_ptr<Peer>> burst;
    for (int i = 0; i < 60; ++i) {
        burst.push_back(std::make_unique<Peer>(port));
        burst.back()->send("message " + QByteArray::number(i));
        burst.back()->finish();
    }
    ASSERT_TRUE(receivedCount(60, 10000));
    std::vector<Message> expected;
    for (int i = 0; i < 60; ++i)
        expected.push_back({"pc-01", "message " + QByteArray::number(i)});
    // The order of one sender's messages is kept.
    EXPECT_EQ(received, expected);
    EXPECT_EQ(resolver.addressQueries(), QList<quint32>{kHonest});
    for (auto& p : burst)
        EXPECT_TRUE(waitUntil([&] { return p->end() == Peer::End::Closed; }));
}

TEST_F(ReceptionTest, AHungLookupDelaysOnlyItsOwnSender) {
    resolver.silenceAddress(kHostile);
    ReceptionLimits limits;
    limits.lookupTimeoutMs = 1500;
    start(limits);
    Peer unnamed(port, kHostile);
    unnamed.send("first, unnamed");
    unnamed.finish();
    ASSERT_TRUE(waitUntil([&] { return reception->pendingMessages() == 1; }));
    Peer named(port);
    named.send("second, named");
    named.finish();
    ASSERT_TRUE(receivedCount(1, 1000));
    EXPECT_EQ(received[0], (Message{"pc-01", "second, named"}));
    EXPECT_EQ(unnamed.end(), Peer::End::Open); // not stored yet, so not closed
    ASSERT_TRUE(receivedCount(2, 3000));
    EXPECT_EQ(received[1], (Message{"", "first, unnamed"}));
    EXPECT_TRUE(waitUntil([&] { return unnamed.end() == Peer::End::Closed; }));
}

TEST_F(ReceptionTest, AHandlerWithABoxUpIsNeverEnteredAgain) {
    start();
    bool inside = false;
    bool overlapped = false;
    onDeliver = [&] {
        overlapped = overlapped || inside;
        inside = true;
        runFor(200); // a box's nested loop: further messages complete meanwhile
        inside = false;
    };
    std::vector<std::unique_ptr<Peer>> peers;
    for (quint32 from : {kHonest, kHostile, kHonest}) {
        peers.push_back(std::make_unique<Peer>(port, from));
        peers.back()->send("x");
        peers.back()->finish();
    }
    ASSERT_TRUE(receivedCount(3));
    EXPECT_FALSE(overlapped);
}

TEST_F(ReceptionTest, MessagesWaitWithTheirConnectionsOpenUntilTheHandlerCanTakeThem) {
    start();
    bool ready = false;
    reception->setReady([&] { return ready; });
    Peer peer(port);
    peer.send("early");
    peer.finish();
    ASSERT_TRUE(waitUntil([&] { return reception->pendingMessages() == 1; }));
    runFor(300);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(peer.end(), Peer::End::Open);
    ready = true;
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(received[0], (Message{"pc-01", "early"}));
    EXPECT_TRUE(waitUntil([&] { return peer.end() == Peer::End::Closed; }));
}

TEST_F(ReceptionTest, BytesHeldWhenTheServerStopsAreStillAMessage) {
    start();
    Peer peer(port);
    peer.send("before pause");
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    ss.setActive(false); // drops the connections without events
    ASSERT_TRUE(receivedCount(1));
    EXPECT_EQ(received[0].text, QByteArray("before pause"));
    EXPECT_EQ(reception->openConnections(), 0);
    // Dropped before its message was stored: never a clean close, as when the program dies.
    EXPECT_TRUE(waitUntil([&] { return peer.end() != Peer::End::Open; }));
    EXPECT_EQ(peer.end(), Peer::End::Reset);
}

TEST_F(ReceptionTest, AtTheEndWhatTheSystemHasAcceptedIsReadAndHandedOn) {
    resolver.answerAddress(kHonest, "pc-01", 300);
    start();
    Peer sent(port);
    sent.send("sent and closed");
    sent.finish();
    ASSERT_TRUE(waitUntil([&] { return reception->pendingMessages() == 1; }));
    Peer open(port);
    open.send("still open");
    ASSERT_TRUE(waitUntil([&] { return reception->openConnections() == 1; }));
    // Accepted by the system while the loop does not run: nobody has read it yet.
    Peer unread(port, kHostile);
    unread.send("never read before the end");
    unread.finish();
    ASSERT_TRUE(received.empty());
    reception->finishPending();
    EXPECT_EQ(received, (std::vector<Message>{{"mallory", "never read before the end"},
                                              {"pc-01", "sent and closed"},
                                              {"pc-01", "still open"}}));
    EXPECT_EQ(reception->pendingMessages(), 0);
    EXPECT_EQ(sent.endOnceOver(), Peer::End::Closed);
    EXPECT_EQ(unread.endOnceOver(), Peer::End::Closed);
}

// A handler that answers later: messages that end together go on as one batch, in order for
// one address, and each connection ends only when its batch is answered, as its answer says.
TEST_F(ReceptionTest, BatchesAreAnsweredLaterAndEachConnectionEndsAsItsAnswerSays) {
    std::vector<std::pair<std::vector<ReceivedMessage>, Reception::Done>> batches;
    startBatched([&](std::vector<ReceivedMessage> batch, Reception::Done done) {
        batches.emplace_back(std::move(batch), std::move(done));
    });

    std::vector<std::unique_ptr<Peer>> peers;
    for (const char* text : {"1", "2", "3"}) {
        peers.push_back(std::make_unique<Peer>(port));
        ASSERT_TRUE(peers.back()->connected());
        peers.back()->send(text);
        peers.back()->finish();
        // One at a time, so that their order is known.
        const int before = reception->pendingMessages();
        ASSERT_TRUE(waitUntil([&] { return reception->pendingMessages() > before; }));
    }
    std::vector<ReceivedMessage> taken;
    std::vector<std::pair<std::size_t, Reception::Done>> answers;
    ASSERT_TRUE(waitUntil([&] {
        for (auto& [batch, done] : std::exchange(batches, {})) {
            taken.insert(taken.end(), batch.begin(), batch.end());
            answers.emplace_back(batch.size(), std::move(done));
        }
        return taken.size() == 3;
    }));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].peerName, QByteArray("pc-01"));
        EXPECT_EQ(taken[i].text, QByteArray::number(static_cast<int>(i) + 1));
    }
    // Our side has closed none of them: a close is made at once, whatever the peer sees later.
    TServerWinSocket* server = ss.Socket();
    ASSERT_EQ(server->ActiveConnections(), 3);
    for (int i = 0; i < server->ActiveConnections(); ++i)
        EXPECT_TRUE(server->Connections(i)->Connected());
    for (const auto& peer : peers)
        EXPECT_EQ(peer->end(), Peer::End::Open);
    EXPECT_EQ(reception->pendingMessages(), 3);

    // Answered in the batches' order; the second message is not on disk.
    Deliveries outcomes{Delivery::Stored, Delivery::NotStored, Delivery::Stored};
    auto from = outcomes.begin();
    for (auto& [size, done] : answers) {
        done(Deliveries(from, from + static_cast<long>(size)));
        from += static_cast<long>(size);
    }
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(peers.begin(), peers.end(),
                           [](const auto& p) { return p->end() != Peer::End::Open; });
    }));
    EXPECT_EQ(peers[0]->end(), Peer::End::Closed);
    EXPECT_EQ(peers[1]->end(), Peer::End::Reset);
    EXPECT_EQ(peers[2]->end(), Peer::End::Closed);
    EXPECT_EQ(reception->pendingMessages(), 0);
}

// At the end of the run, batches whose answer comes later (the disk is slow) are waited for:
// every connection, one still open included, ends as its answer says before the windows go.
TEST_F(ReceptionTest, AtTheEndBatchesAnsweredLaterAreWaitedFor) {
    std::vector<std::pair<std::size_t, Reception::Done>> unanswered;
    startBatched([&](std::vector<ReceivedMessage> batch, Reception::Done done) {
        for (const ReceivedMessage& m : batch)
            received.push_back({m.peerName, m.text});
        unanswered.emplace_back(batch.size(), std::move(done));
    });
    Peer sent(port);
    sent.send("sent and closed");
    sent.finish();
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    Peer open(port);
    open.send("still open");
    ASSERT_TRUE(waitUntil([&] { return reception->openConnections() == 1; }));
    EXPECT_EQ(sent.end(), Peer::End::Open);
    // The disk answers only once the end has begun, a batch a loop turn.
    QTimer disk;
    disk.setInterval(0);
    QObject::connect(&disk, &QTimer::timeout, [&] {
        if (unanswered.empty())
            return;
        auto [n, done] = std::move(unanswered.front());
        unanswered.erase(unanswered.begin());
        done(Deliveries(n, Delivery::Stored));
    });
    disk.start();
    reception->finishPending();
    EXPECT_EQ(reception->pendingMessages(), 0);
    EXPECT_EQ(received,
              (std::vector<Message>{{"pc-01", "sent and closed"}, {"pc-01", "still open"}}));
    EXPECT_EQ(sent.endOnceOver(), Peer::End::Closed);
    EXPECT_EQ(open.endOnceOver(), Peer::End::Closed);
}
