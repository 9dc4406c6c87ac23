#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

// A time as the clock that took it shows it (a fuelling's time as the
// dispenser's clock had it). The database keeps timestamps without any zone,
// so the value must never move: it is local time when that time exists in the
// local zone, and otherwise (02:30 on the night the clocks go forward, which
// Qt would make invalid in local time) the same date and time in UTC. Either way date() and time() are exactly the clock's.
// The data layer reads stored timestamps by the same rule, so a decoded time
// and the stored one compare equal.
inline QDateTime wallClockDateTime(QDate date, QTime time)
{
    QDateTime local(date, time);
    if (local.isValid() && local.date() == date && local.time() == time)
        return local;
    return QDateTime(date, time, QTimeZone::utc());
}
