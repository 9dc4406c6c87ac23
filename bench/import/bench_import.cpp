// The import of a 255-record key dump into a large fuellings table, measured
// against isql-fb running the same 255 existence checks and inserts as one
// script in one transaction. Each measured run is a fresh process on the
// embedded engine (its wall time from fork to exit), for both sides alike;
// the import's own time inside its process is shown too. The rows a run adds
// are deleted again (unmeasured) before the next run.
//
// Two cases: every record new (255 inserts), and the same dump again (every
// record found, nothing inserted).
//
// To show that the import does not read the whole table, its process also
// reports the record reads of TANKOWANIA during the import (sequential and
// through an index) and the page fetches, next to those of one full count of
// the table.
//
//   bench_import <database> [--runs K]
//   bench_import --import <database> <dump> [--scan]    one run of the import (used by the above)

#include "benchprocess.h"
#include "fb.h"
#include "importdanych.h"
#include "keydumpfile.h"
#include "tdm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>


namespace {

using benchprocess::median;
using benchprocess::runChild;
using benchprocess::RunResult;

constexpr int kRecords = 255;
// Every record of the dump lies after every stored fuelling.
const char *const kFirstNew = "2030-01-01";

// --- the dump and the isql script -------------------------------------------

struct Fuelling
{
    int hundredths, year, month, day, hour, minute, user, mileage;
};

Fuelling fuelling(int i)
{
    const int minutes = i * 97; // from 2030-01-01 00:00
    const int day = minutes / (24 * 60);
    return {1000 + i * 37 % 9000, 2030, 1, 1 + day, minutes / 60 % 24, minutes % 60, i % 40, 10000 + i * 13};
}

uint8_t bcd(int value)
{
    return uint8_t((value / 10) << 4 | value % 10);
}

// Page 0 of dispenser ON / 0000123, then one page per fuelling, as the copier saves them.
bool writeDump(const QString &path)
{
    PageList pages;
    auto page0 = std::make_unique<PageInfo>();
    page0->PageKind = kPageKindMemory;
    page0->ByteCount = 32;
    const char designation[] = "ON";
    const char number[] = "0000123";
    page0->PageData[2] = uint8_t(designation[0]);
    page0->PageData[3] = uint8_t(designation[1]);
    page0->PageData[8] = kRecords;
    for (int i = 0; i < 7; ++i)
        page0->PageData[size_t(9 + i)] = uint8_t(number[i]);
    pages.add(std::move(page0));
    for (int i = 0; i < kRecords; ++i) {
        const Fuelling f = fuelling(i);
        auto page = std::make_unique<PageInfo>();
        page->PageNum = int16_t(i + 1);
        page->PageKind = kPageKindMemory;
        page->ByteCount = 32;
        auto &d = page->PageData;
        d[0] = bcd(f.hundredths / 10000);
        d[1] = bcd(f.hundredths / 100 % 100);
        d[2] = bcd(f.hundredths % 100);
        d[3] = bcd(f.day);
        d[4] = bcd(f.month);
        d[5] = bcd(f.year - 2000);
        d[6] = bcd(f.hour);
        d[7] = bcd(f.minute);
        d[8] = bcd(f.user);
        d[9] = bcd(f.mileage / 10000);
        d[10] = bcd(f.mileage / 100 % 100);
        d[11] = bcd(f.mileage % 100);
        const QByteArray registration = "WA " + QByteArray::number(i);
        const QByteArray driver = "Kier" + QByteArray::number(i % 200);
        for (int k = 0; k < registration.size(); ++k)
            d[size_t(12 + k)] = uint8_t(registration[k]);
        for (int k = 0; k < driver.size(); ++k)
            d[size_t(22 + k)] = uint8_t(driver[k]);
        pages.add(std::move(page));
    }
    return writeDumpFile(pages, path);
}

// The same checks and inserts as plain SQL, one statement per record, one
// transaction.
QByteArray isqlScript()
{
    QByteArray script;
    for (int i = 0; i < kRecords; ++i) {
        const Fuelling f = fuelling(i);
        const QByteArray reading = QByteArray::number(f.hundredths / 100) + '.' +
                                   QByteArray::number(f.hundredths % 100).rightJustified(2, '0');
        const QByteArray when = QString::asprintf("'%04d-%02d-%02d %02d:%02d'", f.year, f.month, f.day, f.hour,
                                                  f.minute)
                                    .toLatin1();
        const QByteArray user = "'" + QByteArray::number(f.user).rightJustified(2, '0') + "'";
        script += "insert into tankowania (stliczydla, datagodz, nruzytk, przebieg, nrrej, operator, oznurz, nrurz, "
                  "rodz_zapisu, ev_time)\n  select " +
                  reading + ", " + when + ", " + user + ", " + QByteArray::number(f.mileage) + ", 'WA " +
                  QByteArray::number(i) + "', 'Kier" + QByteArray::number(i % 200) +
                  "', 'ON', '0000123', 'I', 'now' from rdb$database\n  where not exists (select 1 from tankowania "
                  "where stliczydla = " +
                  reading + " and datagodz = " + when + " and nruzytk = " + user +
                  " and oznurz = 'ON' and nrurz = '0000123' and rodz_zapisu = 'I');\n";
    }
    script += "commit;\n";
    return script;
}

// --- one run of the import ----------------------------------------------------

struct NoMessages : ImportMessages
{
    int shown = 0;
    void plainMessage(const QString &text) override { report(text); }
    void errorBox(const QString &text) override { report(text); }
    void hideWaitingWindow() override {}
    void report(const QString &text)
    {
        ++shown;
        std::fprintf(stderr, "import: %s\n", qPrintable(text));
    }
};

// What the engine counted for this attachment: page fetches and reads, and
// the record reads of one table, sequential and through an index.
struct Counters
{
    long long fetches = 0, reads = 0, seqReads = 0, idxReads = 0;
};

long long vaxInteger(const char *p, short length)
{
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR *>(p), length);
}

Counters counters(fb::Database &db, int relationId)
{
    const char items[] = {isc_info_fetches, isc_info_reads, isc_info_read_seq_count, isc_info_read_idx_count,
                          isc_info_end};
    char buffer[8192];
    ISC_STATUS_ARRAY status;
    isc_database_info(status, db.handle(), short(sizeof items), items, short(sizeof buffer), buffer);
    fb::check(status);
    Counters c;
    for (const char *p = buffer; *p != isc_info_end && p < buffer + sizeof buffer;) {
        const char item = *p++;
        const short length = short(vaxInteger(p, 2));
        p += 2;
        if (item == isc_info_fetches) {
            c.fetches = vaxInteger(p, length);
        } else if (item == isc_info_reads) {
            c.reads = vaxInteger(p, length);
        } else if (item == isc_info_read_seq_count || item == isc_info_read_idx_count) {
            // Pairs of a relation id (2 bytes) and its count (4 bytes).
            for (const char *q = p; q + 6 <= p + length; q += 6) {
                if (vaxInteger(q, 2) == relationId)
                    (item == isc_info_read_seq_count ? c.seqReads : c.idxReads) = vaxInteger(q + 2, 4);
            }
        }
        p += length;
    }
    return c;
}

Counters operator-(const Counters &a, const Counters &b)
{
    return {a.fetches - b.fetches, a.reads - b.reads, a.seqReads - b.seqReads, a.idxReads - b.idxReads};
}

// Connects, opens the list as the program does at start, then imports the dump.
// Prints: rows added, import ms, connect-and-open ms, then the counters of the
// import (fetches, reads, sequential and index reads of TANKOWANIA), and with
// --scan the same counters of one full count of the table.
int importMode(const QString &database, const QString &dump, bool scan)
{
    try {
        TDM dm;
        dm.DB.setDatabaseName(database);
        dm.DB.params() = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
                          QStringLiteral("lc_ctype=WIN1250")};
        QElapsedTimer timer;
        timer.start();
        dm.DB.connect();
        dm.dstTankowania.open();
        const double openMs = timer.nsecsElapsed() / 1e6;

        int relationId = 0;
        {
            fb::Transaction tr(dm.DB);
            fb::Query q(dm.DB, tr);
            q.sql() << QStringLiteral(
                "select rdb$relation_id from rdb$relations where rdb$relation_name = 'TANKOWANIA'");
            q.open();
            relationId = q.value(0).toInt();
            q.close();
            tr.commit();
        }

        ImportState state;
        state.PlikKlucza = dump;
        NoMessages messages;
        ImportDanych import(dm, state, messages);
        const Counters before = counters(dm.DB, relationId);
        timer.restart();
        import.ImportujDane();
        const double importMs = timer.nsecsElapsed() / 1e6;
        const Counters used = counters(dm.DB, relationId) - before;
        std::printf("%d %.3f %.3f %lld %lld %lld %lld", state.IloscDodanych, importMs, openMs, used.fetches,
                    used.reads, used.seqReads, used.idxReads);
        if (scan) {
            const Counters start = counters(dm.DB, relationId);
            dm.IBQuery.close();
            dm.IBQuery.sql().clear();
            dm.IBQuery.sql() << QStringLiteral("select count(*) from tankowania");
            dm.IBQuery.open();
            const Counters all = counters(dm.DB, relationId) - start;
            std::printf(" %lld %lld %lld %lld %lld", dm.IBQuery.value(0).toLongLong(), all.fetches, all.reads,
                        all.seqReads, all.idxReads);
        }
        std::printf("\n");
        return messages.shown == 0 ? 0 : 3;
    } catch (const fb::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--import")) {
        fb::EngineShutdown engine;
        return importMode(args[2], args[3], args.size() > 4 && args[4] == QLatin1String("--scan"));
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <database> [--runs K]\n", argv[0]);
        return 2;
    }
    const std::string database = args[1].toStdString();
    const int runs = args.size() >= 4 && args[2] == QLatin1String("--runs") ? std::max(1, args[3].toInt()) : 5;

    QTemporaryDir dir;
    const QString dump = dir.filePath(QStringLiteral("0000123-010130000000.tkf"));
    const QString scriptPath = dir.filePath(QStringLiteral("import.sql"));
    const QString cleanupPath = dir.filePath(QStringLiteral("cleanup.sql"));
    const QString emptyPath = dir.filePath(QStringLiteral("empty.sql"));
    QFile script(scriptPath), cleanup(cleanupPath), empty(emptyPath);
    if (!dir.isValid() || !writeDump(dump) || !script.open(QIODevice::WriteOnly) ||
        !cleanup.open(QIODevice::WriteOnly) || !empty.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the dump or the scripts\n");
        return 1;
    }
    script.write(isqlScript());
    script.close();
    // Counts what the run added, deletes it and reads the range again, so that
    // the deleted versions are collected before the next run.
    cleanup.write(QByteArray("set heading off;\nselect count(*) from tankowania where datagodz >= '") + kFirstNew +
                  "';\ndelete from tankowania where datagodz >= '" + kFirstNew + "';\ncommit;\n" +
                  "select count(*) from tankowania where datagodz >= '" + kFirstNew + "';\ncommit;\n");
    cleanup.close();
    // What isql takes for starting, attaching and ending alone.
    empty.write("commit;\n");
    empty.close();

    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> importRun{self, "--import", database, dump.toStdString()};
    const std::vector<std::string> isqlRun{"isql-fb", "-q", "-b", "-u", "SYSDBA", "-i", scriptPath.toStdString(),
                                           database};
    const std::vector<std::string> isqlEmptyRun{"isql-fb", "-q", "-b", "-u", "SYSDBA", "-i", emptyPath.toStdString(),
                                                database};
    const auto clean = [&]() -> long {
        const RunResult r =
            runChild({"isql-fb", "-q", "-b", "-u", "SYSDBA", "-i", cleanupPath.toStdString(), database}, true);
        long added = -1;
        std::sscanf(r.output.c_str(), "%ld", &added);
        return r.ok ? added : -1;
    };
    const auto fail = [](const char *what, const RunResult &r) {
        std::fprintf(stderr, "%s failed: %s\n", what, r.output.c_str());
        return 1;
    };

    clean();
    // One unmeasured run of each: the database file into the page cache.
    runChild(importRun, true);
    clean();
    runChild(isqlRun, true);
    clean();

    std::map<std::string, std::vector<double>> ms;
    std::vector<long long> importCounters;
    for (int i = 0; i < runs; ++i) {
        const RunResult imp = runChild(importRun, true);
        if (!imp.ok)
            return fail("import", imp);
        if (clean() != kRecords)
            return fail("import (rows added)", imp);
        const RunResult sql = runChild(isqlRun, true);
        if (!sql.ok)
            return fail("isql", sql);
        if (clean() != kRecords)
            return fail("isql (rows added)", sql);
        int added = 0;
        double importMs = 0, openMs = 0;
        long long fetches = 0, reads = 0, seq = 0, idx = 0;
        std::sscanf(imp.output.c_str(), "%d %lf %lf %lld %lld %lld %lld", &added, &importMs, &openMs, &fetches, &reads,
                    &seq, &idx);
        ms["new import"].push_back(imp.wallMs);
        ms["new import in-process"].push_back(importMs);
        ms["new isql"].push_back(sql.wallMs);
        importCounters = {fetches, reads, seq, idx};
    }

    // The same dump again: every record is found.
    runChild(importRun, true);
    std::vector<long long> repeatCounters, scanCounters;
    for (int i = 0; i < runs; ++i) {
        const RunResult imp = runChild(importRun, true);
        const RunResult sql = runChild(isqlRun, true);
        if (!imp.ok || !sql.ok)
            return fail("repeated import or isql", imp.ok ? sql : imp);
        ms["isql start"].push_back(runChild(isqlEmptyRun, true).wallMs);
        int added = -1;
        double importMs = 0, openMs = 0;
        long long fetches = 0, reads = 0, seq = 0, idx = 0;
        std::sscanf(imp.output.c_str(), "%d %lf %lf %lld %lld %lld %lld", &added, &importMs, &openMs, &fetches, &reads,
                    &seq, &idx);
        if (added != 0)
            return fail("repeated import (rows added)", imp);
        ms["repeat import"].push_back(imp.wallMs);
        ms["repeat import in-process"].push_back(importMs);
        ms["repeat isql"].push_back(sql.wallMs);
        repeatCounters = {fetches, reads, seq, idx};
    }
    {
        std::vector<std::string> scanRun = importRun;
        scanRun.push_back("--scan");
        const RunResult r = runChild(scanRun, true);
        long long v[12] = {};
        double d1 = 0, d2 = 0;
        int added = 0;
        std::sscanf(r.output.c_str(), "%d %lf %lf %lld %lld %lld %lld %lld %lld %lld %lld %lld", &added, &d1, &d2,
                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        scanCounters = {v[4], v[5], v[6], v[7], v[8]};
    }
    if (clean() != kRecords) {
        std::fprintf(stderr, "the repeated imports changed the table\n");
        return 1;
    }

    std::printf("%s: %d-record dump, median of %d runs (process wall time, fork to exit)\n", database.c_str(),
                kRecords, runs);
    for (const char *c : {"new", "repeat"}) {
        const std::string k = c;
        const double imp = median(ms[k + " import"]), sql = median(ms[k + " isql"]);
        std::printf("  %-6s  import %8.1f ms (in-process %6.1f ms)   isql-fb %8.1f ms   ratio %.2f\n",
                    k == "new" ? "new" : "repeat", imp, median(ms[k + " import in-process"]), sql,
                    sql > 0 ? imp / sql : 0.0);
    }
    const double start = median(ms["isql start"]);
    std::printf("  isql-fb with an empty script %.1f ms; without it, isql-fb's work: new %.1f ms, repeat %.1f ms "
                "(the import's in-process times above)\n",
                start, median(ms["new isql"]) - start, median(ms["repeat isql"]) - start);
    const auto counts = [](const char *what, const std::vector<long long> &c) {
        std::printf("  %-28s page fetches %9lld  page reads %7lld  TANKOWANIA reads: sequential %8lld, "
                    "by index %7lld\n",
                    what, c[0], c[1], c[2], c[3]);
    };
    counts("import, 255 new records:", importCounters);
    counts("import, 255 stored records:", repeatCounters);
    std::printf("  for comparison, one count of all %lld rows:\n", scanCounters.empty() ? 0 : scanCounters[0]);
    if (scanCounters.size() == 5)
        counts("", {scanCounters[1], scanCounters[2], scanCounters[3], scanCounters[4]});
    return 0;
}
