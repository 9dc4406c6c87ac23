#pragma once

// The sample database with, when asked, a long run of further fuellings, its
// data module's list open, and the reports' helpers.

#include "filtry.h"
#include "recordsfixture.h"

#include <QProcess>
#include <QStandardPaths>

// isql text that adds count fuellings of dispenser 0000789, a minute apart
// from 2010-01-01, readings 1.00, 1.01, ...
inline QString manyFuellings(int count)
{
    return QStringLiteral(
               "set term ^;\n"
               "execute block as declare i integer = 0; begin\n"
               "  while (i < %1) do begin\n"
               "    insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, PRZEBIEG, NRREJ, OPERATOR, OZNURZ, NRURZ,"
               " RODZ_ZAPISU, EV_TIME) values (1 + :i * 0.01, dateadd(:i minute to timestamp '2010-01-01 00:00'),"
               " '05', :i, 'WE 0%1', 'Nowak', 'ON', '0000789', '*', 'now');\n"
               "    i = i + 1;\n"
               "  end\n"
               "end^\n"
               "set term ;^\n"
               "commit;\n")
        .arg(count);
}

// The period of the sample rows with no filter.
inline const Filtry kNoFilter{QStringLiteral("2007-06-14  --  2007-06-17"), QStringLiteral("Wszystkie"),
                              QStringLiteral("Wszystkie"), QStringLiteral("Wszyscy")};

// For initTestCase: numbers with a point whatever the machine's locale; skips
// without the embedded engine.
#define useReportsEnvironment()                                                                                   \
    do {                                                                                                          \
        QLocale::setDefault(QLocale::c());                                                                        \
        if (!embeddedEngineAvailable())                                                                           \
            QSKIP("the embedded Firebird engine is not available");                                               \
    } while (false)

// For initTestCase of tests that read a PDF back: as useReportsEnvironment,
// and skips without pdftotext (poppler-utils).
#define usePdfReportsEnvironment()                                                                                \
    do {                                                                                                          \
        useReportsEnvironment();                                                                                  \
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())                                \
            QSKIP("pdftotext (poppler-utils) is not installed");                                                  \
    } while (false)

inline QString readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}
