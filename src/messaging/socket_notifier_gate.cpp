/*
 * Keeps count of the socket's running handlers and stops watching when a report arrives during
 * one, so reports resume once the last handler leaves and apply() is called.
 */
#include "messaging/socket_notifier_gate.h"

void NotifierGate::attach(std::unique_ptr<IReadiness> readiness) {
    retired_.reset();
    readiness_ = std::move(readiness);
    due_ = Nothing;
}

void NotifierGate::detach() {
    if (readiness_) {
        readiness_->watch(false, false);
        retired_ = std::move(readiness_);
    }
    due_ = Nothing;
}

void NotifierGate::setDue(Due which, bool due) {
    due_ = due ? (due_ | which) : (due_ & ~unsigned(which));
}

void NotifierGate::leave() {
    if (--depth_ == 0)
        held_ = false;
}

bool NotifierGate::admit() {
    if (depth_ == 0)
        return true;
    held_ = true;
    return false;
}

void NotifierGate::apply(bool read, bool write) {
    if (!readiness_)
        return;
    // While held, nothing is watched, whatever is due.
    readiness_->watch(!held_ && read, !held_ && write);
}
