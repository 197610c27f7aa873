#include "messaging/socket_win_socket.h"

#include "messaging/socket_error.h"
#include "platform/guard.h"
#include "platform/resolver.h"
#include "platform/services.h"
#include "platform/socket_errors.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

namespace {

bool wouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

} // namespace

// Marks the handling of one notification: no report of the socket is taken until it ends, so
// a handler that opens a box (a nested loop) is not entered again for the same socket.
class DispatchScope {
public:
    explicit DispatchScope(TCustomWinSocket& socket) : socket_(socket) { socket_.gate_.enter(); }
    ~DispatchScope() { socket_.leaveDispatch(); }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    TCustomWinSocket& socket_;
};

TCustomWinSocket::TCustomWinSocket(int handle, QObject* parent)
    : QObject(parent), writer_([this] { writeStalled(); }) {
    if (handle >= 0)
        attachHandle(handle);
}

TCustomWinSocket::~TCustomWinSocket() {
    closeQuietly();
}

void TCustomWinSocket::attachHandle(int handle) {
    handle_ = handle;
    gracefulAtClose_ = false;
    ++generation_;
    asked_ = NoNotifications;
    state_ = State::Idle;
    const quint64 generation = generation_;
    gate_.attach(socketApi().readiness(
        handle,
        [this, generation] {
            if (generation == generation_)
                guarded([this] { readReady(); });
        },
        [this, generation] {
            if (generation == generation_)
                guarded([this] { writeReady(); });
        }));
}

void TCustomWinSocket::AsyncSelect(unsigned notifications, FirstWrite first) {
    asked_ = notifications;
    gate_.setDue(NotifierGate::Read, (notifications & (ReadNotification | AcceptNotification |
                                                       CloseNotification)) != 0);
    gate_.setDue(NotifierGate::Write, Connected() && (notifications & WriteNotification) != 0 &&
                                          first == FirstWrite::Watched);
    updateNotifiers();
}

void TCustomWinSocket::reportWritable() {
    // A send that would have blocked meanwhile is reported by the platform instead.
    if (!Connected() || !(asked_ & WriteNotification) || gate_.due(NotifierGate::Write))
        return;
    if (dispatching()) {
        // A handler's box is up: the report waits for it, as the platform's would.
        gate_.setDue(NotifierGate::Write, true);
        updateNotifiers();
        return;
    }
    DispatchScope scope(*this);
    Write(handle_);
}

void TCustomWinSocket::markConnected() {
    state_ = State::Connected;
    gate_.setDue(NotifierGate::Read, true);
    gate_.setDue(NotifierGate::Write, true);
    updateNotifiers();
}

void TCustomWinSocket::setAddress(quint32 address, quint16 port) {
    address_ = address;
    port_ = port;
}

void TCustomWinSocket::resetAddress() {
    address_ = 0;
    port_ = 0;
    if (Connected())
        state_ = State::Idle;
}

void TCustomWinSocket::expectConnectOutcome(int deferredError) {
    state_ = State::Connecting;
    if (deferredError != 0) {
        // Known already: kept off the write notifier, which would find no error left to read.
        state_ = State::ConnectOutcomeQueued;
        QTimer::singleShot(0, this, [this, deferredError, generation = generation_] {
            if (generation == generation_ && connecting())
                guarded([&] {
                    DispatchScope scope(*this);
                    connectNotification(deferredError);
                });
        });
    }
    updateNotifiers();
}

void TCustomWinSocket::setWatching(Watching watching) {
    watching_ = watching;
    updateNotifiers();
}

void TCustomWinSocket::updateNotifiers() {
    if (handle_ < 0 || watching_ == Watching::Deferred)
        return;
    const bool read = gate_.due(NotifierGate::Read) && !connecting() &&
                      state_ != State::PeerFinished && !readHeld() &&
                      (asked_ & (ReadNotification | AcceptNotification | CloseNotification));
    const bool write = (state_ == State::Connecting && (asked_ & ConnectNotification)) ||
                       (Connected() && gate_.due(NotifierGate::Write) &&
                        ((asked_ & WriteNotification) || writer_.active()));
    gate_.apply(read, write);
}

void TCustomWinSocket::closeHandle(CloseReport report) {
    const int fd = handle_;
    gate_.detach();
    handle_ = -1;
    ++generation_;
    asked_ = NoNotifications;
    state_ = State::Idle;
    if (fd < 0)
        return;
    if (teardown_ == Teardown::InBackground) {
        socketApi().closeInBackground(fd, std::exchange(gracefulAtClose_, false)
                                              ? ISocketApi::Ending::Graceful
                                              : ISocketApi::Ending::AsSet);
        return;
    }
    if (socketApi().close(fd) != 0 && errno != EINTR && report == CloseReport::Raise)
        throw socketApiErrorFromErrno(errno, "closesocket");
}

void TCustomWinSocket::closeQuietly() {
    if (lookupId_ != 0) {
        if (IResolver* resolver = services().resolver.get())
            resolver->abort(lookupId_);
        lookupId_ = 0;
    }
    writer_.drop();
    closeHandle(CloseReport::Quiet);
    resetAddress();
}

void TCustomWinSocket::dispatch(const std::function<void()>& f) {
    DispatchScope scope(*this);
    f();
}

void TCustomWinSocket::afterDispatch(std::function<void()> f) {
    afterDispatch_ = std::move(f);
    runAfterDispatch();
}

void TCustomWinSocket::leaveDispatch() {
    gate_.leave();
    updateNotifiers();
    runAfterDispatch();
}

void TCustomWinSocket::runAfterDispatch() {
    if (!gate_.dispatching() && afterDispatch_)
        std::exchange(afterDispatch_, nullptr)();
}

void TCustomWinSocket::readReady() {
    if (!gate_.admit()) {
        updateNotifiers();
        return;
    }
    DispatchScope scope(*this);
    const int fd = handle_;
    if (asked_ & AcceptNotification) {
        Accept(fd);
        return;
    }
    if (!Connected())
        return;
    ISocketApi& api = socketApi();
    if (api.bytesWaiting(fd) > 0) {
        gate_.setDue(NotifierGate::Read, false);
        const quint64 generation = generation_;
        Read(fd);
        // A sender that wrote its text and closed has usually finished by now: its end is
        // taken in this same report rather than in a loop turn of its own. Only when the
        // handler took what was there, as the platform would only then report again.
        if (generation == generation_ && state_ == State::Connected &&
            gate_.due(NotifierGate::Read))
            lookForEnd(fd, EndProbe::Quiet);
        return;
    }
    // Nothing waiting yet readable: the peer has closed, gracefully or not.
    lookForEnd(fd, EndProbe::Expected);
}

void TCustomWinSocket::lookForEnd(int fd, EndProbe probe) {
    char byte = 0;
    const ssize_t r = socketApi().receive(fd, &byte, 1, ISocketApi::Receive::Peek);
    if (r > 0) {
        if (probe == EndProbe::Quiet)
            return;
        gate_.setDue(NotifierGate::Read, false);
        Read(fd);
        return;
    }
    const int error = r == 0 ? 0 : errno;
    if (r < 0 && wouldBlock(error))
        return;
    state_ = State::PeerFinished;
    updateNotifiers();
    // A reset while a whole text is still being handed over means the text did not go out:
    // that is the send's failure.
    if (error != 0 && writer_.active()) {
        sendFailure(error);
        return;
    }
    closeNotification(error == 0 ? 0 : wsaCodeFromErrno(error));
}

void TCustomWinSocket::writeReady() {
    if (!gate_.admit()) {
        updateNotifiers();
        return;
    }
    DispatchScope scope(*this);
    const int fd = handle_;
    if (state_ == State::Connecting) {
        const int error = socketApi().pendingError(fd);
        connectNotification(error != 0 ? wsaCodeFromErrno(error) : 0);
        return;
    }
    if (!Connected())
        return;
    gate_.setDue(NotifierGate::Write, false);
    if (writer_.active()) {
        flushPendingWrite();
        return;
    }
    Write(fd);
}

void TCustomWinSocket::connectNotification(int error) {
    state_ = State::Idle;
    if (error == 0) {
        Connect(handle_);
        return;
    }
    int code = error;
    Error(this, TErrorEvent::eeConnect, code);
    // No disconnect event: the failed socket is dropped and the next open makes a new one.
    closeQuietly();
    if (code != 0)
        throw asyncSocketError(code);
}

void TCustomWinSocket::closeNotification(int error) {
    if (error == 0) {
        // A whole-text write goes on; the close follows once the text is handed over or the
        // send fails.
        if (writer_.active())
            return;
        if (OnPeerFinished) {
            OnPeerFinished(this);
            return;
        }
        Disconnect(handle_);
        return;
    }
    int code = error;
    Error(this, TErrorEvent::eeDisconnect, code);
    // The connection is gone: close it rather than leave a dead socket that never ends.
    Disconnect(handle_);
    if (code != 0)
        throw asyncSocketError(code);
}

void TCustomWinSocket::Accept(int /*socket*/) {}

void TCustomWinSocket::Connect(int /*socket*/) {}

void TCustomWinSocket::Read(int socket) {
    if (socket != handle_)
        return;
    Event(this, TSocketEvent::seRead);
}

void TCustomWinSocket::Write(int socket) {
    if (socket != handle_)
        return;
    Event(this, TSocketEvent::seWrite);
}

void TCustomWinSocket::Event(TCustomWinSocket* Socket, TSocketEvent SocketEvent) {
    if (OnSocketEvent)
        OnSocketEvent(Socket, SocketEvent);
}

void TCustomWinSocket::Error(TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode) {
    if (OnErrorEvent)
        OnErrorEvent(Socket, ErrorEvent, ErrorCode);
}

void TCustomWinSocket::Disconnect(int socket) {
    // A handler of the disconnect event may call back in: the second disconnect of the same
    // socket does nothing.
    if (socket != handle_ || (handle_ >= 0 && disconnecting_ == generation_))
        return;
    if (lookupId_ != 0) {
        if (IResolver* resolver = services().resolver.get())
            resolver->abort(lookupId_);
        lookupId_ = 0;
    }
    writer_.drop();
    if (handle_ < 0) {
        resetAddress();
        return;
    }
    const quint64 generation = generation_;
    disconnecting_ = generation;
    try {
        // A handler may run a nested loop (a box): a release of this socket due meanwhile
        // waits until the event has returned, as for any other handler of the socket.
        DispatchScope scope(*this);
        Event(this, TSocketEvent::seDisconnect);
    } catch (...) {
        // A failing handler must not leave a connection that can never be opened again.
        if (generation == generation_) {
            closeHandle(CloseReport::Quiet);
            resetAddress();
        }
        throw;
    }
    // A handler of the event may already have opened a new socket: leave that one be.
    if (generation != generation_)
        return;
    resetAddress();
    closeHandle(CloseReport::Raise);
}

void TCustomWinSocket::Close() {
    // A connection set to be reset if the program dies ends cleanly when closed on purpose;
    // one closed on another thread is set so there, just before its close.
    if (resetUnlessClosed_ && handle_ >= 0) {
        if (teardown_ == Teardown::InBackground)
            gracefulAtClose_ = true;
        else
            socketApi().setOption(handle_, ISocketApi::Option::GracefulClose);
    }
    Disconnect(handle_);
}

void TCustomWinSocket::ResetUnlessClosed() {
    if (handle_ >= 0)
        socketApi().setOption(handle_, ISocketApi::Option::ResetOnClose);
    resetUnlessClosed_ = true;
}

void TCustomWinSocket::Abort() {
    gracefulAtClose_ = false;
    if (handle_ >= 0)
        socketApi().setOption(handle_, ISocketApi::Option::ResetOnClose);
    Disconnect(handle_);
}

int TCustomWinSocket::BytesWaiting() const {
    return handle_ < 0 ? 0 : socketApi().bytesWaiting(handle_);
}

quint16 TCustomWinSocket::LocalPort() const {
    SocketAddress local;
    if (handle_ < 0 || !socketApi().localAddress(handle_, local))
        return 0;
    return local.port;
}

QByteArray TCustomWinSocket::ReadAvailableText() {
    return ReadAvailableText(std::numeric_limits<int>::max());
}

QByteArray TCustomWinSocket::ReadAvailableText(qsizetype max) {
    if (!Connected())
        return {};
    // Most texts fit one receive into this buffer; asking the size first would cost a call.
    static thread_local std::array<char, 64 * 1024> scratch;
    const auto first =
        static_cast<size_t>(std::clamp<qsizetype>(max, 0, static_cast<qsizetype>(scratch.size())));
    ISocketApi& api = socketApi();
    const ssize_t r = api.receive(handle_, scratch.data(), first, ISocketApi::Receive::Take);
    const int error = errno;
    // A receive call re-enables the read notification.
    gate_.setDue(NotifierGate::Read, true);
    updateNotifiers();
    if (r < 0) {
        if (!wouldBlock(error))
            receiveFailure(error);
        return {};
    }
    QByteArray bytes(scratch.data(), r);
    if (static_cast<size_t>(r) < scratch.size() || bytes.size() >= max)
        return bytes;
    // The buffer filled: take the rest of what is waiting at once, as one text.
    const auto rest =
        static_cast<qsizetype>(std::min<qsizetype>(api.bytesWaiting(handle_), max - bytes.size()));
    if (rest <= 0)
        return bytes;
    const qsizetype had = bytes.size();
    bytes.resize(had + rest);
    const ssize_t more = api.receive(handle_, bytes.data() + had, static_cast<size_t>(rest),
                                     ISocketApi::Receive::Take);
    // A failure here is seen again by the next report, which finds the stream ended; what
    // came before it is still this text.
    bytes.truncate(had + std::max<ssize_t>(more, 0));
    return bytes;
}

void TCustomWinSocket::receiveFailure(int errnoValue) {
    const int code = wsaCodeFromErrno(errnoValue);
    int reported = code;
    Error(this, TErrorEvent::eeReceive, reported);
    Disconnect(handle_);
    if (reported != 0)
        throw socketApiError(code, errnoText(errnoValue), "recv");
}

int TCustomWinSocket::WriteText(const QByteArray& text) {
    if (!Connected())
        return 0;
    // A whole-text write still under way keeps the connection's byte order.
    if (writer_.active())
        return -1;
    const ssize_t r = socketApi().send(handle_, text.constData(), static_cast<size_t>(text.size()));
    if (r >= 0)
        return static_cast<int>(r);
    const int error = errno;
    if (wouldBlock(error)) {
        // The platform tells again once it can take more.
        gate_.setDue(NotifierGate::Write, true);
        updateNotifiers();
        return -1;
    }
    sendFailure(error);
    return 0;
}

void TCustomWinSocket::sendFailure(int errnoValue) {
    writer_.drop();
    const int code = wsaCodeFromErrno(errnoValue);
    int reported = code;
    Error(this, TErrorEvent::eeSend, reported);
    Disconnect(handle_);
    if (reported != 0)
        throw socketApiError(code, errnoText(errnoValue), "send");
}

void TCustomWinSocket::WriteTextAndClose(const QByteArray& text, std::function<void()> written) {
    if (!Connected()) {
        int reported = wsa::NotConnected;
        Error(this, TErrorEvent::eeSend, reported);
        Disconnect(handle_);
        if (reported != 0)
            throw socketApiError(wsa::NotConnected, socketErrorText(wsa::NotConnected), "send");
        return;
    }
    writer_.add(text, std::move(written));
    flushPendingWrite();
}

void TCustomWinSocket::flushPendingWrite() {
    int error = 0;
    switch (writer_.flush(socketApi(), handle_, error)) {
    case WholeTextWriter::Progress::Blocked:
        gate_.setDue(NotifierGate::Write, true);
        updateNotifiers();
        return;
    case WholeTextWriter::Progress::Failed:
        sendFailure(error);
        return;
    case WholeTextWriter::Progress::Done:
        break;
    }
    auto written = writer_.finish();
    Disconnect(handle_);
    if (written)
        written();
}

void TCustomWinSocket::writeStalled() {
    if (!writer_.active())
        return;
    // A box of this socket's own is up: its handler is not to be entered from here.
    if (dispatching()) {
        writer_.restartStallClock();
        return;
    }
    guarded([this] {
        DispatchScope scope(*this);
        sendFailure(ETIMEDOUT);
    });
}

QByteArray TCustomWinSocket::PeerHostName() {
    if (!Connected())
        return {};
    SocketAddress peer;
    if (!socketApi().peerAddress(handle_, peer))
        throw socketApiErrorFromErrno(errno, "getpeername");
    return socketApi().reverseName(peer);
}
