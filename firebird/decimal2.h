#pragma once

#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

// An exact decimal with two places, kept as whole hundredths: what the data
// layer gives for a numeric or decimal column of scale 2 (the register's meter
// readings, numeric(9,2), and their sums). No binary floating point touches a
// stored value on its way from the key to the database and back.
struct Decimal2
{
    qint64 hundredths = 0;

    static constexpr Decimal2 fromHundredths(qint64 h) { return Decimal2{h}; }
    // Rounded half away from zero to the nearest hundredth.
    static Decimal2 fromDouble(double value);
    // "12.50", "-0,5", "7": '.', ',' or the locale's decimal separator; at
    // most two decimals; no group separators. Empty or anything else: nullopt.
    static std::optional<Decimal2> parse(const QString &text, const QLocale &locale = QLocale());

    double toDouble() const { return double(hundredths) / 100.0; }
    // "0.00": an optional minus, the whole part, the locale's decimal separator
    // and two decimals, no grouping (12.5 -> "12,50" in a Polish locale).
    QString toString(const QLocale &locale) const;
    // The same with '.', independent of any locale.
    QString toString() const;

    Decimal2 operator-() const { return Decimal2{-hundredths}; }
    Decimal2 operator+(Decimal2 o) const { return Decimal2{hundredths + o.hundredths}; }
    Decimal2 operator-(Decimal2 o) const { return Decimal2{hundredths - o.hundredths}; }
    Decimal2 &operator+=(Decimal2 o) { hundredths += o.hundredths; return *this; }
    friend constexpr bool operator==(Decimal2 a, Decimal2 b) = default;
    friend constexpr auto operator<=>(Decimal2 a, Decimal2 b) = default;
};

Q_DECLARE_METATYPE(Decimal2)
