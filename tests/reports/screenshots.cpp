// Takes the reports' screenshots over the sample database (with a few more
// fuellings so the page fills): the print preview window (offscreen), the
// first printed page rendered from the PDF by pdftoppm, and the HTML report
// rendered by headless Chromium when it is installed (not as root: the
// browser keeps its sandbox).
//   QT_QPA_PLATFORM=offscreen scripts/with-test-services.sh build/release/bin/reports_screenshots docs/screenshots
#include "fbfixture.h"
#include "htmlreport.h"
#include "mainwindow.h"
#include "printedreport.h"
#include "reportrows.h"
#include "tdm.h"

#include <QApplication>
#include <QDir>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    TestDatabase db(true);
    if (!db.ok() || !db.runIsql(QStringLiteral(
                        "insert into tankowania (STLICZYDLA, DATAGODZ, NRUZYTK, PRZEBIEG, NRREJ, OPERATOR, OZNURZ, "
                        "NRURZ, RODZ_ZAPISU) values (41.20, '2007-06-18 08:15', '05', 77120, 'PO 5521A', "
                        "'Śliwiński', 'ON', '0000123', '*'); commit;"))) {
        fprintf(stderr, "no database: %s\n", qPrintable(db.error()));
        return 1;
    }
    TDM dm;
    db.connect(dm.DB);
    dm.dstTankowania.open();
    const Filtry filtry{QStringLiteral("2007-06-14  --  2007-06-18"), QStringLiteral("Wszystkie"),
                        QStringLiteral("Wszystkie"), QStringLiteral("Wszyscy")};

    // The preview: grabbed once it has drawn its page, then closed.
    QTimer poll;
    poll.setInterval(300);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        w->resize(900, 1000);
        QTimer::singleShot(800, w, [w, &out] {
            const QString path = out.filePath(QStringLiteral("report-preview.png"));
            w->grab().save(path);
            printf("%s\n", qPrintable(path));
            w->close();
        });
        poll.stop();
    });
    poll.start();
    OkresListy okres;
    okres.ustaw(filtry);
    DrukujRaport(dm, okres);

    // A printed page from the PDF.
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("report.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(300);
        ReportRows rows(dm);
        printedreport::print(writer, rows, filtry);
    }
    const QString pagePrefix = tmp.filePath(QStringLiteral("page"));
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("90"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, pagePrefix});
    const QString pagePng = out.filePath(QStringLiteral("report-printed-page.png"));
    QFile::remove(pagePng);
    if (QFile::copy(pagePrefix + QStringLiteral(".png"), pagePng))
        printf("%s\n", qPrintable(pagePng));

    // The HTML report in a real browser.
    const htmlreport::Result html = htmlreport::generate(dm, filtry, tmp.path());
    QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        printf("chromium is not installed: no HTML screenshot\n");
        return 0;
    }
    // The browser runs with its sandbox, which does not run as root.
    if (::geteuid() == 0) {
        printf("as root: no HTML screenshot (run as an ordinary user for it)\n");
        return 0;
    }
    const QString htmlPng = out.filePath(QStringLiteral("report-html.png"));
    QProcess::execute(chromium, {QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-background-networking"),
                                 QStringLiteral("--window-size=1000,520"),
                                 QStringLiteral("--screenshot=") + htmlPng,
                                 QUrl::fromLocalFile(html.path).toString()});
    printf("%s\n", qPrintable(htmlPng));
    return 0;
}
