/*
 * Hands one whole text to the platform across as many flush calls as it takes, tracking how far it
 * got in offset_. A text added while another is under way is appended to it, and both callbacks
 * then run in order once all is sent. A stall timer, started when the platform blocks, reports a
 * send that makes no progress.
 */
#include "messaging/socket_text_writer.h"

#include <cerrno>
#include <utility>

WholeTextWriter::WholeTextWriter(std::function<void()> stalled) : stalled_(std::move(stalled)) {}

void WholeTextWriter::startStallClock() {
    if (!stall_) {
        stall_ = std::make_unique<QTimer>();
        stall_->setSingleShot(true);
        QObject::connect(stall_.get(), &QTimer::timeout, stalled_);
    }
    stall_->start(stallMs_);
}

void WholeTextWriter::add(const QByteArray& text, std::function<void()> written) {
    if (active_) {
        text_ += text;
        // The earlier callback runs before the later one.
        written_ = [first = std::move(written_), second = std::move(written)] {
            if (first)
                first();
            if (second)
                second();
        };
        return;
    }
    active_ = true;
    text_ = text;
    offset_ = 0;
    written_ = std::move(written);
}

WholeTextWriter::Progress WholeTextWriter::flush(ISocketApi& api, int fd, int& error) {
    bool progressed = false;
    while (offset_ < text_.size()) {
        const ssize_t r =
            api.send(fd, text_.constData() + offset_, static_cast<size_t>(text_.size() - offset_));
        if (r >= 0) {
            offset_ += r;
            progressed = progressed || r > 0;
            continue;
        }
        error = errno;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The clock restarts only when bytes went out in this call or it is not running, so a
            // send stuck at the same offset fails stallMs_ (30000 ms by default) after its first
            // block.
            if (progressed || !stall_ || !stall_->isActive())
                startStallClock();
            return Progress::Blocked;
        }
        return Progress::Failed;
    }
    return Progress::Done;
}

std::function<void()> WholeTextWriter::finish() {
    // Taken out before drop, which clears it.
    auto written = std::exchange(written_, nullptr);
    drop();
    return written;
}

void WholeTextWriter::drop() {
    active_ = false;
    text_.clear();
    offset_ = 0;
    written_ = nullptr;
    if (stall_)
        stall_->stop();
}
