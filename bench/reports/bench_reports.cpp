// The reports of a list of every row of a large table, each side a process of
// its own (so its peak memory is its own):
//   html   htmlreport::generate, timed from the first row read to the file
//          closed;
//   loop   the floor it is set against: the same select run through a plain
//          statement, every row fetched, and for each row the same bytes the
//          report wrote for it put out by a plain buffered loop (no
//          formatting, no escaping);
//   pdf    printedreport::print onto a QPdfWriter: its pages per second.
// Target: html at most 3 times loop.
//   bench_reports <database> [--runs K]
#include "benchprocess.h"
#include "fb.h"
#include "htmlreport.h"
#include "printedreport.h"
#include "reportrows.h"
#include "tdm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <map>

using benchprocess::median;
using benchprocess::RunResult;
using benchprocess::runChild;

namespace {

const Filtry kFiltry{QStringLiteral("2005-01-01  --  2007-12-31"), QStringLiteral("Wszystkie"),
                     QStringLiteral("Wszystkie"), QStringLiteral("Wszyscy")};

void openList(TDM &dm, const QString &database)
{
    dm.DB.setDatabaseName(database);
    dm.DB.params() = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
                      QStringLiteral("lc_ctype=WIN1250")};
    dm.DB.connect();
    dm.dstTankowania.open();
}

int htmlMode(const QString &database, const QString &folder)
{
    TDM dm;
    openList(dm, database);
    QElapsedTimer t;
    t.start();
    const htmlreport::Result r = htmlreport::generate(dm, kFiltry, folder);
    std::printf("%.3f %lld %s\n", t.nsecsElapsed() / 1e6, qlonglong(r.rows), qPrintable(r.path));
    return 0;
}

int loopMode(const QString &database, const QString &reportFile, const QString &outFile)
{
    QFile in(reportFile);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QList<QByteArray> lines = in.readAll().split('\n');
    // The report's lines: the head up to the title row, one per row, the rest.
    qsizetype firstRow = 0;
    while (firstRow < lines.size() && !lines[firstRow].startsWith("<tr>"))
        ++firstRow;
    TDM dm;
    openList(dm, database);
    QElapsedTimer t;
    t.start();
    fb::Statement select(dm.DB, dm.trTankowania);
    select.prepare(dm.dstTankowania.selectSql().join(QLatin1Char('\n')));
    select.execute();
    std::FILE *out = std::fopen(qPrintable(outFile), "wb");
    if (!out)
        return 1;
    qsizetype line = 0;
    for (; line < firstRow; ++line) {
        std::fwrite(lines[line].constData(), 1, size_t(lines[line].size()), out);
        std::fputc('\n', out);
    }
    qlonglong rows = 0;
    while (select.fetch()) {
        for (int c = 0; c < select.columnCount(); ++c)
            (void)select.value(c);
        const QByteArray &l = lines[line++];
        std::fwrite(l.constData(), 1, size_t(l.size()), out);
        std::fputc('\n', out);
        ++rows;
    }
    for (; line < lines.size(); ++line) {
        std::fwrite(lines[line].constData(), 1, size_t(lines[line].size()), out);
        if (line + 1 < lines.size())
            std::fputc('\n', out);
    }
    std::fclose(out);
    std::printf("%.3f %lld\n", t.nsecsElapsed() / 1e6, rows);
    return 0;
}

int pdfMode(const QString &database, const QString &outFile)
{
    TDM dm;
    openList(dm, database);
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(outFile);
    ReportRows rows(dm);
    const printedreport::Result r = printedreport::print(writer, rows, kFiltry);
    std::printf("%.3f %d %lld\n", t.nsecsElapsed() / 1e6, r.pages, qlonglong(r.rows));
    return 0;
}

double firstNumber(const RunResult &r)
{
    return std::atof(r.output.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--html" && argc >= 4) {
        QCoreApplication app(argc, argv);
        fb::EngineShutdown engine;
        return htmlMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (mode == "--loop" && argc >= 5) {
        QCoreApplication app(argc, argv);
        fb::EngineShutdown engine;
        return loopMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    if (mode == "--pdf" && argc >= 4) {
        QGuiApplication app(argc, argv);
        fb::EngineShutdown engine;
        return pdfMode(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database> [--runs K]\n", argv[0]);
        return 2;
    }
    const std::string database = argv[1];
    int runs = 3;
    if (argc >= 4 && std::string(argv[2]) == "--runs")
        runs = std::max(1, std::atoi(argv[3]));
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();

    std::map<std::string, std::vector<double>> ms;
    long htmlRss = 0, loopRss = 0, pdfRss = 0;
    int pages = 0;
    long long rows = 0;
    for (int i = 0; i < runs; ++i) {
        const RunResult html = runChild({self, "--html", database, folder}, true);
        if (!html.ok) {
            std::fprintf(stderr, "the HTML report failed\n");
            return 1;
        }
        char path[4096] = {};
        long long n = 0;
        double t = 0;
        std::sscanf(html.output.c_str(), "%lf %lld %4095s", &t, &n, path);
        rows = n;
        ms["html"].push_back(t);
        htmlRss = std::max(htmlRss, html.maxRssKb);
        const RunResult loop = runChild({self, "--loop", database, path, folder + "/loop.html"}, true);
        if (!loop.ok) {
            std::fprintf(stderr, "the plain loop failed\n");
            return 1;
        }
        ms["loop"].push_back(firstNumber(loop));
        loopRss = std::max(loopRss, loop.maxRssKb);
        QFile::remove(QString::fromStdString(path));
        const RunResult pdf = runChild({self, "--pdf", database, folder + "/report.pdf"}, true);
        if (!pdf.ok) {
            std::fprintf(stderr, "the PDF failed\n");
            return 1;
        }
        double pt = 0;
        std::sscanf(pdf.output.c_str(), "%lf %d", &pt, &pages);
        ms["pdf"].push_back(pt);
        pdfRss = std::max(pdfRss, pdf.maxRssKb);
    }
    const double html = median(ms["html"]), loop = median(ms["loop"]), pdf = median(ms["pdf"]);
    std::printf("rows %lld, median of %d runs\n", rows, runs);
    std::printf("HTML report   %9.1f ms   peak memory %6ld MB\n", html, htmlRss / 1024);
    std::printf("plain loop    %9.1f ms   peak memory %6ld MB\n", loop, loopRss / 1024);
    std::printf("ratio         %9.2f      (target at most 3)\n", loop > 0 ? html / loop : 0.0);
    std::printf("PDF           %9.1f ms   %d pages, %.1f pages/s, peak memory %ld MB\n", pdf, pages,
                pdf > 0 ? pages * 1000.0 / pdf : 0.0, pdfRss / 1024);
    return html <= 3 * loop ? 0 : 3;
}
