#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr qint64 kMsPerDay = qint64(24) * 60 * 60 * 1000;

} // namespace

QTime SystemClock::timeOfDay() const {
    // Per thread, so that no lock is needed: the zone's offset from the system clock, as it
    // stood in the second last looked at.
    thread_local time_t second = -1;
    thread_local qint64 offsetMs = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != second) {
        ::tzset(); // the zone may have changed since (TZ or the zone file)
        tm local{};
        offsetMs = ::localtime_r(&now.tv_sec, &local) ? qint64(local.tm_gmtoff) * 1000 : 0;
        second = now.tv_sec;
    }
    const qint64 ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000 + offsetMs;
    return QTime::fromMSecsSinceStartOfDay(
        static_cast<int>((ms % kMsPerDay + kMsPerDay) % kMsPerDay));
}

QByteArray longTimeText(const QTime& time) {
    if (!time.isValid())
        return {};
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour(), time.minute(),
                                time.second());
    return QByteArray(text, n);
}
