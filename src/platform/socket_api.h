#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <sys/types.h>

// An IPv4 address and port, both in host byte order.
struct SocketAddress {
    quint32 address = 0;
    quint16 port = 0;
};

// One socket's readiness reports, delivered on the user-interface thread while watched, and
// again on each loop turn for as long as the socket stays ready.
class IReadiness {
public:
    virtual ~IReadiness() = default;
    virtual void watch(bool readable, bool writable) = 0;
};

// The system calls behind the socket layer, each as thin as the call it stands for: a failure
// returns -1 (or false) and leaves its code in errno. The real one is the POSIX stream socket
// API with the event loop's notifiers; a fuzz target or a test may put a scripted one in its
// place with setSocketApi().
class ISocketApi {
public:
    enum class Option { ReuseAddress, FewConnectRetries, ResetOnClose, GracefulClose };
    enum class Receive { Take, Peek };

    virtual ~ISocketApi() = default;
    // A new non-blocking IPv4 stream socket.
    virtual int openStream() = 0;
    virtual int bind(int fd, SocketAddress local) = 0;
    virtual int listen(int fd, int backlog) = 0;
    // The next pending connection as a new non-blocking socket, and its peer.
    virtual int accept(int fd, SocketAddress& peer) = 0;
    virtual int connect(int fd, SocketAddress remote) = 0;
    virtual ssize_t receive(int fd, char* buffer, size_t size, Receive mode) = 0;
    // Never raises a signal for a connection the peer has closed.
    virtual ssize_t send(int fd, const char* bytes, size_t size) = 0;
    // Bytes waiting to be received (0 when it cannot tell).
    virtual int bytesWaiting(int fd) = 0;
    // The outcome of a connection attempt: 0, or the error code it ended with.
    virtual int pendingError(int fd) = 0;
    virtual bool peerAddress(int fd, SocketAddress& peer) = 0;
    virtual bool localAddress(int fd, SocketAddress& local) = 0;
    virtual void setOption(int fd, Option option) = 0;
    virtual int close(int fd) = 0;
    // Closes a connected socket later, on a thread of its own, and returns at once: tearing a
    // TCP connection down costs more than the rest of its handling, and in a flood the
    // user-interface thread would spend most of its time in it. Nothing may use the
    // descriptor after this call; a close that fails then goes unreported.
    // With Graceful, the socket is first set to end cleanly (GracefulClose), there too.
    enum class Ending { AsSet, Graceful };
    virtual void closeInBackground(int fd, Ending ending) {
        if (ending == Ending::Graceful)
            setOption(fd, Option::GracefulClose);
        close(fd);
    }
    // The address's host name by a blocking reverse lookup, or "" when it has none.
    virtual QByteArray reverseName(SocketAddress address) = 0;
    // Reports on the user-interface thread while asked to; never calls back inside watch().
    virtual std::unique_ptr<IReadiness> readiness(int fd, std::function<void()> readable,
                                                  std::function<void()> writable) = 0;
};

// The socket API in use: the POSIX one unless another was put in place.
ISocketApi& socketApi();
void setSocketApi(std::unique_ptr<ISocketApi> api);
