#include "platform/clock.h"

#include <QDateTime>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

TEST(LongTimeText, HoursMinutesAndSecondsInTwoDigitsEach) {
    const std::pair<QTime, QByteArray> cases[] = {
        {QTime(14, 5, 9), "14:05:09"},
        {QTime(0, 0, 0), "00:00:00"},
        {QTime(23, 59, 59, 999), "23:59:59"},
        {QTime(), ""},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(longTimeText(time), text) << time.toString().toStdString();
}

namespace {

// Milliseconds from a to b around the clock face, in (-12 h, 12 h].
qint64 apart(const QTime& a, const QTime& b) {
    constexpr qint64 day = qint64(24) * 3600 * 1000;
    qint64 d = (b.msecsSinceStartOfDay() - a.msecsSinceStartOfDay()) % day;
    if (d > day / 2)
        d -= day;
    if (d <= -day / 2)
        d += day;
    return d;
}

} // namespace

TEST(SystemClock, GivesTheLocalTimeOfTheZoneInForce) {
    // A zone five and a half hours east of UTC: a wrong sign or a lost half hour shows.
    const QByteArray saved = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "XYZ-05:30");
    ::tzset();
    const SystemClock clock;
    for (int i = 0; i < 3; ++i) {
        const QTime utc = QDateTime::currentDateTimeUtc().time();
        const QTime local = clock.timeOfDay();
        EXPECT_LT(std::abs(apart(utc.addSecs(5 * 3600 + 30 * 60), local)), 5000)
            << local.toString().toStdString() << " at UTC " << utc.toString().toStdString();
    }
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    ::tzset();
}
