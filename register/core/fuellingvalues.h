#pragma once

// Value types of a fuelling row that must not lose anything on the way from
// the key to the database: the counter reading and the fuelling time.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>

// An exact decimal number with two places, kept as a count of hundredths
// (12.34 is 1234), the form of the database's numeric(9,2).
struct Decimal2
{
    qint64 hundredths = 0;

    static constexpr Decimal2 fromHundredths(qint64 value) { return Decimal2{value}; }

    // "12.34", "-0.05", "0.00": the integer part, the given decimal point
    // and always two places.
    QString toString(QChar decimalPoint = u'.') const;

    friend constexpr auto operator<=>(const Decimal2 &, const Decimal2 &) = default;
};

// A fuelling time as the dispenser's clock shows it. The fuellings table keeps
// it as a timestamp without any zone, so it is carried as a wall-clock value
// that no time-zone rule can move or void: a QDateTime whose date() and time()
// are exactly the clock's, spec Qt::UTC used only as "no zone". This holds for
// 02:30 on the night the clocks go forward as well, which a Qt::LocalTime value
// could not hold (Qt makes it invalid). Build every fuelling time with this
// function so that values compare equal when their clocks read the same.
inline QDateTime wallClockDateTime(QDate date, QTime time)
{
    return QDateTime(date, time, Qt::UTC);
}
