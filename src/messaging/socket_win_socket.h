#pragma once

#include "messaging/coalesced_call.h"
#include "messaging/socket_notifier_gate.h"
#include "messaging/socket_text_writer.h"
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

struct HostLookup;
class TServerWinSocket;
class TServerClientWinSocket;

// What went wrong, by the kind of work that failed.
enum class TErrorEvent {
    eeGeneral,
    eeSend,
    eeReceive,
    eeConnect,
    eeDisconnect,
    eeAccept,
    eeLookup
};

// What happened on a socket, in the order of a connection's life.
enum class TSocketEvent {
    seLookup,
    seConnecting,
    seConnect,
    seDisconnect,
    seListen,
    seAccept,
    seWrite,
    seRead
};

// One non-blocking IPv4 stream socket and the notifications it asks for. The platform's
// readiness reports arrive on the user-interface thread and become socket events; a report
// comes again only after the call that re-enables it (a receive for read, a send that would
// block for write), and never while a handler for the same socket is still running.
class TCustomWinSocket : public QObject {
    Q_OBJECT
public:
    // Socket: the object the event is about (for a server's accept event, the new connection).
    using SocketEventCallback = std::function<void(TCustomWinSocket* Socket, TSocketEvent)>;
    // Setting ErrorCode to 0 suppresses the exception that would follow.
    using ErrorCallback =
        std::function<void(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode)>;

    ~TCustomWinSocket() override;

    // Every byte waiting now, in one receive call; "" when not connected or nothing waits.
    QByteArray ReadAvailableText();
    // The same, but at most max bytes; the rest stays waiting.
    QByteArray ReadAvailableText(qsizetype max);
    // How many bytes are waiting to be read now.
    int BytesWaiting() const;
    // One send call: the number of bytes the platform took, -1 when it would block, 0 when not
    // connected. What the platform did not take is not sent.
    int WriteText(const QByteArray& text);
    // Hands the whole text to the platform, over as many write notifications as it takes,
    // then disconnects (raising the disconnect event) and calls written. A failure is the
    // send error: error event, disconnect, ESocketError "... on API 'send'" (thrown from here
    // when it happens at once, else reported from the notification). A disconnect asked for
    // meanwhile drops the rest and written is not called.
    void WriteTextAndClose(const QByteArray& text, std::function<void()> written = {});
    // The peer's host name by a blocking reverse lookup, or "" when it has none.
    QByteArray PeerHostName();
    // Disconnects: the disconnect event, then a graceful close.
    void Close();
    // Disconnects with a reset: the peer sees its connection fail rather than end, and
    // anything it still sends is refused.
    void Abort();
    // From now on the connection ends cleanly only through Close(): however else it ends
    // (the program killed, the server dropping it) the peer sees a reset, so a peer that
    // waits for the clean close can trust it.
    void ResetUnlessClosed();
    // Whether the peer has ended its stream while this side is still open (only when
    // OnPeerFinished is set; otherwise the peer's end disconnects at once).
    bool PeerFinished() const { return state_ == State::PeerFinished; }

    bool Connected() const { return state_ == State::Connected || state_ == State::PeerFinished; }
    // The platform socket, or -1.
    int SocketHandle() const { return handle_; }
    // The socket address (host byte order): the peer's for a connection, the bound one for a
    // listener; 0.0.0.0:0 when closed.
    quint32 Address() const { return address_; }
    quint16 AddressPort() const { return port_; }
    // The port the platform socket is bound to here (0 when none).
    quint16 LocalPort() const;
    // Whether a whole-text write is still handing bytes to the platform.
    bool WritePending() const { return writer_.active(); }
    // A whole-text write that the platform takes nothing of for this long fails as a send
    // that timed out (10060), so a peer that stops reading cannot hold the socket for ever.
    void setWriteStallTimeout(int ms) { writer_.setStallTimeout(ms); }
    static constexpr int kDefaultWriteStallMs = WholeTextWriter::kDefaultStallMs;

    SocketEventCallback OnSocketEvent;
    ErrorCallback OnErrorEvent;
    // When set, a graceful end of the peer's stream calls it instead of disconnecting: this
    // side stays open (and the peer waiting) until Close() or Abort().
    std::function<void(TCustomWinSocket* Socket)> OnPeerFinished;

protected:
    explicit TCustomWinSocket(int handle, QObject* parent);

    // One step per kind of notification, each for the platform socket it concerns.
    virtual void Accept(int socket);
    virtual void Connect(int socket);
    virtual void Disconnect(int socket);
    virtual void Read(int socket);
    virtual void Write(int socket);
    virtual void Event(TCustomWinSocket* Socket, TSocketEvent SocketEvent);
    virtual void Error(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode);

    // Notification sets.
    enum Notification : unsigned {
        NoNotifications = 0,
        ReadNotification = 1,
        WriteNotification = 2,
        AcceptNotification = 4,
        ConnectNotification = 8,
        CloseNotification = 16,
        ConnectionNotifications =
            ReadNotification | WriteNotification | ConnectNotification | CloseNotification
    };

    // Takes a new platform socket (any old one must be gone).
    void attachHandle(int handle);
    // How the platform socket is closed: in place, so that a refused close can be reported
    // and the address is free at once, or handed to a closing thread (accepted connections,
    // whose teardown would otherwise take most of a flood's time on this thread).
    enum class Teardown { InPlace, InBackground };
    void setTeardown(Teardown teardown) { teardown_ = teardown; }
    // Asks for a set of notifications on the current socket. A connection that can surely take
    // bytes now (a fresh accept) may have its first write report raised by reportWritable()
    // instead of watching the platform for it.
    enum class FirstWrite { Watched, Raised };
    void AsyncSelect(unsigned notifications, FirstWrite first = FirstWrite::Watched);
    // Raises the write report that AsyncSelect(..., FirstWrite::Raised) left to the caller.
    void reportWritable();
    // A fresh accept is set up before the platform watches it (Deferred); Live hands over
    // what it wants watched by then. Taking what it already holds in between (takeWaiting)
    // spares a sender that wrote and closed a platform watch of its own.
    enum class Watching { Deferred, Live };
    void setWatching(Watching watching);
    // Handles what the socket already has, as a read report would.
    void takeWaiting() { readReady(); }
    // Closes everything at once with no event: pending lookup, socket, queued writes.
    void closeQuietly();
    // Marks a connection established: read and write notifications become due.
    void markConnected();
    void setAddress(quint32 address, quint16 port);
    // The connect outcome is awaited; a failure the platform reported at once is delivered
    // as a notification on a later loop turn, as the platform would have.
    void expectConnectOutcome(int deferredError);
    void lookupStarted(int id) { lookupId_ = id; }
    void lookupFinished() { lookupId_ = 0; }
    int pendingLookup() const { return lookupId_; }
    // Runs f as the handling of a notification: no report of this socket is taken meanwhile.
    void dispatch(const std::function<void()>& f);
    bool dispatching() const { return gate_.dispatching(); }
    // Runs f once no handler of this socket is running any more: at once when none is, else
    // as the last one returns. f must not destroy the socket, only arrange for that: the
    // returning handler's caller still uses it.
    void afterDispatch(std::function<void()> f);
    bool connecting() const {
        return state_ == State::Connecting || state_ == State::ConnectOutcomeQueued;
    }
    quint64 generation() const { return generation_; }
    // Whether read (or accept) notifications are held back by the object's own choice.
    virtual bool readHeld() const { return false; }
    void updateNotifiers();
    void setReadDue(bool due) { gate_.setDue(NotifierGate::Read, due); }

private:
    friend class DispatchScope;
    friend class TServerWinSocket;

    // Where the connection stands. Idle covers no socket and a socket not yet connecting
    // (a client looking its host up, a listener).
    enum class State { Idle, Connecting, ConnectOutcomeQueued, Connected, PeerFinished };

    void readReady();
    // Whether the peer has ended its stream, without taking any of it. Expected: the report
    // said the socket is readable but nothing is waiting, so bytes found now are read.
    enum class EndProbe { Quiet, Expected };
    void lookForEnd(int fd, EndProbe probe);
    void writeReady();
    void closeNotification(int error);
    void connectNotification(int error);
    void flushPendingWrite();
    void writeStalled();
    void sendFailure(int errnoValue);
    void receiveFailure(int errnoValue);
    // Closes the platform socket; a refused close is reported only when asked.
    enum class CloseReport { Quiet, Raise };
    void closeHandle(CloseReport report);
    void resetAddress();
    void leaveDispatch();
    void runAfterDispatch();

    int handle_ = -1;
    State state_ = State::Idle;
    quint32 address_ = 0;
    quint16 port_ = 0;
    int lookupId_ = 0;
    unsigned asked_ = NoNotifications;
    NotifierGate gate_;
    WholeTextWriter writer_;
    bool resetUnlessClosed_ = false;
    Watching watching_ = Watching::Live;
    // Close() asked for a clean end that the closing thread is to set.
    bool gracefulAtClose_ = false;
    Teardown teardown_ = Teardown::InPlace;
    // The disconnect under way, so that a handler of its event may call back in safely.
    quint64 disconnecting_ = 0;
    // Bumped whenever the platform socket changes, so queued work for an old one is dropped.
    quint64 generation_ = 0;
    std::function<void()> afterDispatch_;
};

// The client's socket: looks the host up, connects, and reports the connection.
class TClientWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    explicit TClientWinSocket(QObject* parent = nullptr);
    ~TClientWinSocket() override;

    // Client open: a new socket, the lookup event, an asynchronous lookup of host; on its
    // completion the connecting event and the connection to the low 16 bits of port. An attempt
    // that is still pending is dropped first without events, so it can never connect.
    void Open(const QByteArray& host, int port);
    // Drops a pending lookup or connection attempt without events.
    void Abandon() { closeQuietly(); }
    // Whether a lookup or connection attempt is under way.
    bool Opening() const;

protected:
    void Connect(int socket) override;

private:
    void lookupComplete(const HostLookup& result, quint16 port);
};

// One accepted connection; it knows its server and the peer's address from the accept.
class TServerClientWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    TServerClientWinSocket(int handle, TServerWinSocket* server, quint32 peerAddress,
                           quint16 peerPort);
    ~TServerClientWinSocket() override;

    TServerWinSocket* ServerWinSocket() const { return server_; }
    // The peer's IPv4 address as taken at accept; it stays after the connection closes.
    quint32 RemoteIPv4() const { return peerAddress_; }
    QByteArray RemoteAddress() const;
    quint16 RemotePort() const { return peerPort_; }

private:
    QPointer<TServerWinSocket> server_;
    quint32 peerAddress_;
    quint16 peerPort_;
};

// The listening socket and its accepted connections, in accept order.
class TServerWinSocket : public TCustomWinSocket {
    Q_OBJECT
public:
    explicit TServerWinSocket(QObject* parent = nullptr);
    ~TServerWinSocket() override;

    // Server open on all local interfaces and the low 16 bits of port, with the largest
    // backlog the system allows.
    void Listen(int port);
    // Accepts what the system has queued now, at most max connections, as accept
    // notifications would (each raises its connect and accept events). Returns the count.
    int AcceptPending(int max);
    // Whether new connections are taken: while held, they wait in the system's backlog.
    enum class AcceptGate { Open, Held };
    void setAcceptGate(AcceptGate gate);
    AcceptGate acceptGate() const { return gate_; }
    int ActiveConnections() const;
    TServerClientWinSocket* Connections(int index) const;

    // Where the connections' events and errors go (Socket: the connection).
    SocketEventCallback OnClientSocketEvent;
    ErrorCallback OnClientErrorEvent;
    // When set, every new connection's OnPeerFinished goes here.
    std::function<void(TCustomWinSocket* Socket)> OnClientPeerFinished;

protected:
    void Accept(int socket) override;
    // Server close: every connection destroyed at once without events, then the listener.
    void Disconnect(int socket) override;
    bool readHeld() const override { return gate_ == AcceptGate::Held; }

private:
    void clientEvent(TServerClientWinSocket* client, TSocketEvent event);
    void clientError(TServerClientWinSocket* client, TErrorEvent event, int& code);
    void scheduleRelease(TServerClientWinSocket* client);
    void releaseEnded();
    void destroyConnections();
    void pauseAccepting();
    bool acceptOne();

    QList<TServerClientWinSocket*> connections_;
    AcceptGate gate_ = AcceptGate::Open;
    // Connections whose disconnect has run, released together on the next loop turn.
    QList<QPointer<TServerClientWinSocket>> ended_;
    CoalescedCall releaseCall_{this, [this] { releaseEnded(); }};
};
