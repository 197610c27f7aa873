#include "messaging/reception.h"

#include "messaging/socket_components.h"
#include "messaging/socket_win_socket.h"
#include "platform/guard.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <algorithm>

namespace {

// What one batch holds at most; the rest waits for the next loop turn, so a flood keeps the
// program responsive.
constexpr std::size_t kBatchMessages = 512;
constexpr qsizetype kBatchBytes = qsizetype(4) << 20;
// Connections taken from the system's backlog at the end of the run, at most.
constexpr int kExitAccepts = 4096;

} // namespace

struct Reception::Connection {
    enum class State { Receiving, Finished };
    QPointer<TServerClientWinSocket> socket;
    quint32 address = 0;
    QByteArray buffer;
    State state = State::Receiving;
    qint64 lastActivity = 0;
    qint64 firstByte = -1;
    QMetaObject::Connection destroyed;
};

struct Reception::Message {
    QByteArray text;
    QPointer<TServerClientWinSocket> socket;
    Ending ending = Ending::Graceful;
    bool named = false;
    QByteArray name;
};

struct Reception::Sender {
    // Its connections still being received, so that making room scans only these.
    std::vector<Connection*> receiving;
    int open() const { return static_cast<int>(receiving.size()); }
    std::deque<Message> queue;
    // The name found last and until when it serves; a lookup under way, if any.
    QByteArray name;
    qint64 nameUntil = -1;
    IResolver::LookupId lookup = 0;
    bool inReady = false;
};

Reception::Reception(Deliver deliver, ReceptionLimits limits, QObject* parent)
    : Reception(DeliverBatch([deliver = std::move(deliver)](std::vector<ReceivedMessage> batch,
                                                            const Done& done) {
                    Deliveries deliveries;
                    for (const ReceivedMessage& m : batch) {
                        // A handler that fails has not stored the message either.
                        Delivery delivery = Delivery::NotStored;
                        guarded([&] { delivery = deliver(m.peerName, m.text); });
                        deliveries.push_back(delivery);
                    }
                    done(deliveries);
                }),
                limits, parent) {}

Reception::Reception(DeliverBatch deliver, ReceptionLimits limits, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)),
      drainCall_(this, [this] { guarded([this] { drain(); }); }), limits_(limits) {
    clock_.start();
    // Often enough that timeouts are kept closely and a held backlog is looked at again soon
    // after a connection has turned idle.
    const int shortest =
        std::min({limits_.idleGraceMs, limits_.idleMs / 10, limits_.deadlineMs / 10});
    sweep_.setInterval(std::clamp(shortest, 20, 250));
    connect(&sweep_, &QTimer::timeout, this, [this] { guarded([this] { sweep(); }); });
}

Reception::~Reception() {
    if (listener_)
        listener_->OnClientPeerFinished = nullptr;
    IResolver* resolver = services().resolver.get();
    for (const auto& [address, s] : senders_)
        if (resolver && s.lookup != 0)
            resolver->abort(s.lookup);
    for (const auto& [socket, c] : connections_)
        disconnect(c->destroyed);
}

void Reception::attach(TCustomServerSocket& server) {
    listener_ = server.Socket();
    server.OnClientConnect = [this](QObject*, TCustomWinSocket* Socket) {
        clientConnected(Socket);
    };
    server.OnClientDisconnect = [this](QObject*, TCustomWinSocket* Socket) {
        clientDisconnected(Socket);
    };
    // No peer can open a box: a failing connection is released quietly, and what it sent
    // before the fault is still its message.
    server.OnClientError = [](QObject*, TCustomWinSocket*, TErrorEvent, int& ErrorCode) {
        ErrorCode = 0;
    };
    // The peer's end of its stream ends the message; the connection stays open until the
    // message is stored.
    if (listener_)
        listener_->OnClientPeerFinished = [this](TCustomWinSocket* Socket) {
            clientFinished(Socket);
        };
}

Reception::Connection* Reception::track(TServerClientWinSocket* socket) {
    auto c = std::make_unique<Connection>();
    c->socket = socket;
    c->address = socket->RemoteIPv4();
    c->lastActivity = now();
    // The server drops its connections without events when it stops: keep what they sent.
    c->destroyed = connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    Connection* raw = c.get();
    connections_.emplace(socket, std::move(c));
    ++receiving_;
    senders_[raw->address].receiving.push_back(raw);
    if (!sweep_.isActive())
        sweep_.start();
    return raw;
}

void Reception::clientConnected(TCustomWinSocket* Socket) {
    auto* socket = qobject_cast<TServerClientWinSocket*>(Socket);
    if (!socket || connections_.count(socket))
        return;
    // Its sender takes a clean close as proof of storage: until then, an end of the program
    // (even a kill) shows it a reset.
    socket->ResetUnlessClosed();
    admit(*track(socket));
}

void Reception::admit(Connection& fresh) {
    if (ending_)
        return;
    // Room is made by resetting idle connections of whoever holds the most, never by turning
    // away a connection that may be carrying a text.
    while (senders_[fresh.address].open() > limits_.maxPerAddress) {
        Connection* victim = oldestIdle(fresh.address, &fresh);
        if (!victim)
            break;
        victim->socket->Abort();
    }
    while (receiving_ > limits_.maxConnections) {
        Connection* victim = busiestIdle(&fresh);
        if (!victim)
            break;
        victim->socket->Abort();
    }
    updateGate();
}

bool Reception::idle(const Connection& c, qint64 quietSince) const {
    return c.state == Connection::State::Receiving && c.socket && c.lastActivity <= quietSince &&
           c.socket->BytesWaiting() == 0;
}

Reception::Connection* Reception::oldestIdle(quint32 address, const Connection* except) {
    Connection* oldest = nullptr;
    const qint64 quietSince = now() - limits_.idleGraceMs;
    for (Connection* c : senders_[address].receiving)
        if (c != except && (!oldest || c->lastActivity < oldest->lastActivity) &&
            idle(*c, quietSince))
            oldest = c;
    return oldest;
}

Reception::Connection* Reception::busiestIdle(const Connection* except) {
    // The oldest idle connection of each address; the address holding the most gives its
    // own, the older one among equals.
    const qint64 quietSince = now() - limits_.idleGraceMs;
    Connection* victim = nullptr;
    int most = 0;
    for (const auto& [address, s] : senders_) {
        Connection* o = nullptr;
        for (Connection* c : s.receiving)
            if (c != except && (!o || c->lastActivity < o->lastActivity) && idle(*c, quietSince))
                o = c;
        if (!o)
            continue;
        const int open = s.open();
        if (!victim || open > most || (open == most && o->lastActivity < victim->lastActivity)) {
            victim = o;
            most = open;
        }
    }
    return victim;
}

void Reception::updateGate() {
    if (!listener_ || ending_)
        return;
    // With every slot taken and nothing to drop, the system's backlog holds the rest until a
    // slot frees or a connection turns idle (the sweep looks again).
    const bool full = receiving_ >= limits_.maxConnections && !busiestIdle(nullptr);
    const auto gate =
        full ? TServerWinSocket::AcceptGate::Held : TServerWinSocket::AcceptGate::Open;
    if (listener_->acceptGate() != gate)
        listener_->setAcceptGate(gate);
}

void Reception::clientRead(TCustomWinSocket* Socket) {
    auto* socket = qobject_cast<TServerClientWinSocket*>(Socket);
    if (!socket)
        return;
    auto it = connections_.find(socket);
    // A connection accepted before we watched it is watched from its first bytes on.
    if (it == connections_.end()) {
        clientConnected(socket);
        it = connections_.find(socket);
        if (it == connections_.end())
            return;
    }
    Connection* c = it->second.get();
    // A finished message takes no more bytes: they stay unread and the close refuses them.
    if (c->state != Connection::State::Receiving)
        return;
    const qsizetype room = limits_.maxMessageBytes - c->buffer.size();
    const QByteArray bytes = socket->ReadAvailableText(room);
    // A receive error has released the connection meanwhile, keeping what came before.
    it = connections_.find(socket);
    if (it == connections_.end() || it->second.get() != c)
        return;
    if (!bytes.isEmpty()) {
        c->buffer.append(bytes);
        c->lastActivity = now();
        if (c->firstByte < 0)
            c->firstByte = c->lastActivity;
    }
    // Cut at the cap: the sender sees its connection fail, since the rest was not taken.
    if (c->buffer.size() >= limits_.maxMessageBytes)
        finish(*c, Ending::Reset);
}

void Reception::clientFinished(TCustomWinSocket* Socket) {
    auto* socket = qobject_cast<TServerClientWinSocket*>(Socket);
    const auto it = connections_.find(socket);
    if (it == connections_.end()) {
        if (socket)
            socket->Close();
        return;
    }
    finish(*it->second, Ending::Graceful);
}

void Reception::clientDisconnected(TCustomWinSocket* Socket) {
    forget(qobject_cast<TServerClientWinSocket*>(Socket));
}

void Reception::finish(Connection& c, Ending ending) {
    if (c.state != Connection::State::Receiving)
        return;
    c.state = Connection::State::Finished;
    stopReceiving(c);
    QByteArray text = std::exchange(c.buffer, {});
    const QPointer<TServerClientWinSocket> socket = c.socket;
    if (text.isEmpty()) {
        // Nothing to store: a connection that sent nothing makes no message.
        if (socket)
            ending == Ending::Reset ? socket->Abort() : socket->Close();
    } else {
        enqueue(c.address, std::move(text), socket, ending);
    }
    updateGate();
}

void Reception::stopReceiving(Connection& c) {
    --receiving_;
    std::vector<Connection*>& list = senders_[c.address].receiving;
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
}

void Reception::forget(TServerClientWinSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    disconnect(c->destroyed);
    if (c->state == Connection::State::Receiving) {
        stopReceiving(*c);
        if (!c->buffer.isEmpty())
            enqueue(c->address, std::move(c->buffer), nullptr, Ending::Graceful);
        updateGate();
    }
    if (connections_.empty() && sweep_.isActive() && !ending_)
        sweep_.stop();
}

void Reception::enqueue(quint32 address, QByteArray text, TServerClientWinSocket* socket,
                        Ending ending) {
    Sender& s = senders_[address];
    Message m;
    m.text = std::move(text);
    m.socket = socket;
    m.ending = ending;
    // A name found a moment ago serves this message too: one lookup per address.
    if (s.nameUntil >= now()) {
        m.named = true;
        m.name = s.name;
    }
    s.queue.push_back(std::move(m));
    ++pending_;
    if (s.queue.front().named) {
        if (!s.inReady) {
            s.inReady = true;
            ready_.push_back(address);
        }
        // Everything that ends in this turn of the loop goes on as one batch.
        drainLater();
    } else if (s.lookup == 0) {
        lookUp(address);
    }
}

void Reception::lookUp(quint32 address) {
    IResolver* resolver = services().resolver.get();
    if (!resolver) {
        named(address, 0, {});
        return;
    }
    Sender& s = senders_[address];
    s.lookup = resolver->lookupAddress(address, [this, address](const AddressLookup& result) {
        guarded([&] { named(address, result.id, result.hostName); });
    });
    QTimer::singleShot(limits_.lookupTimeoutMs, this, [this, address, id = s.lookup] {
        guarded([&] {
            const auto it = senders_.find(address);
            if (it == senders_.end() || it->second.lookup != id)
                return;
            if (IResolver* r = services().resolver.get())
                r->abort(id);
            named(address, id, {});
        });
    });
}

void Reception::named(quint32 address, IResolver::LookupId lookup, const QByteArray& name) {
    const auto it = senders_.find(address);
    if (it == senders_.end())
        return;
    Sender& s = it->second;
    if (s.lookup != lookup)
        return;
    s.lookup = 0;
    s.name = name;
    s.nameUntil = now() + limits_.nameCacheMs;
    for (Message& m : s.queue)
        if (!m.named) {
            m.named = true;
            m.name = name;
        }
    if (!s.queue.empty() && !s.inReady) {
        s.inReady = true;
        ready_.push_back(address);
    }
    drain();
}

void Reception::drain() {
    // A handler may open a box whose nested loop completes further lookups: those wait here
    // until the batch before them has been taken in full.
    if (delivering_)
        return;
    if (canDeliver_ && !canDeliver_()) {
        // The sweep looks again.
        if (!sweep_.isActive())
            sweep_.start();
        return;
    }
    if (ready_.empty())
        return;
    const QScopedValueRollback<bool> delivering(delivering_, true);
    std::vector<ReceivedMessage> batch;
    std::vector<Closing> closing;
    qsizetype bytes = 0;
    while (!ready_.empty() && batch.size() < kBatchMessages && bytes < kBatchBytes) {
        const quint32 address = ready_.front();
        ready_.pop_front();
        Sender& s = senders_[address];
        s.inReady = false;
        if (s.queue.empty() || !s.queue.front().named)
            continue;
        Message m = std::move(s.queue.front());
        s.queue.pop_front();
        // Addresses take turns, one message each.
        if (!s.queue.empty() && s.queue.front().named) {
            s.inReady = true;
            ready_.push_back(address);
        }
        bytes += m.text.size();
        batch.push_back({std::move(m.name), std::move(m.text)});
        closing.push_back({m.socket, m.ending});
    }
    if (batch.empty())
        return;
    const quint64 id = ++batches_;
    inFlight_.emplace(id, std::move(closing));
    guarded([&] {
        deliver_(std::move(batch), [self = QPointer<Reception>(this), id](const Deliveries& d) {
            if (self)
                self->delivered(id, d);
        });
    });
    // What is left, or came while the handler ran a nested loop, goes on the next turn.
    if (!ready_.empty() && !ending_)
        drainLater();
}

void Reception::drainLater() {
    drainCall_.request();
}

void Reception::delivered(quint64 batch, const Deliveries& deliveries) {
    const auto it = inFlight_.find(batch);
    if (it == inFlight_.end())
        return;
    const std::vector<Closing> closing = std::move(it->second);
    inFlight_.erase(it);
    pending_ -= static_cast<int>(closing.size());
    // Only now does the sender see its connection end: cleanly when the text is stored (or
    // ignored), else with a reset, so it never takes a clean close for proof. A handler that
    // says nothing of a message has not stored it.
    for (std::size_t i = 0; i < closing.size(); ++i) {
        const Closing& c = closing[i];
        const Delivery delivery = i < deliveries.size() ? deliveries[i] : Delivery::NotStored;
        if (c.socket)
            guarded([&] {
                c.ending == Ending::Reset || delivery != Delivery::Stored ? c.socket->Abort()
                                                                          : c.socket->Close();
            });
    }
}

void Reception::sweep() {
    // A handler's box may run the loop, and this sweep's timer with it.
    if (sweeping_)
        return;
    const QScopedValueRollback<bool> sweeping(sweeping_, true);
    const qint64 t = now();
    std::vector<TServerClientWinSocket*> expired;
    for (const auto& [socket, c] : connections_) {
        if (c->state != Connection::State::Receiving)
            continue;
        if (t - c->lastActivity >= limits_.idleMs ||
            (c->firstByte >= 0 && t - c->firstByte >= limits_.deadlineMs))
            expired.push_back(socket);
    }
    // Silent or too slow: what it sent is its message.
    for (TServerClientWinSocket* socket : expired)
        if (const auto it = connections_.find(socket); it != connections_.end())
            finish(*it->second, Ending::Graceful);
    // Connections let in over an address's cap while all were busy go once they turn idle.
    std::vector<quint32> crowded;
    for (const auto& [address, s] : senders_)
        if (s.open() > limits_.maxPerAddress && !ending_)
            crowded.push_back(address);
    for (const quint32 address : crowded)
        while (senders_[address].open() > limits_.maxPerAddress) {
            Connection* victim = oldestIdle(address, nullptr);
            if (!victim)
                break;
            victim->socket->Abort();
        }
    updateGate();
    // Names kept for addresses with nothing in flight are let go once they no longer serve.
    for (auto it = senders_.begin(); it != senders_.end();) {
        const Sender& s = it->second;
        if (s.open() == 0 && s.queue.empty() && s.lookup == 0 && !s.inReady && s.nameUntil < t)
            it = senders_.erase(it);
        else
            ++it;
    }
    drain();
    if (connections_.empty() && senders_.empty() && !ending_)
        sweep_.stop();
}

void Reception::finishPending() {
    ending_ = true;
    // What the system has already accepted for us is read too, within a short bound; what
    // comes later stays in the backlog and is refused when the server closes.
    if (listener_) {
        listener_->AcceptPending(kExitAccepts);
        listener_->setAcceptGate(TServerWinSocket::AcceptGate::Held);
    }
    QElapsedTimer waited;
    waited.start();
    while (receiving_ > 0 && waited.elapsed() < limits_.exitReadMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Their connections are about to be dropped: the bytes so far are the message.
    std::vector<TServerClientWinSocket*> open;
    for (const auto& [socket, c] : connections_)
        if (c->state == Connection::State::Receiving)
            open.push_back(socket);
    for (TServerClientWinSocket* socket : open)
        if (const auto it = connections_.find(socket); it != connections_.end())
            finish(*it->second, Ending::Graceful);
    // Every lookup ends by its own timeout; the deadline only guards against a handler that
    // keeps the loop busy.
    waited.restart();
    while (pending_ > 0 && waited.elapsed() < limits_.lookupTimeoutMs + 1000) {
        drain();
        // With more ready to go, only a look at the events: the batches are taken at once.
        const bool more = !ready_.empty() && (!canDeliver_ || canDeliver_());
        if (pending_ > 0)
            QCoreApplication::processEvents(
                more ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents, 50);
    }
}
