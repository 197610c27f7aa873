#include "messaging/socket_notifier_gate.h"

void NotifierGate::attach(std::unique_ptr<IReadiness> readiness) {
    readiness_ = std::move(readiness);
    due_ = Nothing;
}

void NotifierGate::detach() {
    readiness_.reset();
    due_ = Nothing;
}

void NotifierGate::setDue(Due which, bool due) {
    due_ = due ? (due_ | which) : (due_ & ~unsigned(which));
}

void NotifierGate::apply(bool read, bool write) {
    if (!readiness_)
        return;
    const bool idle = depth_ == 0;
    readiness_->watch(idle && read, idle && write);
}
