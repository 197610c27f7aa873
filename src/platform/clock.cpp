#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr qint64 kMsPerDay = qint64(24) * 60 * 60 * 1000;

} // namespace

QTime SystemClock::timeOfDay() const {
    // Per thread, so that no lock is needed: the local time of day minus the system's clock,
    // as found at the start of the second last looked at.
    thread_local qint64 second = -1;
    thread_local qint64 offsetMs = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    if (now.tv_sec != second) {
        const QTime local = QTime::currentTime();
        second = now.tv_sec;
        offsetMs = local.msecsSinceStartOfDay() - ms % kMsPerDay;
    }
    const qint64 ofDay = ((ms % kMsPerDay + offsetMs) % kMsPerDay + kMsPerDay) % kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ofDay));
}

QByteArray longTimeText(const QTime& time) {
    if (!time.isValid())
        return {};
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(),
                                time.second());
    return QByteArray(text, n);
}
