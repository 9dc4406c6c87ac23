// Opening the fuellings list (TDM::dstTankowania) on a large table and reading
// its first rows in DATAGODZ order, measured against isql-fb running the same
// select for the same rows. Every measured run is a fresh process using the
// embedded engine in-process; its wall time and peak resident memory come from
// wait4(), for both sides alike.
//
//   bench_store <database> [--rows N] [--runs K]
//   bench_store --fetch <database> <N>     one run of the list (used by the above)

#include "benchprocess.h"
#include "fb.h"
#include "tdm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using benchprocess::median;
using benchprocess::runChild;
using benchprocess::RunResult;

// The measured side of the store: connect, open the list, format the first
// rows as the grid shows them.
int fetchMode(const QString &database, int rows)
{
    TDM dm;
    dm.DB.setDatabaseName(database);
    dm.DB.params() = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
                      QStringLiteral("lc_ctype=WIN1250")};
    try {
        QElapsedTimer timer;
        timer.start();
        dm.DB.connect();
        const qint64 connected = timer.nsecsElapsed();
        fb::Dataset &ds = dm.dstTankowania;
        ds.open();
        qint64 chars = 0;
        const int n = std::min(rows, ds.rowCount());
        for (int r = 0; r < n; ++r) {
            for (int f = 0; f < ds.fieldCount(); ++f)
                chars += ds.displayText(r, f).size();
        }
        const qint64 done = timer.nsecsElapsed();
        std::printf("%d %.3f %.3f %lld\n", n, connected / 1e6, (done - connected) / 1e6, (long long)chars);
        return n == rows ? 0 : 2;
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
    if (args.size() >= 4 && args[1] == QLatin1String("--fetch")) {
        fb::EngineShutdown engine;
        return fetchMode(args[2], args[3].toInt());
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <database> [--rows N] [--runs K]\n", argv[0]);
        return 2;
    }
    const QString database = args[1];
    int rows = 1000;
    int runs = 5;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }

    QTemporaryFile script;
    if (!script.open())
        return 1;
    script.write(QStringLiteral("SET ROWCOUNT %1;\nselect * from tankowania\nwhere id > 0\norder by datagodz;\n")
                     .arg(rows)
                     .toUtf8());
    script.flush();

    const std::vector<std::string> self{QCoreApplication::applicationFilePath().toStdString(), "--fetch",
                                        database.toStdString(), std::to_string(rows)};
    const std::vector<std::string> isql{"isql-fb", "-q", "-u", "SYSDBA", "-ch", "WIN1250", "-i",
                                        script.fileName().toStdString(), database.toStdString()};

    // One run of each first, unmeasured: the database file into the page cache.
    runChild(self, true);
    runChild(isql, false);
    std::vector<double> storeMs, isqlMs, openMs;
    long storeRss = 0, isqlRss = 0;
    for (int i = 0; i < runs; ++i) {
        const RunResult s = runChild(self, true);
        const RunResult q = runChild(isql, false);
        if (!s.ok || !q.ok) {
            std::fprintf(stderr, "a run failed (store %d, isql %d): %s\n", s.ok, q.ok, s.output.c_str());
            return 1;
        }
        int n = 0;
        double connectMs = 0, fetchMs = 0;
        long long chars = 0;
        std::sscanf(s.output.c_str(), "%d %lf %lf %lld", &n, &connectMs, &fetchMs, &chars);
        storeMs.push_back(s.wallMs);
        isqlMs.push_back(q.wallMs);
        openMs.push_back(fetchMs);
        storeRss = std::max(storeRss, s.maxRssKb);
        isqlRss = std::max(isqlRss, q.maxRssKb);
    }
    const double store = median(storeMs), iq = median(isqlMs);
    std::printf("%s: first %d rows in datagodz order, median of %d runs (process wall time, peak RSS)\n",
                qPrintable(database), rows, runs);
    std::printf("  dstTankowania  %8.1f ms  %7.1f MB   (open + %d rows in-process: %.1f ms)\n", store,
                storeRss / 1024.0, rows, median(openMs));
    std::printf("  isql-fb        %8.1f ms  %7.1f MB\n", iq, isqlRss / 1024.0);
    std::printf("  ratio          %8.2f\n", iq > 0 ? store / iq : 0.0);
    return 0;
}
