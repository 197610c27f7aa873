/*
 * Implements the scripted resolver. answer, fail and silence store a Script per host name or per
 * address, and a later script for the same key replaces the earlier one. Each lookup records its
 * query, takes the next id, marks it pending and looks up its script. Unless the script is silent,
 * it schedules the result on a timer. The result is delivered only if its id is still pending, so
 * abort() drops it; dueCount() counts every timer that fires either way. A silent lookup stays
 * pending forever.
 */
#include "support/fake_resolver.h"

#include "platform/guard.h"
#include "platform/services.h"
#include "platform/socket_errors.h"

#include <QHostAddress>
#include <QTimer>

void FakeResolver::answer(const QByteArray& name, QList<quint32> addresses, int delayMs) {
    Script s;
    s.addresses = std::move(addresses);
    s.delayMs = delayMs;
    hosts_[name] = s;
}

void FakeResolver::fail(const QByteArray& name, int code, int delayMs) {
    Script s;
    s.kind = Script::Kind::Fail;
    s.code = code;
    s.delayMs = delayMs;
    hosts_[name] = s;
}

void FakeResolver::silence(const QByteArray& name) {
    Script s;
    s.kind = Script::Kind::Silent;
    hosts_[name] = s;
}

void FakeResolver::answerAddress(quint32 address, const QByteArray& hostName, int delayMs) {
    Script s;
    s.hostName = hostName;
    s.delayMs = delayMs;
    addresses_[address] = s;
}

void FakeResolver::silenceAddress(quint32 address) {
    Script s;
    s.kind = Script::Kind::Silent;
    addresses_[address] = s;
}

void FakeResolver::deliverLater(LookupId id, int delayMs, std::function<void()> deliver) {
    // The timer runs on context_, so Qt drops callbacks that are still scheduled when the resolver
    // is destroyed.
    QTimer::singleShot(delayMs, &context_, [this, id, deliver = std::move(deliver)] {
        ++due_;
        // erase returns 1 only while the id is still pending, so an aborted lookup is counted as
        // due but never delivered.
        if (pending_.erase(id) != 0)
            guarded(deliver);
    });
}

IResolver::LookupId FakeResolver::lookupHost(const QByteArray& name, HostDone done) {
    hostQueries_.append(name);
    const LookupId id = next_++;
    pending_.insert(id);
    Script s;
    // A scripted name wins over parsing, so a dotted address can also be scripted to fail or stay
    // silent.
    if (hosts_.contains(name)) {
        s = hosts_.value(name);
    } else if (QHostAddress a; a.setAddress(QString::fromLatin1(name)) &&
                               a.protocol() == QAbstractSocket::IPv4Protocol) {
        s.addresses = {a.toIPv4Address()};
    } else {
        s.kind = Script::Kind::Fail;
        s.code = wsa::HostNotFound;
    }
    if (s.kind == Script::Kind::Silent)
        return id;
    HostLookup result;
    result.id = id;
    if (s.kind == Script::Kind::Fail) {
        result.error = s.code;
        result.errorText = socketErrorText(s.code);
    } else {
        result.addresses = s.addresses;
    }
    deliverLater(id, s.delayMs, [done = std::move(done), result] { done(result); });
    return id;
}

IResolver::LookupId FakeResolver::lookupAddress(quint32 address, AddressDone done) {
    addressQueries_.append(address);
    const LookupId id = next_++;
    pending_.insert(id);
    // An unscripted address yields a default Script: an answer with an empty host name and no
    // delay.
    const Script s = addresses_.value(address);
    if (s.kind == Script::Kind::Silent)
        return id;
    AddressLookup result;
    result.id = id;
    result.hostName = s.hostName;
    deliverLater(id, s.delayMs, [done = std::move(done), result] { done(result); });
    return id;
}

void FakeResolver::abort(LookupId id) {
    if (pending_.erase(id) != 0)
        ++aborted_;
}

FakeResolver& useFakeResolver() {
    auto resolver = std::make_unique<FakeResolver>();
    FakeResolver& ref = *resolver;
    services().resolver = std::move(resolver);
    return ref;
}
