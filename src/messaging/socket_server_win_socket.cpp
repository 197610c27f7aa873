#include "messaging/socket_error.h"
#include "messaging/socket_win_socket.h"
#include "platform/socket_api.h"
#include "platform/socket_limits.h"

#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <netinet/in.h>

TServerClientWinSocket::TServerClientWinSocket(int handle, TServerWinSocket* server,
                                               quint32 peerAddress, quint16 peerPort)
    : TCustomWinSocket(handle, server), server_(server), peerAddress_(peerAddress),
      peerPort_(peerPort) {
    setAddress(peerAddress, peerPort);
    markConnected();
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
    if (socket != SocketHandle())
        return;
    acceptOne();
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
    client->AsyncSelect(ConnectionNotifications);
    client->dispatch([&] {
        client->Event(client, TSocketEvent::seConnect);
        Event(client, TSocketEvent::seAccept);
    });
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
    QTimer::singleShot(0, this, [this, p = QPointer<TServerClientWinSocket>(client)] {
        if (p)
            release(p);
    });
}

void TServerWinSocket::release(TServerClientWinSocket* client) {
    if (client->dispatching()) {
        client->afterDispatch([this, self = QPointer<TServerWinSocket>(this),
                               p = QPointer<TServerClientWinSocket>(client)] {
            if (self && p)
                release(p);
        });
        return;
    }
    if (!connections_.removeOne(client))
        return;
    delete client;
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
            client->afterDispatch([p = QPointer<TServerClientWinSocket>(client)] { delete p; });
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
