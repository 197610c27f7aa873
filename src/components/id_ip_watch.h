#pragma once

#include "components/id_component.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

// What a lookup of this computer's identity found: HostName and HostAddress, or the error
// that HostAddress raised.
struct HostIdentity {
    QByteArray hostName;
    QByteArray hostAddress;
    std::exception_ptr error;
};
using HostIdentityDone = std::function<void(const HostIdentity&)>;

// The address watch: answers this computer's current address and, when destroyed, writes its
// address history to HistoryFilename. The periodic watch is not built: Active is only stored.
class TIdIPWatch : public TIdComponent {
    Q_OBJECT
public:
    explicit TIdIPWatch(QObject* owner = nullptr);
    ~TIdIPWatch() override;

    // This computer's first IPv4 address in dotted form, resolved anew on every call. Raises
    // EIdSocketError ("Socket Error # <code>" CR LF text) or "List index out of bounds (0)".
    QByteArray HostAddress();

    // HostName, then HostAddress, found on a worker thread of their own, so that the caller
    // never waits for the name service (a dead name server holds a lookup for many seconds).
    // `done` runs later on this component's thread. Only the latest lookup answers: a newer
    // one, cancelLookup() or the component's end drops what an earlier one finds, and a
    // lookup still running at the end of the program is not waited for. LookupBusy is on
    // until the answer has been handed over.
    void lookUpIdentity(HostIdentityDone done);
    void cancelLookup();

    bool Active() const { return active_; }
    void setActive(bool value) { active_ = value; }
    bool HistoryEnabled() const { return historyEnabled_; }
    void setHistoryEnabled(bool value) { historyEnabled_ = value; }
    // A relative name is taken relative to the current directory.
    const QString& HistoryFilename() const { return historyFilename_; }
    void setHistoryFilename(const QString& value) { historyFilename_ = value; }
    int MaxHistoryEntries() const { return maxHistoryEntries_; }
    void setMaxHistoryEntries(int value) { maxHistoryEntries_ = value; }
    quint32 WatchInterval() const { return watchInterval_; }
    void setWatchInterval(quint32 value) { watchInterval_ = value; }
    std::function<void(QObject* Sender)> OnStatusChanged;

    const QList<QByteArray>& AddressHistory() const { return addressHistory_; }
    bool LookupBusy() const { return lookupBusy_; }

private:
    struct Mailbox;

    void writeHistory() const;
    void identityFound(quint64 serial, const HostIdentity& identity);

    bool active_ = false;
    bool historyEnabled_ = true;
    QString historyFilename_ = QStringLiteral("iphist.dat");
    int maxHistoryEntries_ = 25;
    quint32 watchInterval_ = 1000;
    QList<QByteArray> addressHistory_;
    bool lookupBusy_ = false;
    // Where workers post their answers; closed when the component goes.
    std::shared_ptr<Mailbox> mailbox_;
    quint64 lookupSerial_ = 0;
    HostIdentityDone lookupDone_;
};
