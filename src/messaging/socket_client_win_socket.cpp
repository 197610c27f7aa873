/*
 * Opens a client connection in three steps: Open makes the socket and starts an asynchronous host
 * lookup, lookupComplete takes the first address found and starts a non-blocking connect, and
 * Connect marks the socket connected once the outcome is reported. Event handlers may close or
 * reopen the socket between steps, so each step first checks that the handle, lookup or generation
 * is still the one it began with.
 */
#include "messaging/socket_error.h"
#include "messaging/socket_win_socket.h"
#include "platform/guard.h"
#include "platform/resolver.h"
#include "platform/services.h"
#include "platform/socket_errors.h"

#include <QPointer>
#include <cerrno>

TClientWinSocket::TClientWinSocket(QObject* parent) : TCustomWinSocket(-1, parent) {}

TClientWinSocket::~TClientWinSocket() = default;

bool TClientWinSocket::Opening() const {
    // True from Open until the connect outcome arrives: while the lookup is pending, then while
    // connecting.
    return pendingLookup() != 0 || connecting();
}

void TClientWinSocket::Open(const QByteArray& host, int port) {
    // A restart: the earlier attempt goes without a trace and can never connect.
    closeQuietly();
    const int fd = socketApi().openStream();
    if (fd < 0)
        throw ESocketError(QStringLiteral("Can't create new socket"));
    attachHandle(fd);
    // Only the low 16 bits are kept: a port of 65537 becomes 1.
    const auto portBits = static_cast<quint16>(port & 0xFFFF);
    try {
        Event(this, TSocketEvent::seLookup);
        // A seLookup handler that closed or reopened the socket ends this attempt here.
        if (SocketHandle() != fd)
            return;
        QPointer<TClientWinSocket> self(this);
        const quint64 attempt = generation();
        lookupStarted(services().resolver->lookupHost(
            host, [self, attempt, portBits](const HostLookup& result) {
                TClientWinSocket* socket = self.data();
                // A lookup of a socket deleted or opened again since is dropped, as its generation
                // no longer matches.
                if (socket != nullptr && socket->generation() == attempt)
                    guarded([&] { socket->lookupComplete(result, portBits); });
            }));
    } catch (...) {
        Disconnect(fd);
        throw;
    }
}

void TClientWinSocket::lookupComplete(const HostLookup& result, quint16 port) {
    // A result of an aborted or superseded lookup is ignored.
    if (result.id != pendingLookup())
        return;
    lookupFinished();
    dispatch([&] {
        int error = result.error;
        QString text = result.errorText;
        // A lookup that succeeded but found no address is reported as wsa::NoData.
        if (error == 0 && result.addresses.isEmpty()) {
            error = wsa::NoData;
            text = socketErrorText(error);
        }
        if (error != 0) {
            int reported = error;
            Error(this, TErrorEvent::eeLookup, reported);
            Disconnect(SocketHandle());
            // The error handler may set reported to zero to keep the exception from being thrown.
            if (reported != 0)
                throw socketApiError(error, text, "ASync Lookup");
            return;
        }
        const int fd = SocketHandle();
        try {
            setAddress(result.addresses.first(), port);
            AsyncSelect(ConnectionNotifications);
            Event(this, TSocketEvent::seConnecting);
            if (SocketHandle() != fd)
                return;
            ISocketApi& api = socketApi();
            api.setOption(fd, ISocketApi::Option::FewConnectRetries);
            if (api.connect(fd, {result.addresses.first(), port}) == 0) {
                expectConnectOutcome(0);
                return;
            }
            const int e = errno;
            // A connect still under way is settled by the write notification.
            if (e == EINPROGRESS || e == EAGAIN || e == EWOULDBLOCK || e == EINTR)
                expectConnectOutcome(0);
            else if (e == ECONNREFUSED || e == ETIMEDOUT || e == EHOSTUNREACH)
                // Outcomes of the connection itself arrive as its notification.
                expectConnectOutcome(wsaCodeFromErrno(e));
            else
                throw socketApiErrorFromErrno(e, "connect");
        } catch (...) {
            Disconnect(fd);
            throw;
        }
    });
}

void TClientWinSocket::Connect(int socket) {
    if (socket != SocketHandle())
        return;
    markConnected();
    Event(this, TSocketEvent::seConnect);
}
