#pragma once

#include <QObject>

#include <functional>
#include <utility>

// Runs a job on a later turn of the event loop, once however often it is asked for before
// then: one posted event serves a whole burst of requests. The job never runs after the
// context object is gone; the call must not outlive it (make it a member of the context).
class CoalescedCall {
public:
    CoalescedCall(QObject* context, std::function<void()> job)
        : context_(context), job_(std::move(job)) {}
    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void request() {
        if (std::exchange(posted_, true))
            return;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                posted_ = false;
                job_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context_;
    std::function<void()> job_;
    bool posted_ = false;
};
