#pragma once

#include <QByteArray>
#include <QTime>

// The time of day, behind an interface so that tests can fix it.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QTime timeOfDay() const = 0;
};

// The local time of day. The zone is looked at once a second, not at every call: a burst of
// messages asks for the time once per batch, and every look costs the system a check of the
// zone's file.
class SystemClock final : public IClock {
public:
    QTime timeOfDay() const override;
};

// The long time format: hours first, then minutes and seconds, "14:05:09".
QByteArray longTimeText(const QTime& time);
