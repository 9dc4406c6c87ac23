#include "importdanych.h"

#include "bladpolecenia.h"
#include "dumpdecoding.h"
#include "dumpreader.h"
#include "polaczzbaza.h"
#include "tdm.h"

#include <QDir>
#include <QFile>

#include <set>
#include <tuple>

namespace {

// A text as the row stores it: up to, not including, its first NUL.
QString upToNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// The values of one new row: the record's and the header's designation and
// number, every text up to its first NUL.
struct NewRow
{
    TZapisTankowania record;
    QString OZNURZ;
    QString NRURZ;
};

NewRow rowOf(const TZapisTankowania &record, const ImportState &header)
{
    NewRow row{record, upToNul(header.OZNURZ), upToNul(header.NRURZ)};
    row.record.NRUZYTK = upToNul(record.NRUZYTK);
    row.record.NRREJ = upToNul(record.NRREJ);
    row.record.OPERATOR = upToNul(record.OPERATOR);
    return row;
}

const QString kRodzajImportu = QStringLiteral("I");

// The unique key of a row of this import, compared as the server compares
// the key's columns: trailing blanks of a text do not count.
using PendingKey = std::tuple<qint64, qint64, int, QString>;

QString withoutTrailingBlanks(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == QLatin1Char(' '))
        --n;
    return text.left(n);
}

PendingKey pendingKey(const NewRow &row)
{
    // OZNURZ and NRURZ are the header's, the same for every row of a dump.
    const TZapisTankowania &r = row.record;
    return {r.STLICZYDLA.hundredths, r.DATAGODZ.date().toJulianDay(), r.DATAGODZ.time().msecsSinceStartOfDay(),
            withoutTrailingBlanks(r.NRUZYTK)};
}

// The columns of the unique key besides RODZ_ZAPISU.
const char *const kKeyFields[] = {"STLICZYDLA", "DATAGODZ", "NRUZYTK", "OZNURZ", "NRURZ"};

// Looks for a stored row of kind "I" with the key of a new row, in the whole
// table (not only the list's filter), through the unique key's index. The
// transaction is read-committed: the search sees every row committed before
// it runs, by this workstation or another.
class StoredRowSearch
{
public:
    StoredRowSearch(TDM &dm, fb::Transaction &tr) : m_statement(dm.DB, tr) {}

    bool exists(const NewRow &row)
    {
        return exists({QVariant::fromValue(row.record.STLICZYDLA), row.record.DATAGODZ, row.record.NRUZYTK,
                       row.OZNURZ, row.NRURZ});
    }

    // keys: the values of kKeyFields in order.
    bool exists(const QList<QVariant> &keys)
    {
        if (!m_statement.isPrepared()) {
            m_statement.prepare(QStringLiteral(
                "select 1 from tankowania where STLICZYDLA = :STLICZYDLA and DATAGODZ = :DATAGODZ "
                "and NRUZYTK = :NRUZYTK and OZNURZ = :OZNURZ and NRURZ = :NRURZ and RODZ_ZAPISU = 'I'"));
        }
        for (qsizetype i = 0; i < keys.size(); ++i)
            m_statement.setParam(QLatin1String(kKeyFields[i]), keys[i]);
        m_statement.execute();
        const bool found = m_statement.fetch();
        m_statement.closeCursor();
        return found;
    }

private:
    fb::Statement m_statement;
};

// Ends the write and the list's transactions, whatever the server says: a
// refused rollback leaves the transaction gone anyway.
void rollBackQuietly(TDM &dm)
{
    for (fb::Transaction *tr : {&dm.trZapis, &dm.trTankowania}) {
        try {
            if (tr->isActive())
                tr->rollback();
        } catch (const fb::Error &) {
        }
    }
}

void insertRow(fb::Dataset &list, const NewRow &row)
{
    list.insert();
    list.setValue(QStringLiteral("OZNURZ"), row.OZNURZ);
    list.setValue(QStringLiteral("NRURZ"), row.NRURZ);
    list.setValue(QStringLiteral("STLICZYDLA"), QVariant::fromValue(row.record.STLICZYDLA));
    list.setValue(QStringLiteral("DATAGODZ"), row.record.DATAGODZ);
    list.setValue(QStringLiteral("NRUZYTK"), row.record.NRUZYTK);
    list.setValue(QStringLiteral("PRZEBIEG"), row.record.PRZEBIEG);
    list.setValue(QStringLiteral("NRREJ"), row.record.NRREJ);
    list.setValue(QStringLiteral("OPERATOR"), row.record.OPERATOR);
    list.setValue(QStringLiteral("RODZ_ZAPISU"), kRodzajImportu);
    list.post();
}

// Reads record lines 1 to count of the open file and inserts the new rows.
// False when a line is missing or fails to decode; a failure of the list
// throws.
bool readRecords(QFile &file, int count, TDM &dm, ImportState &state)
{
    QByteArray line;
    if (!readDumpLine(file, line)) // the header line
        return false;
    fb::Dataset &list = dm.dstTankowania;
    StoredRowSearch stored(dm, dm.trTankowania);
    std::set<PendingKey> added;
    for (int i = 1; i <= count; ++i) {
        if (!readDumpLine(file, line) || file.error() != QFileDevice::NoError)
            return false;
        const std::optional<TZapisTankowania> record = decodeRecord(line);
        if (!record)
            return false;
        if (!list.isOpen())
            list.open();
        const NewRow row = rowOf(*record, state);
        const PendingKey key = pendingKey(row);
        if (added.count(key) != 0 || stored.exists(row))
            continue;
        insertRow(list, row);
        added.insert(key);
        ++state.IloscDodanych;
    }
    return true;
}

} // namespace

ImportDanych::ImportDanych(TDM &dm, ImportState &state, ImportMessages &messages)
    : m_dm(dm), m_state(state), m_messages(messages)
{
}

void ImportDanych::ImportujDane()
{
    m_state.IloscDodanych = 0;
    if (!przywrocPolaczenie())
        return;
    if (OdczytajNaglowek(m_state.PlikKlucza) != 0)
        return;
    OdczytajStrony(m_state.LiczbaZapisow, m_state.PlikKlucza);
    zapiszImport();
}

int ImportDanych::OdczytajNaglowek(const QString &fileName)
{
    bool read = false;
    HeaderDecoding decoded;
    {
        QFile file;
        if (openDumpForReading(file, fileName)) {
            QByteArray line;
            // An empty file, and a line longer than any dump line, give an
            // empty line, which fails below.
            readDumpLine(file, line);
            read = file.error() == QFileDevice::NoError;
            if (read)
                decoded = decodeHeader(line);
        }
    }
    if (read && decoded.outcome == HeaderOutcome::Refused) {
        m_messages.plainMessage(importtexts::kNiepoprawnyPlik);
        return -1;
    }
    if (!read || decoded.outcome != HeaderOutcome::Accepted) {
        m_messages.errorBox(importtexts::kBladNaglowka);
        m_messages.hideWaitingWindow();
        return -1;
    }
    m_state.OZNURZ = decoded.header.OZNURZ;
    m_state.NRURZ = decoded.header.NRURZ;
    m_state.LiczbaZapisow = decoded.header.LiczbaZapisow;
    return 0;
}

void ImportDanych::OdczytajStrony(int count, const QString &fileName)
{
    QFile file;
    bool ok = false;
    try {
        ok = openDumpForReading(file, fileName) && readRecords(file, count, m_dm, m_state);
    } catch (...) {
        ok = false;
    }
    file.close();
    if (ok)
        return;
    // No row of this dump may stay: the row being inserted and every pending
    // change go.
    try {
        m_dm.dstTankowania.cancelUpdates();
    } catch (...) {
        m_dm.dstTankowania.close();
    }
    m_messages.hideWaitingWindow();
    m_messages.errorBox(importtexts::kBladStron);
    m_state.IloscDodanych = 0;
}

void ImportDanych::zapiszImport()
{
    // A row that another workstation stored after this import's search (its
    // import of the same dump, say) is refused by the unique key. When the
    // table really holds it, the record counts as stored already: the row is
    // passed over and the rest of the import goes on. Anything else the
    // server refuses fails the whole import as before.
    StoredRowSearch storedNow(m_dm, m_dm.trZapis);
    int passedOver = 0;
    const auto passOver = [&](const fb::Error &error, const QList<QVariant> &values) {
        if (!error.isServerError() || error.code() != kUniqueKeyViolation)
            return false;
        QList<QVariant> keys;
        for (const char *field : kKeyFields)
            keys << values.value(m_dm.dstTankowania.fieldIndex(QLatin1String(field)));
        if (!storedNow.exists(keys))
            return false;
        ++passedOver;
        return true;
    };

    const quint64 commits = m_dm.commits();
    qint64 code = 0;
    try {
        m_dm.ZapiszZmiany(passOver);
        m_state.IloscDodanych -= passedOver;
        return;
    } catch (const fb::Error &e) {
        code = e.isServerError() ? e.code() : 0;
    } catch (...) {
        // Any other failure gets the recovery of a server error.
    }

    if (m_dm.commits() != commits) {
        // The rows are stored and counted; only opening the list again failed.
        m_state.IloscDodanych -= passedOver;
        rollBackQuietly(m_dm);
        if (!otworzListe())
            m_messages.hideWaitingWindow();
        return;
    }

    // Roll back: the list closes and its pending changes go.
    m_dm.dstTankowania.cancelUpdates();
    rollBackQuietly(m_dm);
    m_dm.dstTankowania.close();
    m_messages.errorBox(code == kUniqueKeyViolation ? importtexts::kDanePowtarzajaSie : importtexts::kBladZapisu);
    m_messages.hideWaitingWindow();
    otworzListe();
    m_state.IloscDodanych = 0;
}

bool ImportDanych::przywrocPolaczenie()
{
    try {
        m_dm.restoreConnection();
        return true;
    } catch (const fb::Error &e) {
        const std::optional<qint64> code = e.isServerError() ? std::optional<qint64>(e.code()) : std::nullopt;
        m_messages.errorBox(connectionFailureMessage(code).value_or(connectionFailureMessage(std::nullopt).value()));
        m_messages.hideWaitingWindow();
        return false;
    }
}

bool ImportDanych::otworzListe()
{
    try {
        m_dm.dstTankowania.open();
        return true;
    } catch (const fb::Error &e) {
        m_messages.errorBox(bladPolecenia(bledypolecen::kOtwarcieListy, e));
        return false;
    }
}

QString importtexts::zapisyWPliku(const QString &dumpPath)
{
    return QStringLiteral("Tankowania odczytane z klucza są zapisane w pliku:\n%1\nMożna je zaimportować "
                          "poleceniem \"Odczyt danych z pliku\", gdy baza danych będzie dostępna.")
        .arg(QDir::toNativeSeparators(dumpPath));
}
