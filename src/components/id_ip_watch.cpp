#include "components/id_ip_watch.h"

#include "components/id_stack.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/guard.h"

#include <QFile>
#include <QMetaObject>

#include <mutex>
#include <thread>

// A worker may finish after the component has gone: it posts only while this holds one.
struct TIdIPWatch::Mailbox {
    std::mutex mutex;
    TIdIPWatch* watch = nullptr;
};

TIdIPWatch::TIdIPWatch(QObject* owner)
    : TIdComponent(owner), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->watch = this;
}

TIdIPWatch::~TIdIPWatch() {
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->watch = nullptr;
    }
    active_ = false;
    // A destructor cannot throw: a history that cannot be written is reported and the
    // program goes on ending.
    if (historyEnabled_)
        guarded([this] { writeHistory(); });
}

QByteArray TIdIPWatch::HostAddress() {
    lookupBusy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{lookupBusy_};
    return SocketStack()->FirstHostAddress();
}

void TIdIPWatch::writeHistory() const {
    QFile file(bareFilePath(historyFilename_));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(historyFilename_);
    QByteArray bytes;
    for (const QByteArray& entry : addressHistory_)
        bytes += entry + "\r\n";
    if (file.write(bytes) != bytes.size())
        throw EFCreateError(historyFilename_);
}

void TIdIPWatch::lookUpIdentity(HostIdentityDone done) {
    const quint64 serial = ++lookupSerial_;
    lookupDone_ = std::move(done);
    lookupBusy_ = true;
    // A stack of the worker's own: the shared one may be gone before a hung lookup returns.
    std::thread([stack = makeSocketStack(), mailbox = mailbox_, serial] {
        HostIdentity identity;
        try {
            identity.hostName = stack->QueryHostName();
            identity.hostAddress = stack->FirstHostAddress();
        } catch (...) {
            identity.error = std::current_exception();
        }
        const std::lock_guard lock(mailbox->mutex);
        if (TIdIPWatch* watch = mailbox->watch)
            QMetaObject::invokeMethod(
                watch, [watch, serial, identity] { watch->identityFound(serial, identity); },
                Qt::QueuedConnection);
    }).detach();
}

void TIdIPWatch::cancelLookup() {
    ++lookupSerial_;
    lookupDone_ = nullptr;
    lookupBusy_ = false;
}

void TIdIPWatch::identityFound(quint64 serial, const HostIdentity& identity) {
    if (serial != lookupSerial_ || !lookupDone_)
        return;
    lookupBusy_ = false;
    const HostIdentityDone done = std::exchange(lookupDone_, nullptr);
    guarded([&] { done(identity); });
}
