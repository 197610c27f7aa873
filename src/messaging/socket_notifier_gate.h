#pragma once

#include "platform/socket_api.h"

#include <memory>

// The re-enabling rule between the platform's readiness reports and a socket's events: a read
// report is due again only after a receive call, a write report only after a send would have
// blocked, and no report is taken while a handler of the same socket is running (so a handler
// that opens a box is not entered again for its socket).
//
// Watching is not stopped for every handler: only a report that does arrive meanwhile (a
// nested loop runs) holds the socket's reports off until the last handler returns. Reports
// repeat while their condition holds, so the held one comes again then. Changing what the
// platform watches costs a wake-up of the event loop each time.
class NotifierGate {
public:
    enum Due : unsigned { Nothing = 0, Read = 1, Write = 2 };

    // A new platform socket's reports; nothing is due yet.
    void attach(std::unique_ptr<IReadiness> readiness);
    // Stops watching the socket. The reports object is kept until the next attach or the
    // gate's end: its report may be the one being handled now.
    void detach();

    void setDue(Due which, bool due);
    bool due(Due which) const { return (due_ & which) != 0; }

    // A handler of the socket starts or ends.
    void enter() { ++depth_; }
    void leave();
    bool dispatching() const { return depth_ > 0; }
    // A report has arrived: whether it may be handled now. When a handler is running, it is
    // not, and reports are held off until that handler returns (apply() then watches again).
    bool admit();

    // Watches for what the socket wants now, unless reports are held off.
    void apply(bool read, bool write);

private:
    std::unique_ptr<IReadiness> readiness_;
    std::unique_ptr<IReadiness> retired_;
    unsigned due_ = Nothing;
    int depth_ = 0;
    bool held_ = false;
};
