#include "fakeopener.h"
#include "mainwindowfixture.h"
#include "modalscript.h"
#include "reportsfixture.h"
#include "wybierzrodzajrap.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// A step that checks the report-kind dialog and confirms the item with OK.
ModalScript::Step chooseKind(int item, bool *checked)
{
    return [item, checked](QWidget *w) {
        auto *dialog = qobject_cast<TfrmWybierzRodzajRap *>(w);
        if (!dialog) {
            w->close();
            return;
        }
        *checked = dialog->windowTitle() == QStringLiteral("Wybierz Rodzaj Raportu")
            && dialog->items[0]->isChecked() && dialog->items[0]->text() == QStringLiteral("Generuj wydruk raportu")
            && dialog->items[1]->text() == QStringLiteral("Generuj raport w formacie HTML")
            && dialog->BitBtn1->isDefault() && dialog->size() == QSize(239, 167);
        dialog->items[item]->setChecked(true);
        dialog->BitBtn1->click();
    };
}

} // namespace

class TestReportCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useReportsEnvironment(); }

    void emptyListShowsNothing()
    {
        MainWindow m(QString(), false);
        QVERIFY(m.list().isEmpty());
        QString opened;
        m.window.openReport = [&](const QString &path) { opened = path; };
        ModalScript script;
        m.window.acRaport->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(script.seen(), 0);
        QVERIFY(opened.isEmpty());
    }

    void closedDialogGivesNoReport()
    {
        MainWindow m;
        QString opened;
        m.window.openReport = [&](const QString &path) { opened = path; };
        ModalScript script{[](QWidget *w) { w->close(); }};
        m.window.acRaportExecute();
        QCOMPARE(script.seen(), 1);
        QVERIFY(script.unexpected().isEmpty());
        QVERIFY(opened.isEmpty());
    }

    void secondItemGivesTheHtmlReport()
    {
        MainWindow m;
        QString opened;
        m.window.openReport = [&](const QString &path) { opened = path; };
        bool dialogRight = false;
        ModalScript script{chooseKind(1, &dialogRight)};
        m.window.acRaportExecute();
        QVERIFY(dialogRight);
        QVERIFY(script.unexpected().isEmpty());
        QVERIFY(opened.endsWith(QLatin1String(".HTML")));
        QCOMPARE(QFileInfo(opened).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        const QString html = readAll(opened);
        QVERIFY(html.contains(QStringLiteral("Dystrybutor: ") + m.window.filtry().FiltrDystrybutor));
        QVERIFY(html.contains(QStringLiteral("167.30")));
        QFile::remove(opened);
    }

    // Without openReport the desktop's opener gets the report's full path;
    // when it fails, an error box names that path.
    void htmlReportThroughTheDesktopsOpener_data()
    {
        QTest::addColumn<int>("exitCode"); // -1: no opener on the machine
        QTest::addColumn<QString>("reason");
        QTest::newRow("opened") << 0 << QString();
        QTest::newRow("no opener")
            << -1 << QStringLiteral("Nie znaleziono programu xdg-open, który otwiera pliki (pakiet xdg-utils).");
        QTest::newRow("no viewer of HTML")
            << 3 << QStringLiteral("W systemie nie ma programu, który otwiera pliki tego rodzaju.");
        QTest::newRow("viewer failed")
            << 4 << QStringLiteral("Program otwierający pliki (xdg-open) zakończył się błędem (kod 4).");
    }
    void htmlReportThroughTheDesktopsOpener()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        QTemporaryDir temporary;
        const QByteArray oldTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemporary); });
        MainWindow m;
        FakeOpener opener(exitCode < 0 ? std::nullopt : std::optional<int>(exitCode));
        bool dialogRight = false;
        SeenBox box;
        ModalScript script{chooseKind(1, &dialogRight), pressOnBox(&box)};
        m.window.acRaportExecute();
        QVERIFY(dialogRight);
        const QStringList reports = QDir(temporary.path()).entryList({QStringLiteral("*.HTML")}, QDir::Files);
        QCOMPARE(reports.size(), 1);
        const QString path = QDir(temporary.path()).absoluteFilePath(reports.first());
        QVERIFY(readAll(path).contains(QStringLiteral("167.30")));
        if (exitCode >= 0)
            QTRY_COMPARE(opener.arguments(), QStringList{path});
        if (reason.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(script.seen(), 1);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(script.seen(), 2, 10000);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, QStringLiteral("Nie udało się otworzyć raportu HTML w przeglądarce. Raport zapisano w "
                                          "pliku:\n")
                               + path + QStringLiteral("\n\n") + reason);
        QVERIFY(script.unexpected().isEmpty());
    }

    // The rows cannot be read (the attachment is gone under the open list):
    // the box says which report failed and why, then the server's text. The
    // preview asks for its pages again when it needs them, so each of its
    // requests may bring the box once more.
    void reportFailsWithTheDatabaseDown_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("printed") << 0 << QStringLiteral("Nie można przygotować wydruku raportu.");
        QTest::newRow("HTML") << 1 << QStringLiteral("Nie można utworzyć raportu HTML.");
    }
    void reportFailsWithTheDatabaseDown()
    {
        QFETCH(int, item);
        QFETCH(QString, sentence);
        MainWindow m;
        QString opened;
        m.window.openReport = [&](const QString &path) { opened = path; };
        {
            // Another attachment ends the window's one, as a server going
            // down would; the list keeps the rows it has read.
            fb::Database other;
            m.db.connect(other);
            fb::Transaction killer(other);
            fb::Query kill(other, killer);
            kill.sql() << QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection");
            kill.execSql();
            killer.commit();
        }
        QVERIFY(m.list().isOpen() && !m.list().isEmpty());
        bool dialogRight = false;
        QStringList boxes;
        QList<QMessageBox::Icon> icons;
        bool previewShown = false;
        const ModalScript::Step answer = [&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                boxes << box->text();
                icons << box->icon();
                box->button(QMessageBox::Ok)->click();
                return;
            }
            previewShown = previewShown || qobject_cast<QPrintPreviewDialog *>(w) != nullptr;
            w->close();
        };
        ModalScript script{chooseKind(item, &dialogRight), answer, answer, answer, answer};
        m.window.acRaportExecute();
        QVERIFY(dialogRight);
        QVERIFY(script.unexpected().isEmpty());
        QCOMPARE(previewShown, item == 0);
        QVERIFY(!boxes.isEmpty());
        for (const QString &text : std::as_const(boxes)) {
            // What failed and why in Polish, then the server's own text.
            QCOMPARE(text.section(QStringLiteral("\n\n"), 0, 0),
                     sentence + QStringLiteral(" Połączenie z serwerem bazy danych zostało przerwane!"));
            QVERIFY2(!text.section(QStringLiteral("\n\n"), 1).trimmed().isEmpty(), qPrintable(text));
        }
        QCOMPARE(icons.count(QMessageBox::Critical), icons.size());
        QVERIFY(opened.isEmpty());
    }

    void firstItemGivesThePreview()
    {
        MainWindow m;
        QString opened;
        m.window.openReport = [&](const QString &path) { opened = path; };
        bool dialogRight = false;
        bool previewShown = false;
        ModalScript script{chooseKind(0, &dialogRight), [&](QWidget *w) {
                               previewShown = qobject_cast<QPrintPreviewDialog *>(w) != nullptr;
                               w->close();
                           }};
        m.window.acRaportExecute();
        QVERIFY(dialogRight);
        QVERIFY(previewShown);
        QVERIFY(script.unexpected().isEmpty());
        QVERIFY(opened.isEmpty());
    }
};

QTEST_MAIN(TestReportCommand)
#include "test_reportcommand.moc"
