#include "messaging/socket_error.h"
#include "messaging/socket_win_socket.h"
#include "platform/socket_api.h"
#include "platform/socket_limits.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cerrno>
#include <netinet/in.h>
#include <utility>

TServerClientWinSocket::TServerClientWinSocket(int handle, TServerWinSocket* server,
                                               quint32 peerAddress, quint16 peerPort)
    : TCustomWinSocket(handle, server), server_(server), peerAddress_(peerAddress),
      peerPort_(peerPort) {
    setAddress(peerAddress, peerPort);
    markConnected();
    setTeardown(Teardown::InBackground);
}

TServerClientWinSocket::~TServerClientWinSocket() = default;

QByteArray TServerClientWinSocket::RemoteAddress() const {
    return QByteArray::number(peerAddress_ >> 24) + '.' +
           QByteArray::number(peerAddress_ >> 16 & 0xFF) + '.' +
           QByteArray::number(peerAddress_ >> 8 & 0xFF) + '.' +
           QByteArray::number(peerAddress_ & 0xFF);
}

TServerWinSocket::TServerWinSocket(QObject* parent) : TCustomWinSocket(-1, parent) {}

TServerWinSocket::~TServerWinSocket() {
    destroyConnections();
    closeQuietly();
}

void TServerWinSocket::Listen(int port) {
    if (SocketHandle() >= 0)
        return;
    ISocketApi& api = socketApi();
    const int fd = api.openStream();
    if (fd < 0)
        throw ESocketError(QStringLiteral("Can't create new socket"));
    attachHandle(fd);
    try {
        Event(this, TSocketEvent::seLookup);
        const auto portBits = static_cast<quint16>(port & 0xFFFF);
        setAddress(INADDR_ANY, portBits);
        // Connections of an earlier run still in TIME_WAIT must not block a restart; a
        // listener that holds the port still does.
        api.setOption(fd, ISocketApi::Option::ReuseAddress);
        if (api.bind(fd, {INADDR_ANY, portBits}) != 0)
            throw socketApiErrorFromErrno(errno, "bind");
        AsyncSelect(AcceptNotification);
        Event(this, TSocketEvent::seListen);
        raiseOpenFileLimit();
        if (api.listen(fd, largestListenBacklog()) != 0)
            throw socketApiErrorFromErrno(errno, "listen");
    } catch (...) {
        Disconnect(fd);
        throw;
    }
}

int TServerWinSocket::ActiveConnections() const {
    return static_cast<int>(connections_.size());
}

TServerClientWinSocket* TServerWinSocket::Connections(int index) const {
    return index >= 0 && index < connections_.size() ? connections_[index] : nullptr;
}

void TServerWinSocket::Accept(int socket) {
    // Several per report, as long as the gate stays open: in a flood each report would
    // otherwise cost a loop turn of its own. Bounded, so the rest of the program runs too.
    constexpr int kAcceptsPerReport = 16;
    for (int i = 0; i < kAcceptsPerReport && socket == SocketHandle() && !readHeld(); ++i)
        if (!acceptOne())
            return;
}

int TServerWinSocket::AcceptPending(int max) {
    int accepted = 0;
    while (accepted < max && SocketHandle() >= 0 && acceptOne())
        ++accepted;
    return accepted;
}

void TServerWinSocket::setAcceptGate(AcceptGate gate) {
    gate_ = gate;
    updateNotifiers();
}

bool TServerWinSocket::acceptOne() {
    SocketAddress peer;
    const int fd = socketApi().accept(SocketHandle(), peer);
    if (fd < 0) {
        const int e = errno;
        // Out of descriptors or memory: the connection waits in the backlog; look again
        // shortly instead of spinning on it.
        if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM)
            pauseAccepting();
        return false;
    }
    auto* client = new TServerClientWinSocket(fd, this, peer.address, peer.port);
    connections_.append(client);
    client->OnSocketEvent = [this](TCustomWinSocket* s, TSocketEvent e) {
        clientEvent(static_cast<TServerClientWinSocket*>(s), e);
    };
    client->OnErrorEvent = [this](TCustomWinSocket* s, TErrorEvent e, int& code) {
        clientError(static_cast<TServerClientWinSocket*>(s), e, code);
    };
    if (OnClientPeerFinished)
        client->OnPeerFinished = [this](TCustomWinSocket* s) {
            if (OnClientPeerFinished)
                OnClientPeerFinished(s);
        };
    // A fresh connection can take bytes at once: its first write report follows its accept
    // events without a write notifier, which a connection that only reads then never needs.
    // What it holds already is read before the platform is asked to watch it: a sender that
    // wrote its text and closed is done with here, and is never watched at all.
    client->setWatching(Watching::Deferred);
    client->AsyncSelect(ConnectionNotifications, FirstWrite::Raised);
    const QPointer<TServerClientWinSocket> alive(client);
    client->dispatch([&] {
        client->Event(client, TSocketEvent::seConnect);
        Event(client, TSocketEvent::seAccept);
    });
    if (alive)
        client->reportWritable();
    if (alive && client->Connected() && !client->PeerFinished())
        client->takeWaiting();
    if (alive)
        client->setWatching(Watching::Live);
    return true;
}

void TServerWinSocket::Disconnect(int socket) {
    if (socket != SocketHandle())
        return;
    destroyConnections();
    TCustomWinSocket::Disconnect(socket);
}

void TServerWinSocket::clientEvent(TServerClientWinSocket* client, TSocketEvent event) {
    if (event == TSocketEvent::seDisconnect)
        scheduleRelease(client);
    if (OnClientSocketEvent)
        OnClientSocketEvent(client, event);
}

void TServerWinSocket::clientError(TServerClientWinSocket* client, TErrorEvent event, int& code) {
    if (OnClientErrorEvent)
        OnClientErrorEvent(client, event, code);
}

void TServerWinSocket::scheduleRelease(TServerClientWinSocket* client) {
    ended_.append(client);
    // One posted release serves every connection that ends before it runs.
    releaseCall_.request();
}

void TServerWinSocket::releaseEnded() {
    QSet<TServerClientWinSocket*> done;
    for (const QPointer<TServerClientWinSocket>& p : std::exchange(ended_, {})) {
        if (!p)
            continue;
        if (!p->dispatching()) {
            done.insert(p);
            continue;
        }
        // Its handler is still on the stack (a box is up): released once that returns. A
        // connection dropped with the server meanwhile has its own way out.
        if (connections_.contains(p))
            p->afterDispatch([self = QPointer<TServerWinSocket>(this), p] {
                if (self && p)
                    self->scheduleRelease(p);
            });
    }
    if (done.isEmpty())
        return;
    QList<QPointer<TServerClientWinSocket>> doomed;
    connections_.removeIf([&](TServerClientWinSocket* c) {
        if (!done.contains(c))
            return false;
        doomed.append(c);
        return true;
    });
    // Deleting one runs the handlers of its destruction, which may delete others.
    for (const QPointer<TServerClientWinSocket>& p : doomed)
        delete p.data();
}

void TServerWinSocket::destroyConnections() {
    QList<TServerClientWinSocket*> connections;
    connections.swap(connections_);
    for (TServerClientWinSocket* client : connections) {
        client->OnSocketEvent = nullptr;
        client->OnErrorEvent = nullptr;
        client->closeQuietly();
        if (client->dispatching()) {
            // Its handler is still on the stack (a box is up): it goes once that returns.
            client->setParent(nullptr);
            client->afterDispatch([p = QPointer<TServerClientWinSocket>(client)] {
                if (p)
                    p->deleteLater();
            });
        } else {
            delete client;
        }
    }
}

void TServerWinSocket::pauseAccepting() {
    setReadDue(false);
    updateNotifiers();
    QTimer::singleShot(100, this, [this, generation = generation()] {
        if (generation != this->generation())
            return;
        setReadDue(true);
        updateNotifiers();
    });
}
