/*
 * Tests TServerSocket by connecting raw sockets to it and logging its events. The SocketServer
 * fixture records listen, accept, connect and disconnect events and counts read events. Each read
 * either takes all available text or hands the connection to a test's readHandler. Its
 * client-disconnect handler also calls Close inside the event, so a nested close must do nothing.
 * Tests cover when closed connections are released, how read events re-arm, re-entry while a box
 * runs its loop, the accept gate, closing and pausing the server, port handling, the port being
 * fixed while active, and an Active set during loading.
 */
#include "messaging/socket_components.h"
#include "messaging/socket_error.h"
#include "platform/boxes.h"
#include "platform/services.h"
#include "socket_test_support.h"
#include "support/doubles.h"
#include "support/fake_resolver.h"
#include "support/test_env.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace sockettest;

namespace {

// A listening server on an ephemeral port that logs its events.
class SocketServer : public ::testing::Test {
protected:
    void SetUp() override {
        useFakeResolver();
        // Clearing the boxes keeps those from earlier tests out of this test's checks.
        testBoxes().clear();
        ss.OnLookup = [this](QObject*, TCustomWinSocket*) { log << QStringLiteral("lookup"); };
        ss.OnListen = [this](QObject*, TCustomWinSocket*) {
            log << QStringLiteral("listen active=%1").arg(ss.Active());
        };
        ss.OnDisconnect = [this](QObject*, TCustomWinSocket*) {
            log << QStringLiteral("disconnect active=%1").arg(ss.Active());
        };
        ss.OnAccept = [this](QObject*, TCustomWinSocket* s) {
            log << QStringLiteral("accept");
            // A guarded pointer to the newest accepted connection; it turns null when that object
            // is destroyed, which is how tests see the release.
            last = dynamic_cast<TServerClientWinSocket*>(s);
        };
        ss.OnClientConnect = [this](QObject* sender, TCustomWinSocket*) {
            log << QStringLiteral("client connect");
            // Client events come from the server's listening socket, not from the component.
            EXPECT_EQ(sender, ss.Socket());
        };
        ss.OnClientRead = [this](QObject* sender, TCustomWinSocket* s) {
            EXPECT_EQ(sender, ss.Socket());
            ++reads;
            if (readHandler)
                readHandler(s);
            else
                received += s->ReadAvailableText();
        };
        ss.OnClientDisconnect = [this](QObject*, TCustomWinSocket* s) {
            // Taken inside the event, where the ending connection is still listed.
            log << QStringLiteral("client disconnect listed=%1")
                       .arg(ss.Socket()->ActiveConnections());
            // Index 0 is the ending connection only when it is the sole one; tests with several
            // connections replace this handler.
            EXPECT_EQ(ss.Socket()->Connections(0), s);
            // The handler may call back into the connection: the lock is re-entrant and a
            // second disconnect inside the first one does nothing.
            s->Close();
        };
    }

    void listen() {
        ss.setActive(true);
        // The port the system picked, read after opening.
        port = ss.Socket()->LocalPort();
        ASSERT_NE(port, 0);
    }

    InTempDir dir;
    TServerSocket ss;
    QStringList log;
    QByteArray received;
    int reads = 0;
    std::function<void(TCustomWinSocket*)> readHandler;
    QPointer<TServerClientWinSocket> last;
    quint16 port = 0;
};

} // namespace

TEST_F(SocketServer, AcceptsReadsAndReleasesAClosedConnectionOnALaterTurn) {
    listen();
    EXPECT_TRUE(ss.Active());
    {
        Fd peer = rawConnect(port);
        // A non-null last means the accept has happened.
        ASSERT_TRUE(waitUntil([&] { return last; }));
        EXPECT_EQ(last->RemoteAddress(), QByteArray("127.0.0.1"));
        // Leaving the block closes the peer's descriptor, so the server sees the peer close.
        ASSERT_TRUE(sendAll(peer.get(), "hello"));
        ASSERT_TRUE(waitUntil([&] { return received == "hello"; }));
    }
    // The peer has closed: the disconnect event, then the release on a later turn.
    ASSERT_TRUE(waitUntil([&] { return last.isNull(); }));
    // Listening starts with lookup then listen; each connection brings client connect before
    // accept, then the disconnect while still listed.
    EXPECT_EQ(log, (QStringList{QStringLiteral("lookup"), QStringLiteral("listen active=1"),
                                QStringLiteral("client connect"), QStringLiteral("accept"),
                                QStringLiteral("client disconnect listed=1")}));
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}

TEST_F(SocketServer, ClosedByTheProgramStaysListedWithoutSocketUntilReleased) {
    listen();
    Fd peer = rawConnect(port);
    ASSERT_TRUE(waitUntil([&] { return last; }));
    // A close by the program keeps the object listed with its remote address readable but its
    // handle at -1; it is released later and the peer sees end of file.
    last->Close();
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 1);
    EXPECT_FALSE(last->Connected());
    EXPECT_EQ(last->SocketHandle(), -1);
    EXPECT_EQ(last->RemoteAddress(), QByteArray("127.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return last.isNull(); }));
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
    bool eof = false;
    ASSERT_TRUE(waitUntil([&] { return readSome(peer.get(), eof), eof; }));
}

TEST_F(SocketServer, BytesBeforeThePeersCloseAreReadBeforeTheClose) {
    listen();
    {
        Fd peer = rawConnect(port);
        // The peer sends and closes at once; the bytes are still read before the disconnect, the
        // last log line.
        ASSERT_TRUE(sendAll(peer.get(), "last words"));
    }
    ASSERT_TRUE(
        waitUntil([&] { return log.last().startsWith(QStringLiteral("client disconnect")); }));
    EXPECT_EQ(received, QByteArray("last words"));
}

TEST_F(SocketServer, ALongTextArrivesAsSeveralReadEventsWithNothingLost) {
    listen();
    const QByteArray text = pattern(3 * 1024 * 1024);
    Fd peer = rawConnect(port);
    // Sent in bursts, each one read before the next is sent, as a slow network would.
    for (qsizetype off = 0; off < text.size(); off += 256 * 1024) {
        const QByteArray burst = text.mid(off, 256 * 1024);
        ASSERT_TRUE(sendSpinning(peer.get(), burst));
        ASSERT_TRUE(waitUntil([&] { return received.size() == off + burst.size(); }));
    }
    peer.reset();
    // Up to 15 s for the release after the peer closes; more than one read event must have been
    // needed.
    ASSERT_TRUE(waitUntil([&] { return last.isNull(); }, 15000));
    EXPECT_GT(reads, 1);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

TEST_F(SocketServer, AHandlerThatDoesNotReadGetsNoFurtherReadEventsUntilItReads) {
    listen();
    TCustomWinSocket* conn = nullptr;
    // Records the connection but reads nothing.
    readHandler = [&](TCustomWinSocket* s) { conn = s; };
    Fd peer = rawConnect(port);
    ASSERT_TRUE(sendAll(peer.get(), "abc"));
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    // More bytes bring no new read event while the earlier ones stay unread.
    ASSERT_TRUE(sendAll(peer.get(), "def"));
    spin(200);
    EXPECT_EQ(reads, 1);
    // One receive takes everything waiting and re-enables the notification.
    EXPECT_EQ(conn->ReadAvailableText(), QByteArray("abcdef"));
    spin(100);
    // After that read nothing is waiting, so no event comes until more bytes arrive.
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(sendAll(peer.get(), "ghi"));
    ASSERT_TRUE(waitUntil([&] { return reads == 2; }));
}

TEST_F(SocketServer, AHandlerWithABoxUpIsNotEnteredAgainForItsConnection) {
    listen();
    Fd peer = rawConnect(port);
    int depth = 0;
    int deepest = 0;
    // depth counts nested entries into the handler; deepest must stay 1.
    readHandler = [&](TCustomWinSocket* s) {
        ++depth;
        deepest = std::max(deepest, depth);
        received += s->ReadAvailableText();
        if (reads == 1) {
            // More bytes and the peer's close arrive while the box is up, and the box's loop
            // runs with them waiting.
            testBoxes().whileShowing([&] {
                sendAll(peer.get(), "second");
                peer.reset();
                EXPECT_TRUE(
                    waitUntil([&] { return tcpState(s->SocketHandle()) == TCP_CLOSE_WAIT; }));
                QCoreApplication::processEvents();
            });
            // The box's loop runs whileShowing's action, during which this connection's read and
            // close are waiting but must not enter the handler again.
            services().boxes->information(QStringLiteral("box"));
        }
        --depth;
    };
    ASSERT_TRUE(waitUntil([&] { return last; }));
    ASSERT_TRUE(sendAll(peer.get(), "first"));
    ASSERT_TRUE(waitUntil([&] { return last.isNull(); }));
    // After the box, the second bytes come in a second, non-nested read event, and the connection
    // is released.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(received, QByteArray("firstsecond"));
    EXPECT_EQ(reads, 2);
}

TEST_F(SocketServer, ConnectionsEndedTogetherGoTogetherButNoneUnderItsRunningHandler) {
    listen();
    std::vector<Fd> peers;
    for (int i = 0; i < 5; ++i)
        peers.push_back(rawConnect(port));
    ASSERT_TRUE(waitUntil([&] { return ss.Socket()->ActiveConnections() == 5; }));
    std::vector<QPointer<TServerClientWinSocket>> connections;
    for (int i = 0; i < 5; ++i)
        connections.emplace_back(ss.Socket()->Connections(i));
    // Replaced so the default handler's index-0 check does not fire with five connections.
    ss.OnClientDisconnect = [](QObject*, TCustomWinSocket*) {};
    bool othersWentUnderTheBox = false;
    readHandler = [&](TCustomWinSocket* s) {
        received += s->ReadAvailableText();
        // The program closes every connection, this one too, then a box's loop runs.
        for (const auto& c : connections)
            c->Close();
        // While the box loop runs, the four others are released, leaving only the one under its
        // running handler.
        testBoxes().whileShowing([&] {
            othersWentUnderTheBox = waitUntil([&] {
                return std::count_if(connections.begin(), connections.end(),
                                     [](const auto& c) { return !c.isNull(); }) == 1;
            });
            QCoreApplication::processEvents();
        });
        services().boxes->information(QStringLiteral("box"));
        // Still the object this handler was given.
        EXPECT_FALSE(s->Connected());
        EXPECT_EQ(s->ReadAvailableText(), QByteArray());
    };
    ASSERT_TRUE(sendAll(peers[2].get(), "x"));
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    EXPECT_TRUE(othersWentUnderTheBox);
    // That last connection is released once its handler returns, and every peer then sees end of
    // file.
    ASSERT_TRUE(waitUntil([&] { return ss.Socket()->ActiveConnections() == 0; }));
    for (const auto& c : connections)
        EXPECT_TRUE(c.isNull());
    for (Fd& peer : peers) {
        bool eof = false;
        EXPECT_TRUE(waitUntil([&] { return readSome(peer.get(), eof), eof; }));
    }
}

TEST_F(SocketServer, SeveralWaitingConnectionsAreTakenAtOnceUntilTheGateCloses) {
    listen();
    // When the second connection is in, the gate is held, so the other three stay queued.
    ss.OnClientConnect = [this](QObject*, TCustomWinSocket*) {
        if (ss.Socket()->ActiveConnections() == 2)
            ss.Socket()->setAcceptGate(TServerWinSocket::AcceptGate::Held);
    };
    int writes = 0;
    ss.OnClientWrite = [&](QObject*, TCustomWinSocket*) { ++writes; };
    // All queued before the loop runs, so one listener report finds them all.
    std::vector<Fd> peers;
    for (int i = 0; i < 5; ++i)
        peers.push_back(rawConnect(port));
    ASSERT_TRUE(waitUntil([&] { return ss.Socket()->ActiveConnections() == 2; }));
    spin(100);
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 2);
    // Opening the gate lets the remaining three in.
    ss.Socket()->setAcceptGate(TServerWinSocket::AcceptGate::Open);
    ASSERT_TRUE(waitUntil([&] { return ss.Socket()->ActiveConnections() == 5; }));
    // Each fresh connection's write report came once, and none since: nothing would block.
    spin(100);
    // Five OnClientWrite events, one per connection, with none repeated since no write would
    // block.
    EXPECT_EQ(writes, 5);
}

TEST_F(SocketServer, PausingWhileAConnectionsHandlerHasABoxUpDropsItSafely) {
    listen();
    Fd peer = rawConnect(port);
    readHandler = [&](TCustomWinSocket* s) {
        // The box's loop switches the server off while this handler runs.
        testBoxes().whileShowing([&] { ss.setActive(false); });
        services().boxes->information(QStringLiteral("box"));
        // The connection is closed, but the object the handler holds is still there.
        EXPECT_FALSE(s->Connected());
        EXPECT_EQ(s->ReadAvailableText(), QByteArray());
    };
    ASSERT_TRUE(sendAll(peer.get(), "x"));
    ASSERT_TRUE(waitUntil([&] { return reads == 1; }));
    EXPECT_FALSE(ss.Active());
    // The server ends inactive with no listed connections, and the object is released once the
    // handler has returned.
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
    ASSERT_TRUE(waitUntil([&] { return last.isNull(); }));
}

TEST_F(SocketServer, ClosingDropsEveryConnectionWithoutEventsThenStopsListening) {
    listen();
    Fd a = rawConnect(port);
    Fd b = rawConnect(port);
    ASSERT_TRUE(waitUntil([&] { return ss.Socket()->ActiveConnections() == 2; }));
    log.clear();
    // Switching off fires only the server's own disconnect event, none per connection; peers see
    // end of file and new connects fail.
    ss.setActive(false);
    EXPECT_EQ(log, QStringList{QStringLiteral("disconnect active=0")});
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
    bool eof = false;
    ASSERT_TRUE(waitUntil([&] { return readSome(a.get(), eof), eof; }));
    EXPECT_FALSE(rawConnect(port).get() >= 0);
}

TEST_F(SocketServer, PortUsesItsLow16BitsToListenAndToConnect) {
    // A port above 65535 whose low 16 bits are a port held for the test.
    const ReservedPort reserved;
    // For example, a reserved port of 40000 gives 0x10000 + 40000 = 105536, whose low 16 bits are
    // 40000 again.
    const int port32 = 0x10000 + reserved.port();
    const auto expected = static_cast<quint16>(port32 & 0xFFFF);
    ss.setPort(port32);
    ss.setActive(true);
    EXPECT_EQ(ss.Socket()->LocalPort(), expected);

    TClientSocket cs;
    bool connected = false;
    cs.OnConnect = [&](QObject*, TCustomWinSocket* s) {
        connected = true;
        EXPECT_EQ(s->AddressPort(), expected);
    };
    cs.setHost("127.0.0.1");
    cs.setPort(port32);
    // Port() returns the 32-bit value as set, while the connection goes to its low 16 bits.
    EXPECT_EQ(cs.Port(), port32);
    cs.setActive(true);
    ASSERT_TRUE(waitUntil([&] { return connected && ss.Socket()->ActiveConnections() == 1; }));
}

TEST_F(SocketServer, APortInUseFailsTheOpenWithTheBindError) {
    listen();
    TServerSocket other;
    bool disconnected = false;
    other.OnDisconnect = [&](QObject*, TCustomWinSocket*) { disconnected = true; };
    // The same port ss already listens on, so bind fails.
    other.setPort(port);
    try {
        other.setActive(true);
        FAIL() << "opened a port in use";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Windows socket error: Address already in use (10048), on API "
                                 "'bind'"));
    }
    EXPECT_FALSE(other.Active());
    // The failed open still fires OnDisconnect and leaves no handle.
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(other.Socket()->SocketHandle(), -1);
    // The failed open leaves nothing behind: the port can be tried again.
    ss.setActive(false);
    other.setActive(true);
    EXPECT_TRUE(other.Active());
}

TEST_F(SocketServer, PortCannotChangeWhileActive) {
    listen();
    // The same value while active is no change and does not throw.
    ss.setPort(ss.Port()); // the same value is no change
    EXPECT_THROW(
        {
            try {
                // A different value throws with this message; it is rethrown so EXPECT_THROW sees
                // it.
                ss.setPort(ss.Port() + 1);
            } catch (const ESocketError& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Can't change value while socket is active"));
                throw;
            }
        },
        ESocketError);
    ss.setActive(false);
    ss.setPort(1234);
    EXPECT_EQ(ss.Port(), 1234);
}

TEST_F(SocketServer, ActiveSetWhileItsOwnerIsBuiltIsAppliedWhenBuildingEnds) {
    // Between BeginLoading and Loaded, setActive(true) is only recorded: no socket opens until
    // Loaded applies it.
    ss.BeginLoading();
    ss.setActive(true);
    EXPECT_FALSE(ss.Active());
    EXPECT_EQ(ss.Socket()->SocketHandle(), -1);
    ss.Loaded();
    EXPECT_TRUE(ss.Active());
    EXPECT_NE(ss.Socket()->LocalPort(), 0);
}
