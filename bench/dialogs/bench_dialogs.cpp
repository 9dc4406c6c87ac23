// Opening the filter dialog (TfrmUstawFiltr: the first and last fuelling
// day, the dispensers, vehicles and drivers of the whole table) and the record
// dialog (TfrmEdycjaZapisu: its four lists and a new row) on a large table,
// measured against isql-fb running the same selects. Every measured run is a
// fresh process on the embedded engine (wall time from fork to exit, from
// wait4()), for both sides alike; the dialog's own time inside its process
// (from the command to the painted dialog) and each select's time are shown
// too, with isql-fb's time for starting and attaching alone.
//
//   bench_dialogs <database> [--runs K]
//   bench_dialogs --open filter|record <database>    one run of a dialog (used by the above)

#include "benchprocess.h"
#include "fb.h"
#include "dbedit.h"
#include "edycjazapisu.h"
#include "mainlist.h"
#include "recordediting.h"
#include "tdm.h"
#include "ustawfiltr.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryFile>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using benchprocess::median;
using benchprocess::runChild;
using benchprocess::RunResult;

// The selects each dialog runs, in its order.
const QStringList kFilterSelects = {
    QStringLiteral("select min(DataGodz) from tankowania"), QStringLiteral("select max(DataGodz) from tankowania"),
    QStringLiteral("select nrUrz from (select distinct nrUrz from tankowania) order by nrUrz collate PXW_PLK"),
    QStringLiteral("select nrRej from (select distinct nrRej from tankowania) order by nrRej collate PXW_PLK"),
    QStringLiteral("select operator from (select distinct operator from tankowania) order by operator collate PXW_PLK")};
const QStringList kRecordSelects = {
    QStringLiteral("select distinct OznUrz from tankowania"), QStringLiteral("select distinct NrUrz from tankowania"),
    QStringLiteral("select distinct nrRej from tankowania"), QStringLiteral("select distinct operator from tankowania")};

void connectTo(TDM &dm, const QString &database)
{
    dm.DB.setDatabaseName(database);
    dm.DB.params() = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
                      QStringLiteral("lc_ctype=WIN1250")};
    dm.DB.connect();
}

// One run: connect, then open the dialog as its command does (filled, shown
// and painted) and close it; the record dialog needs the fuellings list open
// for its new row, which is opened first. The program opens a dialog from
// its main window, with the windowing and its fonts set up already: a window
// with a text shown first stands in for it. Prints the number of list
// entries, the dialog's time and the list's (in ms).
int openMode(const QString &which, const QString &database)
{
    TDM dm;
    try {
        QLabel mainWindow(QStringLiteral("Kolmira – Tankowania w okresie  od - do: Wszystkie"));
        mainWindow.show();
        QApplication::processEvents();
        connectTo(dm, database);
        QElapsedTimer timer;
        int entries = 0;
        double listMs = 0;
        if (which == QLatin1String("filter")) {
            timer.start();
            TfrmUstawFiltr dialog;
            dialog.wypelnij(filtr::czytajDaneFiltra(dm));
            dialog.show();
            QApplication::processEvents();
            entries = dialog.cbNrDystr->count() + dialog.cbNrRej->count() + dialog.cbOperator->count();
            dialog.reject();
        } else {
            timer.start();
            dm.dstTankowania.open();
            listMs = timer.nsecsElapsed() / 1e6;
            timer.restart();
            TfrmEdycjaZapisu dialog(dm.dstTankowania);
            dialog.wypelnijListy(recordediting::czytajListy(dm));
            recordediting::rozpocznij(dm, recordediting::Dodaj, QDateTime::currentDateTime());
            dialog.wczytaj();
            dialog.show();
            QApplication::processEvents();
            entries = dialog.dbcbOznDystr->count() + dialog.dbcbNrUrz->count() + dialog.dbcbNrRej->count()
                + dialog.dbcbOperator->count();
            dialog.reject();
            recordediting::anuluj(dm);
        }
        std::printf("%d %.3f %.3f\n", entries, timer.nsecsElapsed() / 1e6, listMs);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Each select of a dialog alone, through IBQuery as the dialog reads it (not
// measured as a process): its time in ms, one after the other.
int selectsMode(const QString &which, const QString &database)
{
    TDM dm;
    try {
        connectTo(dm, database);
        QElapsedTimer timer;
        for (const QString &sql : which == QLatin1String("filter") ? kFilterSelects : kRecordSelects) {
            timer.start();
            mainlist::distinctValues(dm, sql);
            std::printf("%.3f ", timer.nsecsElapsed() / 1e6);
        }
        dm.IBQuery.close();
        std::printf("\n");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

QByteArray isqlScript(const QStringList &selects)
{
    QByteArray script;
    for (const QString &sql : selects)
        script += sql.toUtf8() + ";\n";
    return script;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--open") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        fb::EngineShutdown engine;
        return openMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc >= 4 && std::string(argv[1]) == "--selects") {
        QCoreApplication app(argc, argv);
        fb::EngineShutdown engine;
        return selectsMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s <database> [--runs K]\n", argv[0]);
        return 2;
    }
    const std::string database = args[1].toStdString();
    int runs = 5;
    for (int i = 2; i + 1 < args.size(); i += 2)
        if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();

    QTemporaryFile filterScript, recordScript, emptyScript;
    if (!filterScript.open() || !recordScript.open() || !emptyScript.open())
        return 1;
    filterScript.write(isqlScript(kFilterSelects));
    recordScript.write(isqlScript(kRecordSelects));
    filterScript.flush();
    recordScript.flush();
    const auto isql = [&](const QTemporaryFile &script) {
        return std::vector<std::string>{"isql-fb", "-q", "-b", "-u", "SYSDBA", "-ch", "WIN1250", "-i",
                                        script.fileName().toStdString(), database};
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const struct
    {
        const char *name;
        const QStringList &selects;
        const QTemporaryFile &script;
    } dialogs[] = {{"filter", kFilterSelects, filterScript}, {"record", kRecordSelects, recordScript}};

    // One run of each first, unmeasured: the database file into the page cache.
    for (const auto &d : dialogs) {
        runChild({self, "--open", d.name, database}, true);
        runChild(isql(d.script), false);
    }
    std::map<std::string, std::vector<double>> ms;
    std::map<std::string, std::vector<std::vector<double>>> selectMs;
    std::map<std::string, int> entries;
    for (int i = 0; i < runs; ++i) {
        for (const auto &d : dialogs) {
            const RunResult dialog = runChild({self, "--open", d.name, database}, true);
            const RunResult sql = runChild(isql(d.script), false);
            if (!dialog.ok || !sql.ok) {
                std::fprintf(stderr, "a run failed (%s dialog %d, isql %d): %s\n", d.name, dialog.ok, sql.ok,
                             dialog.output.c_str());
                return 1;
            }
            const QStringList fields = QString::fromStdString(dialog.output).simplified().split(QLatin1Char(' '));
            entries[d.name] = fields.value(0).toInt();
            ms[std::string(d.name) + " process"].push_back(dialog.wallMs);
            ms[std::string(d.name) + " in-process"].push_back(fields.value(1).toDouble());
            ms[std::string(d.name) + " list"].push_back(fields.value(2).toDouble());
            ms[std::string(d.name) + " isql"].push_back(sql.wallMs);
            const RunResult selects = runChild({self, "--selects", d.name, database}, true);
            std::vector<double> each;
            for (const QString &f : QString::fromStdString(selects.output).simplified().split(QLatin1Char(' ')))
                each.push_back(f.toDouble());
            selectMs[d.name].push_back(each);
        }
        ms["isql start"].push_back(runChild(isql(emptyScript), false).wallMs);
    }

    std::printf("%s: opening each dialog, median of %d runs (process wall time, fork to exit)\n", database.c_str(),
                runs);
    const double start = median(ms["isql start"]);
    for (const auto &d : dialogs) {
        const std::string k = d.name;
        const double dialog = median(ms[k + " process"]), sql = median(ms[k + " isql"]);
        const double inProcess = median(ms[k + " in-process"]);
        std::printf("  %-6s dialog %8.1f ms   isql-fb %8.1f ms   ratio %.2f\n", k.c_str(), dialog, sql,
                    sql > 0 ? dialog / sql : 0.0);
        std::printf("         in-process, the lists and dates to the painted dialog: %.1f ms (%d entries); isql-fb's "
                    "selects without its start: %.1f ms; ratio %.2f\n",
                    inProcess, entries[k], sql - start, sql > start ? inProcess / (sql - start) : 0.0);
        if (median(ms[k + " list"]) > 0)
            std::printf("         (before it, in the dialog's process: opening the fuellings list %.1f ms)\n",
                        median(ms[k + " list"]));
        std::printf("         each select alone, through IBQuery:\n");
        for (int s = 0; s < d.selects.size(); ++s) {
            std::vector<double> one;
            for (const auto &run : selectMs[k])
                if (size_t(s) < run.size())
                    one.push_back(run[size_t(s)]);
            std::printf("           %8.1f ms  %s\n", median(one), qPrintable(d.selects[s]));
        }
    }
    std::printf("  isql-fb with an empty script %.1f ms (start, attach, end)\n", start);
    return 0;
}
