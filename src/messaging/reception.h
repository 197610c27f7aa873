#pragma once

#include "messaging/coalesced_call.h"
#include "platform/resolver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class TCustomServerSocket;
class TCustomWinSocket;
class TServerClientWinSocket;
class TServerWinSocket;

// Bounds that keep a hostile peer from exhausting the program or silencing other senders.
struct ReceptionLimits {
    // A message is cut here; the rest is never read and its connection is reset.
    qsizetype maxMessageBytes = qsizetype(1) << 20;
    // Connections still receiving from one address, and from all addresses together. Beyond
    // either, the oldest idle connection of the busiest address is reset.
    int maxPerAddress = 8;
    int maxConnections = 512;
    // A receiving connection counts as idle (one that may be dropped) once it has had no
    // bytes for this long, so a sender whose text is still on its way is never taken for one.
    int idleGraceMs = 500;
    // A connection that sends nothing for this long, or has not finished this long after its
    // first byte, is closed; what it sent is its message.
    int idleMs = 10000;
    int deadlineMs = 60000;
    // A reverse lookup that has not answered by then counts as finding no name.
    int lookupTimeoutMs = 3000;
    // A name found serves the address's further messages for this long.
    int nameCacheMs = 30000;
    // At the end of the run, how long connections already accepted are still read.
    int exitReadMs = 1000;
};

// Turns what the server's connections carry into whole messages and hands them on, each with
// the reverse name of its peer's address (as the name service gives it, "" when there is
// none). A message is everything a connection carries until the peer ends its stream, falls
// silent or runs out of time. Names are looked up off the user-interface thread, once per
// address for all the messages it has in flight; messages go on as soon as their names are
// known, in order among the messages of its address only, as a batch of everything ready at
// that moment, and never while the handler is still taking another batch. Its connection is
// closed cleanly only once the handler says the message is stored (or dropped on purpose), so
// a sender that sees the close knows its text is safe; otherwise it is reset.
enum class Delivery { Stored, NotStored };

struct ReceivedMessage {
    QByteArray peerName;
    QByteArray text;
};
using Deliveries = std::vector<Delivery>;

class Reception : public QObject {
    Q_OBJECT
public:
    // Takes one message and says at once what became of it.
    using Deliver = std::function<Delivery(const QByteArray& peerName, const QByteArray& text)>;
    // Takes a batch of messages and calls `done` once, now or later, with what became of
    // each, in the batch's order. Batches may be taken while earlier ones are not done yet.
    using Done = std::function<void(const Deliveries&)>;
    using DeliverBatch = std::function<void(std::vector<ReceivedMessage> batch, Done done)>;

    explicit Reception(Deliver deliver, ReceptionLimits limits = {}, QObject* parent = nullptr);
    explicit Reception(DeliverBatch deliver, ReceptionLimits limits = {},
                       QObject* parent = nullptr);
    ~Reception() override;

    // Binds the server's connect, disconnect and error events and the end of its peers'
    // streams; its read event must reach clientRead (the program routes it through
    // TForm1::ssClientRead).
    void attach(TCustomServerSocket& server);
    // Whether the handler can take messages now; until it can, they wait with their
    // connections open (at the start of the run, before every window exists).
    void setReady(std::function<bool()> ready) { canDeliver_ = std::move(ready); }

    void clientConnected(TCustomWinSocket* Socket);
    void clientRead(TCustomWinSocket* Socket);
    void clientFinished(TCustomWinSocket* Socket);
    void clientDisconnected(TCustomWinSocket* Socket);

    // For the end of the run, while the windows are still there: connections the system has
    // already accepted are taken and read for a short while, what every connection holds
    // then is its message, and every message is handed on once its name has come or its
    // lookup has timed out. Runs the event loop until then.
    void finishPending();

    // Connections still receiving their message.
    int openConnections() const { return receiving_; }
    // Connections known to the reception, receiving or waiting for their message's turn.
    int trackedConnections() const { return static_cast<int>(connections_.size()); }
    // Messages completed whose handler has not said yet what became of them (waiting for
    // their names, their turn or the disk).
    int pendingMessages() const { return pending_; }

private:
    struct Connection;
    struct Message;
    struct Sender;
    enum class Ending { Graceful, Reset };

    qint64 now() const { return clock_.elapsed(); }
    Connection* track(TServerClientWinSocket* socket);
    void admit(Connection& fresh);
    bool idle(const Connection& c, qint64 quietSince) const;
    Connection* oldestIdle(quint32 address, const Connection* except);
    Connection* busiestIdle(const Connection* except);
    void finish(Connection& c, Ending ending);
    void stopReceiving(Connection& c);
    void forget(TServerClientWinSocket* socket);
    void enqueue(quint32 address, QByteArray text, TServerClientWinSocket* socket, Ending ending);
    void lookUp(quint32 address);
    void named(quint32 address, IResolver::LookupId lookup, const QByteArray& name);
    void drain();
    void drainLater();
    void delivered(quint64 batch, const Deliveries& deliveries);
    void sweep();
    void updateGate();

    struct Closing {
        QPointer<TServerClientWinSocket> socket;
        Ending ending;
    };

    DeliverBatch deliver_;
    std::function<bool()> canDeliver_;
    // Batches handed on whose outcome has not come yet: how to end their connections.
    std::map<quint64, std::vector<Closing>> inFlight_;
    quint64 batches_ = 0;
    // Everything that ends in one turn of the loop goes on as one batch.
    CoalescedCall drainCall_;
    ReceptionLimits limits_;
    QPointer<TServerWinSocket> listener_;
    std::map<TServerClientWinSocket*, std::unique_ptr<Connection>> connections_;
    std::map<quint32, Sender> senders_;
    // Addresses whose next message can go on, in the order they became ready.
    std::deque<quint32> ready_;
    QElapsedTimer clock_;
    QTimer sweep_;
    int receiving_ = 0;
    int pending_ = 0;
    bool delivering_ = false;
    bool sweeping_ = false;
    bool ending_ = false;
};
