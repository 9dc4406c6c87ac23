#include "mainwindowfixture.h"
#include "modalscript.h"
#include "reportsfixture.h"
#include "wybierzrodzajrap.h"

#include <QGroupBox>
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
