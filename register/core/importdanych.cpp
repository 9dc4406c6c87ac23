#include "importdanych.h"

#include "bladpolecenia.h"
#include "dumpdecoding.h"
#include "dumpreader.h"
#include "polaczzbaza.h"
#include "tdm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// The dump's path as messages name it.
QString dumpName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Why the dump cannot be opened.
QString openFailure(const QString &path, const QString &why)
{
    const QString reason = QFileInfo::exists(path) || QFileInfo(path).isSymLink()
                               ? why
                               : QStringLiteral("nie ma takiego pliku");
    return QStringLiteral("Nie można otworzyć zrzutu klucza „%1”: %2.").arg(dumpName(path), reason);
}

// Opens the dump; nothing, or why it cannot be opened.
std::optional<QString> openDump(QFile &file, const QString &path)
{
    QString why;
    if (openDumpForReading(file, path, &why))
        return std::nullopt;
    return openFailure(path, why);
}

// The line where of the dump: the reading failure of readDumpLine, told
// apart from the end of the file, which the caller names itself. start is the
// position of the line in the file.
std::optional<QString> lineFailure(const QFile &file, const QString &path, qint64 start, const QString &where)
{
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("Błąd odczytu zrzutu klucza „%1”, %2: %3.").arg(dumpName(path), where, file.errorString());
    if (file.pos() > start)
        return QStringLiteral("Zrzut klucza „%1”, %2: wiersz jest dłuższy niż jakikolwiek wiersz zrzutu (ponad %3 "
                              "bajtów); to nie jest zrzut klucza.")
            .arg(dumpName(path), where)
            .arg(kMaxDumpLineLength);
    return std::nullopt;
}

// Reads record lines 1 to count of the open file and inserts the new rows.
// Nothing when every record was read, else why the dump cannot be imported
// (a missing line, a line that fails to decode, a reading error); a failure of
// the list throws.
std::optional<QString> readRecords(QFile &file, const QString &path, int count, TDM &dm, ImportState &state)
{
    QByteArray line;
    if (!readDumpLine(file, line)) // the header line, read before
        return lineFailure(file, path, 0, QStringLiteral("wiersz 1"))
            .value_or(QStringLiteral("Zrzut klucza „%1” jest pusty.").arg(dumpName(path)));
    fb::Dataset &list = dm.dstTankowania;
    StoredRowSearch stored(dm, dm.trTankowania);
    std::set<PendingKey> added;
    for (int i = 1; i <= count; ++i) {
        const int lineNumber = i + 1;
        const QString where = QStringLiteral("wiersz %1 (zapis %2 z %3)").arg(lineNumber).arg(i).arg(count);
        const qint64 start = file.pos();
        if (!readDumpLine(file, line) || file.error() != QFileDevice::NoError) {
            return lineFailure(file, path, start, where)
                .value_or(QStringLiteral("Zrzut klucza „%1” kończy się przed wierszem %2, a jego nagłówek "
                                         "zapowiada zapisów: %3 (wiersze 2–%4).")
                              .arg(dumpName(path))
                              .arg(lineNumber)
                              .arg(count)
                              .arg(count + 1));
        }
        QString why;
        const std::optional<TZapisTankowania> record = decodeRecord(line, &why);
        if (!record)
            return QStringLiteral("Zrzut klucza „%1”, %2: %3.").arg(dumpName(path), where, why);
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
    return std::nullopt;
}

// Whether a failure of the database means it cannot be reached now, so the
// same dump imports once it can.
bool bazaNiedostepna(const fb::Error &e)
{
    return e.isServerError()
        && (connectionFailureMessage(e.code()).has_value() || fb::Database::isConnectionLost(e));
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
    std::optional<QString> failure;
    HeaderDecoding decoded;
    {
        QFile file;
        failure = openDump(file, fileName);
        if (!failure) {
            QByteArray line;
            if (!readDumpLine(file, line) || file.error() != QFileDevice::NoError)
                failure = lineFailure(file, fileName, 0, QStringLiteral("wiersz 1 (nagłówek klucza)"))
                              .value_or(QStringLiteral("Zrzut klucza „%1” jest pusty.").arg(dumpName(fileName)));
            else
                decoded = decodeHeader(line);
        }
    }
    if (!failure && decoded.outcome == HeaderOutcome::Refused) {
        m_messages.plainMessage(importtexts::kNiepoprawnyPlik);
        return -1;
    }
    if (!failure && decoded.outcome != HeaderOutcome::Accepted)
        failure = QStringLiteral("Zrzut klucza „%1”, wiersz 1 (nagłówek klucza): %2.")
                      .arg(dumpName(fileName), decoded.why);
    if (failure) {
        bladZrzutu(importtexts::kBladNaglowka, *failure);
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
    std::optional<QString> failure;
    std::optional<QString> databaseFailure;
    try {
        failure = openDump(file, fileName);
        if (!failure)
            failure = readRecords(file, fileName, count, m_dm, m_state);
    } catch (const std::exception &e) {
        databaseFailure = bladPolecenia(
            QStringLiteral("Baza danych zawiodła podczas odczytu zrzutu klucza „%1”.").arg(dumpName(fileName)), e);
    } catch (...) {
        databaseFailure = QStringLiteral("Baza danych zawiodła podczas odczytu zrzutu klucza „%1”.")
                              .arg(dumpName(fileName));
    }
    file.close();
    if (!failure && !databaseFailure)
        return;
    // No row of this dump may stay: the row being inserted and every pending
    // change go.
    try {
        m_dm.dstTankowania.cancelUpdates();
    } catch (...) {
        m_dm.dstTankowania.close();
    }
    m_messages.hideWaitingWindow();
    if (databaseFailure)
        m_messages.databaseErrorBox(importtexts::kBladStron + QStringLiteral("\n\n") + *databaseFailure
                                    + QLatin1Char('\n') + importtexts::kNicNieZaimportowano);
    else
        bladZrzutu(importtexts::kBladStron, *failure);
    m_state.IloscDodanych = 0;
}

void ImportDanych::bladZrzutu(const QString &message, const QString &cause)
{
    m_messages.errorBox(message + QStringLiteral("\n\n") + cause + QLatin1Char('\n') + importtexts::kNicNieZaimportowano);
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
    bool unavailable = false;
    const QString refused = QStringLiteral("Baza danych nie zapisała tankowań ze zrzutu klucza „%1”.")
                                .arg(dumpName(m_state.PlikKlucza));
    QString cause = refused;
    try {
        m_dm.ZapiszZmiany(passOver);
        m_state.IloscDodanych -= passedOver;
        return;
    } catch (const fb::Error &e) {
        code = e.isServerError() ? e.code() : 0;
        unavailable = bazaNiedostepna(e);
        cause = bladPolecenia(refused, e);
    } catch (const std::exception &e) {
        // Any other failure gets the recovery of a server error.
        cause = bladPolecenia(refused, e);
    } catch (...) {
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
    const QString text = (code == kUniqueKeyViolation ? importtexts::kDanePowtarzajaSie : importtexts::kBladZapisu)
                         + QStringLiteral("\n\n") + cause + QLatin1Char('\n') + importtexts::kNicNieZaimportowano;
    if (unavailable)
        m_messages.databaseErrorBox(text);
    else
        m_messages.errorBox(text);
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
        m_messages.databaseErrorBox(
            connectionFailureMessage(code).value_or(connectionFailureMessage(std::nullopt).value()));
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

QString importtexts::gdzieZapisy(const QString &dumpPath)
{
    return QStringLiteral("Tankowania odczytane z klucza są zapisane w pliku:\n%1").arg(QDir::toNativeSeparators(dumpPath));
}

QString importtexts::zapisyWPliku(const QString &dumpPath)
{
    return gdzieZapisy(dumpPath)
        + QStringLiteral("\nMożna je zaimportować poleceniem \"Odczyt danych z pliku\", gdy baza danych będzie "
                         "dostępna.");
}
