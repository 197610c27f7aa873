#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds worker threads until the test opens it. pass() gives up after a bound, so that a test
// that goes wrong fails instead of hanging; it tells whether the gate was opened.
class Gate {
public:
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // Workers that have reached the gate so far (passed or waiting).
    int arrived() const {
        const std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};
