#include <QtTest>

#include <QLabel>
#include <QPointer>
#include <QWindow>

#include "fakelist.h"
#include "mainwindow.h"
#include "splash.h"
#include "startup.h"
#include "terminationsignal.h"
#include "winieta.h"

#include <memory>
#include <stdexcept>

namespace {

TfrmWinieta *startWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<TfrmWinieta *>(w))
            return s;
    return nullptr;
}

// A start like the program's, recording the order of its steps and the
// start-up window's state at each.
struct RecordedStart
{
    RecordedStart()
    {
        sequence.createDataModule = [this] { note(QStringLiteral("DM")); };
        sequence.createMainWindow = [this] {
            note(QStringLiteral("frmMain"));
            if (failMain)
                throw std::runtime_error("Cannot create the main window");
            frmMain = std::make_unique<TfrmMain>();
            frmMain->FormCreate(services);
            if (duringFormCreate)
                duringFormCreate();
            return frmMain.get();
        };
        sequence.createWaitingWindow = [this] {
            note(QStringLiteral("frmSplash"));
            frmSplash = std::make_unique<TfrmSplash>();
        };
        sequence.reportFailure = [this](const QString &text) { failures << text; };
    }
    void note(const QString &step)
    {
        TfrmWinieta *s = startWindow();
        steps << step;
        startShown << (s && s->isVisible() && s->windowHandle()->isExposed());
    }

    StartupSequence sequence;
    FakeServices services;
    std::unique_ptr<TfrmMain> frmMain;
    std::unique_ptr<TfrmSplash> frmSplash;
    QStringList steps;
    QList<bool> startShown;
    QStringList failures;
    bool failMain = false;
    std::function<void()> duringFormCreate;
};

} // namespace

class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    void startWindowLayout()
    {
        TfrmWinieta w;
        QCOMPARE(w.size(), QSize(317, 89));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.Image1->geometry(), QRect(2, 2, 313, 68));
        const QPixmap picture = w.Image1->pixmap();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() <= 313 && picture.height() <= 68);
        QVERIFY(picture.width() == 313 || picture.height() == 68);
        QCOMPARE(w.Label1->text(), QStringLiteral("Proszę czekać..."));
        QVERIFY(w.Label1->font().bold());
        QCOMPARE(w.Label1->pos(), QPoint(112, 74));
    }

    // The start-up window is on the screen before anything slow, the
    // windows come in their order and the start-up window goes away.
    void order()
    {
        RecordedStart start;
        TfrmMain *main = createProgramWindows(start.sequence);
        QCOMPARE(main, start.frmMain.get());
        QCOMPARE(start.steps, (QStringList{QStringLiteral("DM"), QStringLiteral("frmMain"), QStringLiteral("frmSplash")}));
        QCOMPARE(start.startShown, (QList<bool>{true, true, true}));
        QVERIFY(!startWindow());
        QVERIFY(!start.frmSplash->isVisible());
        QVERIFY(!main->isVisible());
    }

    // Creating the main window fails: the start-up window goes away all the
    // same, nothing more is made and the error reaches the caller.
    void mainWindowFails()
    {
        RecordedStart start;
        start.failMain = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, createProgramWindows(start.sequence));
        QCOMPARE(start.steps, (QStringList{QStringLiteral("DM"), QStringLiteral("frmMain")}));
        QVERIFY(!startWindow());
        QVERIFY(!start.frmSplash);
    }

    // The program reports the failed start and ends.
    void programEndsOnFailure()
    {
        RecordedStart start;
        start.failMain = true;
        QCOMPARE(runProgram(start.sequence), 1);
        QCOMPARE(start.failures, QStringList{QStringLiteral("Nie można przygotować okna programu.\n\n"
                                                            "Cannot create the main window")});
        QVERIFY(!startWindow());
    }

    // No database: the program ends without showing the main window.
    void programEndsWithoutDatabase()
    {
        RecordedStart start;
        start.services.connectResult = 1;
        QCOMPARE(runProgram(start.sequence), 1);
        QVERIFY(start.frmMain);
        QVERIFY(!start.frmMain->isVisible());
        QVERIFY(start.failures.isEmpty());
    }

    // The main window comes up; closing it by its close box ends the program.
    void programRunsUntilTheMainWindowCloses()
    {
        RecordedStart start;
        QTimer closer;
        closer.setInterval(5);
        connect(&closer, &QTimer::timeout, [&] {
            if (start.frmMain && start.frmMain->isVisible())
                start.frmMain->close();
        });
        closer.start();
        QCOMPARE(runProgram(start.sequence), 0);
        QVERIFY(!start.frmMain->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A termination signal while a box of the start (the key port's warning)
    // waits for its answer: the box's loop ends, and so does the program,
    // without the main window.
    void terminationDuringAStartBoxEndsTheProgram()
    {
        RecordedStart start;
        bool boxEnded = false;
        start.duringFormCreate = [&] {
            QEventLoop box;
            QTimer::singleShot(10, [] { requestTermination(); });
            box.exec();
            boxEnded = true;
        };
        bool shown = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            if (start.frmMain && start.frmMain->isVisible()) {
                shown = true;
                start.frmMain->close();
            }
        });
        watch.start();
        QCOMPARE(runProgram(start.sequence), 0);
        QVERIFY(boxEnded);
        QVERIFY(terminationRequested());
        QVERIFY(!shown);
    }
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
