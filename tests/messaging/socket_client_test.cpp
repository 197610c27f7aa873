/*
 * Tests TClientSocket against a TServerSocket on an ephemeral loopback port and against raw
 * listeners, with a fake resolver answering names. The SocketClient fixture logs each client event
 * together with Active() at that moment, so tests compare the exact order of lookup, connecting,
 * connect, error and disconnect. Tests cover the normal send path, refused and unresolvable
 * connections, and turning the client on again or off during a lookup or connect. They also check
 * write notifications, that Host and Port are fixed while active, WriteTextAndClose with large
 * texts and failing peers, and the Qt-backed resolver.
 */
#include "messaging/socket_components.h"
#include "messaging/socket_error.h"
#include "platform/resolver.h"
#include "platform/services.h"
#include "socket_test_support.h"
#include "support/doubles.h"
#include "support/fake_resolver.h"
#include "support/test_env.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace sockettest;

namespace {

constexpr quint32 kLoopback = ipv4(127, 0, 0, 1);

// A client with its events logged, a fake resolver, and a server to talk to.
class SocketClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs the fake resolver in the services and keeps a pointer to it, to set answers and
        // read back the queries made.
        resolver = &useFakeResolver();
        cs.OnLookup = [this](QObject*, TCustomWinSocket*) { log << QStringLiteral("lookup"); };
        // Checks that the sender is the component itself, logs, then runs the test's hook, which
        // may switch the client off.
        cs.OnConnecting = [this](QObject* sender, TCustomWinSocket*) {
            EXPECT_EQ(sender, &cs);
            log << QStringLiteral("connecting active=%1").arg(cs.Active());
            if (onConnecting)
                onConnecting();
        };
        cs.OnConnect = [this](QObject*, TCustomWinSocket* s) {
            log << QStringLiteral("connect active=%1").arg(cs.Active());
            // Records the port the socket connected to, so a test can tell which listener the
            // client reached.
            connectedTo = s->AddressPort();
            if (onConnect)
                onConnect(s);
        };
        cs.OnDisconnect = [this](QObject*, TCustomWinSocket*) {
            // Also logs how many error boxes have been shown so far, which tells whether a box
            // came before the disconnect event.
            log << QStringLiteral("disconnect active=%1 boxes=%2")
                       .arg(cs.Active())
                       .arg(testBoxes().errors().size());
        };
        // The error kind is logged as its integer value, with the code.
        cs.OnError = [this](QObject*, TCustomWinSocket*, TErrorEvent e, int& code) {
            log << QStringLiteral("error %1 %2").arg(static_cast<int>(e)).arg(code);
        };
        server.OnClientRead = [this](QObject*, TCustomWinSocket* s) {
            received += s->ReadAvailableText();
        };
        server.OnClientDisconnect = [this](QObject*, TCustomWinSocket*) { ++serverClosed; };
        // The server listens first so its port can be read; pc-b resolves to the loopback and the
        // client targets that port, so pc-b reaches this server.
        server.setActive(true);
        serverPort = server.Socket()->LocalPort();
        resolver->answer("pc-b", {kLoopback});
        cs.setPort(serverPort);
    }

    // The connecting event fires before the connection is up, so it always logs Active() as 0.
    QString connectingLine() const { return QStringLiteral("connecting active=0"); }

    InTempDir dir;
    FakeResolver* resolver = nullptr;
    TServerSocket server;
    TClientSocket cs;
    quint16 serverPort = 0;
    QStringList log;
    QByteArray received;
    int serverClosed = 0;
    quint16 connectedTo = 0;
    // Hooks a test sets to act inside the connecting and connect events.
    std::function<void()> onConnecting;
    std::function<void(TCustomWinSocket*)> onConnect;
};

} // namespace

TEST_F(SocketClient, SendsInTheOrderLookupConnectingConnectDisconnect) {
    // What the send path does: one write on connect, then off.
    onConnect = [this](TCustomWinSocket* s) {
        EXPECT_EQ(s->WriteText("hi there"), 8);
        cs.setActive(false);
        log << QStringLiteral("after off");
    };
    cs.setHost("pc-b");
    cs.setActive(true);
    // Right after setActive(true) the client is not yet active; the lookup and connect happen
    // later in the event loop.
    EXPECT_FALSE(cs.Active());
    ASSERT_TRUE(waitUntil([&] { return serverClosed == 1; }));
    EXPECT_EQ(
        log,
        (QStringList{QStringLiteral("lookup"), connectingLine(), QStringLiteral("connect active=1"),
                     QStringLiteral("disconnect active=0 boxes=0"), QStringLiteral("after off")}));
    EXPECT_EQ(received, QByteArray("hi there"));
    // The name reached the resolver exactly once.
    EXPECT_EQ(resolver->hostQueries(), QList<QByteArray>{"pc-b"});
    EXPECT_FALSE(cs.Socket()->Connected());
}

TEST_F(SocketClient, ADottedAddressGoesThroughTheLookupToo) {
    // Even an IP literal is handed to the resolver rather than parsed by the client.
    cs.setHost("127.0.0.1");
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    EXPECT_EQ(resolver->hostQueries(), QList<QByteArray>{"127.0.0.1"});
    EXPECT_EQ(connectedTo, serverPort);
}

TEST_F(SocketClient, ARefusedConnectionIsAnAsynchronousErrorWithoutDisconnect) {
    quint16 closedPort = 0;
    // Holds a port on which nothing accepts, so the connect is refused.
    Fd reserved = reservePort(closedPort);
    cs.setPort(closedPort);
    cs.setHost("pc-b");
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return !testBoxes().errors().isEmpty(); }));
    // A short extra wait shows that no further events follow the error.
    spin(50);
    EXPECT_EQ(testBoxes().errors(),
              QStringList{QStringLiteral("Asynchronous socket error 10061.")});
    // No disconnect line: a refused connect reports only the error, after lookup and connecting.
    EXPECT_EQ(log,
              (QStringList{
                  QStringLiteral("lookup"), connectingLine(),
                  QStringLiteral("error %1 10061").arg(static_cast<int>(TErrorEvent::eeConnect))}));
    EXPECT_FALSE(cs.Active());
    // The next open starts afresh and can succeed.
    testBoxes().clear();
    cs.setPort(serverPort);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}

TEST_F(SocketClient, AnUnresolvableNameDisconnectsThenShowsTheLookupError) {
    // The fake resolver fails this name with code 11001.
    resolver->fail("nowhere", 11001);
    cs.setHost("nowhere");
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return !testBoxes().errors().isEmpty(); }));
    // The box adds no full stop after the closing quote, which sorts before it.
    EXPECT_EQ(testBoxes().errors(),
              QStringList{QStringLiteral("Windows socket error: Name or service not known (11001), "
                                         "on API 'ASync Lookup'")});
    // Unlike a refused connect, a failed lookup also fires OnDisconnect, and boxes=0 there shows
    // the error box comes only after it.
    EXPECT_EQ(
        log,
        (QStringList{QStringLiteral("lookup"),
                     QStringLiteral("error %1 11001").arg(static_cast<int>(TErrorEvent::eeLookup)),
                     QStringLiteral("disconnect active=0 boxes=0")}));
    // No socket handle remains afterwards.
    EXPECT_EQ(cs.Socket()->SocketHandle(), -1);
}

TEST_F(SocketClient, OffWhileLookingUpOrConnectingHasNoEffect) {
    // The answer for "slow" comes only after a delay, so the calls that follow land while the
    // lookup is pending.
    resolver->answer("slow", {kLoopback}, 100);
    cs.setHost("slow");
    // Switching off right after on, and again inside the connecting event, both do nothing: the
    // client still connects and logs connect with Active true.
    onConnecting = [this] { cs.setActive(false); };
    cs.setActive(true);
    cs.setActive(false);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("lookup"), connectingLine(),
                                QStringLiteral("connect active=1")}));
}

TEST_F(SocketClient, OnAgainWhileLookingUpRestartsWithTheCurrentHost) {
    // A second listener that counts accepts; the first lookup targets it, so any accept there
    // would mean the abandoned attempt went on.
    TServerSocket other;
    int otherAccepts = 0;
    other.OnClientConnect = [&](QObject*, TCustomWinSocket*) { ++otherAccepts; };
    other.setActive(true);
    // pc-a's answer is delayed, so the second setActive(true) arrives while that lookup is still
    // outstanding.
    resolver->answer("pc-a", {kLoopback}, 100);
    cs.setHost("pc-a");
    cs.setPort(other.Socket()->LocalPort());
    // Host and Port may change here because the client is not active during a lookup.
    cs.setActive(true);
    cs.setHost("pc-b");
    cs.setPort(serverPort);
    // Turning on again aborts the pending lookup and starts a new one with pc-b and the server's
    // port.
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    // Past the time of the first lookup's answer, and then a while for a connect it would start.
    ASSERT_TRUE(waitUntil([&] { return resolver->dueCount() == 2; }));
    spin(100);
    // Nothing reached the other listener, one connect went to the server, and the resolver counts
    // one aborted lookup.
    EXPECT_EQ(otherAccepts, 0);
    EXPECT_EQ(connectedTo, serverPort);
    EXPECT_EQ(resolver->abortedCount(), 1);
    EXPECT_EQ(log.count(QStringLiteral("connect active=1")), 1);
}

TEST_F(SocketClient, OnAgainWhileConnectingNeverLetsTheOldAttemptConnect) {
    // A listener whose queue is full leaves a connection attempt pending.
    quint16 fullPort = 0;
    // A listener with backlog 0 that never accepts; two nonblocking sockets then connect to it.
    Fd full = rawListener(fullPort, 0);
    std::vector<Fd> queued;
    for (int i = 0; i < 2; ++i) {
        // Nonblocking, so connect returns at once and leaves the handshake in progress instead of
        // blocking the test.
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in sa = loopback(fullPort);
        ::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        queued.push_back(std::move(fd));
    }
    // A backlog of 0 takes one connection; the other one's handshake waits.
    ASSERT_TRUE(waitUntil([&] {
        return tcpState(queued[0].get()) == TCP_ESTABLISHED ||
               tcpState(queued[1].get()) == TCP_ESTABLISHED;
    }));
    // pc-a resolves to the loopback, so the client's connect joins the full queue and stays
    // pending.
    resolver->answer("pc-a", {kLoopback});
    cs.setHost("pc-a");
    cs.setPort(fullPort);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return log.contains(connectingLine()); }));
    spin(100);
    // After 100 ms the client socket is still opening: its connect has not completed.
    ASSERT_TRUE(cs.Socket()->Opening());
    cs.setActive(true); // the same Host: a clean restart
    // Then host and port change and the client is turned on again, towards the server.
    cs.setHost("pc-b");
    cs.setPort(serverPort);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    // Let the old listener's queue drain: the old attempt is gone for good.
    queued.clear();
    spin(300);
    EXPECT_EQ(connectedTo, serverPort);
    EXPECT_EQ(log.count(QStringLiteral("connect active=1")), 1);
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}

TEST_F(SocketClient, AWriteNotificationComesOnceAfterConnectThenOnlyAfterASendWouldBlock) {
    quint16 rawPort = 0;
    Fd listener = rawListener(rawPort, 5, 64 * 1024);
    int writes = 0;
    cs.OnWrite = [&](QObject*, TCustomWinSocket*) { ++writes; };
    cs.setHost("pc-b");
    cs.setPort(rawPort);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active() && writes == 1; }));
    // Takes the pending connection; the peer reads nothing until later.
    Fd peer = acceptWaiting(listener);
    ASSERT_GE(peer.get(), 0);
    spin(100);
    EXPECT_EQ(writes, 1); // no storm on an idle connection
    // Fill the buffers until the platform would block.
    const QByteArray chunk = pattern(64 * 1024);
    int r = 0;
    // Writes 64 KiB chunks, at most 1000 times, until WriteText returns -1 because the platform
    // would block.
    for (int i = 0; i < 1000 && (r = cs.Socket()->WriteText(chunk)) != -1; ++i)
        ;
    // The peer has read nothing, so the buffers fill before the loop limit.
    ASSERT_EQ(r, -1);
    spin(50);
    EXPECT_EQ(writes, 1);
    // Once the peer drains, the platform tells again, once.
    bool eof = false;
    // Reading on the peer frees room; exactly one more OnWrite then follows.
    ASSERT_TRUE(waitUntil([&] {
        readSome(peer.get(), eof);
        return writes == 2;
    }));
    spin(100);
    EXPECT_EQ(writes, 2);
}

TEST_F(SocketClient, HostCannotChangeWhileActive) {
    cs.setHost("pc-b");
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    cs.setHost("pc-b");
    // The same host while active is accepted; a different host or port throws ESocketError and
    // leaves the host as it was.
    EXPECT_THROW(cs.setHost("pc-c"), ESocketError);
    EXPECT_THROW(cs.setPort(cs.Port() + 1), ESocketError);
    EXPECT_EQ(cs.Host(), QByteArray("pc-b"));
}

TEST_F(SocketClient, AWholeTextLargerThanTheBuffersArrivesWholeThenCloses) {
    // A raw peer with a small window that reads slowly.
    quint16 rawPort = 0;
    Fd listener = rawListener(rawPort, 5, 64 * 1024);
    // A size larger than the socket buffers, so WriteTextAndClose cannot write it at once and must
    // keep a remainder pending.
    const QByteArray text = pattern(moreThanTheBuffers());
    bool written = false;
    onConnect = [&](TCustomWinSocket* s) {
        // The callback runs once the whole text is written and logs whether the client was still
        // active then.
        s->WriteTextAndClose(text, [&] {
            written = true;
            log << QStringLiteral("written active=%1").arg(cs.Active());
        });
        // Right after the call part of the text is still pending, since it does not fit the
        // buffers.
        EXPECT_TRUE(s->WritePending());
    };
    cs.setHost("pc-b");
    cs.setPort(rawPort);
    cs.setActive(true);
    Fd peer;
    ASSERT_TRUE(waitUntil([&] {
        peer = acceptWaiting(listener);
        return peer.get() >= 0;
    }));
    QByteArray got;
    bool eof = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Reads up to 16 KiB per poll until end of file, with 60 s allowed for the slow
            // reader.
            got += readSome(peer.get(), eof, 16384);
            return eof;
        },
        60000));
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
    EXPECT_TRUE(written);
    // The last two log lines show the disconnect comes before the written callback, and the client
    // is already inactive when it runs.
    EXPECT_EQ(log.mid(log.size() - 2), (QStringList{QStringLiteral("disconnect active=0 boxes=0"),
                                                    QStringLiteral("written active=0")}));
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}

TEST_F(SocketClient, AWholeTextThatThePeerRefusesIsTheSendError) {
    quint16 rawPort = 0;
    Fd listener = rawListener(rawPort, 5, 64 * 1024);
    bool written = false;
    onConnect = [&](TCustomWinSocket* s) {
        // The written callback must never run here, since the peer resets before the text is
        // through.
        s->WriteTextAndClose(pattern(moreThanTheBuffers()), [&] { written = true; });
    };
    cs.setHost("pc-b");
    cs.setPort(rawPort);
    cs.setActive(true);
    Fd peer;
    ASSERT_TRUE(waitUntil([&] {
        peer = acceptWaiting(listener);
        return peer.get() >= 0;
    }));
    // The peer reads a little, then resets the connection.
    bool eof = false;
    ASSERT_TRUE(waitUntil([&] { return !readSome(peer.get(), eof).isEmpty(); }));
    // Lingering on with a zero timeout makes closing the peer send a reset instead of a normal
    // close.
    const linger hard{1, 0};
    ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return !testBoxes().errors().isEmpty(); }));
    EXPECT_FALSE(written);
    EXPECT_FALSE(cs.Active());
    const QString box = testBoxes().errors().first();
    // The system's error text varies, so only the prefix and the API name are checked.
    EXPECT_TRUE(box.startsWith(QStringLiteral("Windows socket error: ")) &&
                box.endsWith(QStringLiteral("on API 'send'")))
        << box.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("disconnect active=0 boxes=0")));
}

TEST_F(SocketClient, AWholeTextToAPeerThatStopsReadingFailsOnceItStalls) {
    quint16 rawPort = 0;
    Fd listener = rawListener(rawPort, 5, 64 * 1024);
    bool written = false;
    onConnect = [&](TCustomWinSocket* s) {
        // Sets a stall timeout of 300 on this connection; the write then fails with 10060 on
        // 'send' once the peer stops reading.
        s->setWriteStallTimeout(300);
        // 16 MiB is far more than the peer's small window and the buffers hold, so the write
        // stalls once the peer stops reading.
        s->WriteTextAndClose(pattern(16 * 1024 * 1024), [&] { written = true; });
    };
    cs.setHost("pc-b");
    cs.setPort(rawPort);
    cs.setActive(true);
    Fd peer;
    ASSERT_TRUE(waitUntil([&] {
        peer = acceptWaiting(listener);
        return peer.get() >= 0;
    }));
    // The peer takes a little, then never reads again.
    bool eof = false;
    ASSERT_TRUE(waitUntil([&] { return !readSome(peer.get(), eof).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !testBoxes().errors().isEmpty(); }));
    EXPECT_EQ(testBoxes().errors(),
              QStringList{QStringLiteral(
                  "Windows socket error: Connection timed out (10060), on API 'send'")});
    EXPECT_FALSE(written);
    EXPECT_FALSE(cs.Active());
    // An eeSend error with 10060, then the disconnect, end the log.
    EXPECT_EQ(
        log.mid(log.size() - 2),
        (QStringList{QStringLiteral("error %1 10060").arg(static_cast<int>(TErrorEvent::eeSend)),
                     QStringLiteral("disconnect active=0 boxes=0")}));
    // The socket is free for the next send.
    testBoxes().clear();
    // Clearing the hook means the next connect writes nothing; the same client then connects to
    // the server.
    onConnect = nullptr;
    cs.setPort(serverPort);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
}

TEST_F(SocketClient, RealResolverFindsLocalhostAndItsName) {
    // Puts QtResolver in the services in place of the fake; SetUp installs the fake again before
    // each test.
    services().resolver = std::make_unique<QtResolver>();
    cs.setHost("localhost");
    QByteArray peerName;
    // Reads the peer's host name on the connected socket.
    onConnect = [&](TCustomWinSocket* s) { peerName = s->PeerHostName(); };
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return cs.Active(); }));
    EXPECT_EQ(peerName, QByteArray("localhost"));

    QByteArray reverse = "unset";
    // A reverse lookup of the loopback; its callback never runs before lookupAddress returns, only
    // from the event loop.
    services().resolver->lookupAddress(kLoopback,
                                       [&](const AddressLookup& r) { reverse = r.hostName; });
    EXPECT_EQ(reverse, QByteArray("unset")); // never inside the call
    ASSERT_TRUE(waitUntil([&] { return reverse != "unset"; }));
    EXPECT_EQ(reverse, QByteArray("localhost"));

    // A dotted address is its own answer, given on a later turn too.
    QList<quint32> dotted;
    services().resolver->lookupHost("127.0.0.1",
                                    [&](const HostLookup& r) { dotted = r.addresses; });
    EXPECT_TRUE(dotted.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !dotted.isEmpty(); }));
    EXPECT_EQ(dotted, QList<quint32>{kLoopback});

    // An aborted lookup never answers, whichever way it would have been answered.
    int answered = 0;
    // lookupHost returns an id; aborting it at once means no answer arrives within 200 ms, for a
    // name or for a dotted address.
    for (const char* name : {"localhost", "127.0.0.1"}) {
        const int id =
            services().resolver->lookupHost(name, [&](const HostLookup&) { ++answered; });
        services().resolver->abort(id);
    }
    spin(200);
    EXPECT_EQ(answered, 0);
}
