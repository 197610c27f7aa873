#pragma once

#include "platform/socket_api.h"

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <memory>

// Hands a whole text to the platform over as many write reports as it takes. A text that the
// platform takes nothing of for the stall time counts as a send that timed out.
class WholeTextWriter {
public:
    explicit WholeTextWriter(std::function<void()> stalled);

    bool active() const { return active_; }
    // Starts a text, or adds one behind the text under way; written runs once all is sent.
    void add(const QByteArray& text, std::function<void()> written);

    enum class Progress { Done, Blocked, Failed };
    // Sends what the platform takes now; on Failed, error is the errno value.
    Progress flush(ISocketApi& api, int fd, int& error);
    // The finished text's callback; the writer is idle again.
    std::function<void()> finish();
    // Drops the text under way without its callback.
    void drop();

    void setStallTimeout(int ms) { stallMs_ = ms; }
    // Starts the stall clock again (a handler's box is up; the failure waits for it).
    void restartStallClock() { startStallClock(); }
    static constexpr int kDefaultStallMs = 30000;

private:
    void startStallClock();

    bool active_ = false;
    QByteArray text_;
    qsizetype offset_ = 0;
    std::function<void()> written_;
    std::function<void()> stalled_;
    // Made by the first text that has to wait: most sockets never write one.
    std::unique_ptr<QTimer> stall_;
    int stallMs_ = kDefaultStallMs;
};
