#pragma once

#include "platform/socket_api.h"

#include <memory>

// The re-enabling rule between the platform's readiness reports and a socket's events: a read
// report is due again only after a receive call, a write report only after a send would have
// blocked, and no report comes while a handler of the same socket is running (so a handler
// that opens a box is not entered again for its socket).
class NotifierGate {
public:
    enum Due : unsigned { Nothing = 0, Read = 1, Write = 2 };

    // A new platform socket's reports; nothing is due yet.
    void attach(std::unique_ptr<IReadiness> readiness);
    void detach();

    void setDue(Due which, bool due);
    bool due(Due which) const { return (due_ & which) != 0; }

    // A handler of the socket starts or ends.
    void enter() { ++depth_; }
    void leave() { --depth_; }
    bool dispatching() const { return depth_ > 0; }

    // Watches for what the socket wants now, held back while a handler runs.
    void apply(bool read, bool write);

private:
    std::unique_ptr<IReadiness> readiness_;
    unsigned due_ = Nothing;
    int depth_ = 0;
};
