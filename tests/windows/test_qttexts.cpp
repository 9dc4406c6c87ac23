// Qt's own texts in Polish once the program's translator is in: the buttons
// of a question, the open dialog of the import and the print preview; the
// program's own texts stay as they are.
#include "importcommand.h"
#include "messageboxes.h"
#include "modal.h"
#include "qttexts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QtTest>

namespace {

// A button's text as the user reads it (no mnemonic mark).
QString shown(const QAbstractButton *button)
{
    return button ? button->text().remove(QLatin1Char('&')) : QStringLiteral("(no button)");
}

} // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void questionSaysTakNie_data();
    void questionSaysTakNie();
    void openDialogIsPolish();
    void printPreviewIsPolish();

private:
    QTemporaryDir m_config;
};

void TestQtTexts::initTestCase()
{
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    QVERIFY2(installQtPolishTexts(*qApp), "qtbase_pl.qm missing: scripts/install-deps.sh installs qt6-translations-l10n");
}

void TestQtTexts::questionSaysTakNie_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Tak") << true;
    QTest::newRow("Nie") << false;
}

void TestQtTexts::questionSaysTakNie()
{
    QFETCH(bool, yes);
    QString title, text, yesText, noText;
    ModalAnswer answer([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        yesText = shown(box->button(QMessageBox::Yes));
        noText = shown(box->button(QMessageBox::No));
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QCOMPARE(askYesNo(QStringLiteral("Zamknąć program?")), yes);
    QVERIFY(answer.seen());
    QCOMPARE(yesText, QStringLiteral("Tak"));
    QCOMPARE(noText, QStringLiteral("Nie"));
    QCOMPARE(title, QStringLiteral("Pytanie"));
    QCOMPARE(text, QStringLiteral("Zamknąć program?"));
}

void TestQtTexts::openDialogIsPolish()
{
    QString accept, cancel, lookIn, filter;
    ModalAnswer answer([&](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        accept = shown(buttons->button(QDialogButtonBox::Open));
        cancel = shown(buttons->button(QDialogButtonBox::Cancel));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel"));
        lookIn = label ? label->text().remove(QLatin1Char('&')) : QString();
        filter = dialog->nameFilters().value(0);
        dialog->reject();
    });
    QVERIFY(!ImportCommand::chooseDumpFile(nullptr).has_value());
    QVERIFY(answer.seen());
    QCOMPARE(accept, QStringLiteral("Otwórz"));
    QCOMPARE(cancel, QStringLiteral("Anuluj"));
    QCOMPARE(lookIn, QStringLiteral("Szukaj w:"));
    QCOMPARE(filter, QStringLiteral("Pliki TKF (*.tkf)"));
}

void TestQtTexts::printPreviewIsPolish()
{
    QPrintPreviewDialog preview;
    QCOMPARE(preview.windowTitle(), QStringLiteral("Podgląd wydruku"));
    QStringList actions;
    for (const QAction *a : preview.findChildren<QAction *>())
        actions << a->text();
    for (const QString &expected : {QStringLiteral("Wydrukuj"), QStringLiteral("Ustawienia strony"),
                                    QStringLiteral("Następna strona")})
        QVERIFY2(actions.contains(expected), qPrintable(actions.join(QLatin1String(", "))));
}

QTEST_MAIN(TestQtTexts)
#include "test_qttexts.moc"
