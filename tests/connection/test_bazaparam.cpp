#include <QtTest>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include "bazaparam.h"
#include "dbedit.h"
#include "messageboxprobe.h"
#include "pralvex.h"
#include "programsettings.h"

// A descendant of the data-aware edit: not coloured, only the class itself is.
class DerivedDbEdit : public TDBEdit
{
    Q_OBJECT
public:
    using TDBEdit::TDBEdit;
};

// The database parameter dialog and the shared helpers of the register's
// windows (message boxes, focus keys, edit colours), as real widgets.
class BazaParamTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void dialogShowsItsControlsAndDefaults();
    void defaultPasswordComesFromTheSettings();
    void keysMoveTheFocus_data();
    void keysMoveTheFocus();
    void otherKeysReachTheControls();
    void activationPutsTheFocusOnTheServer();
    void modalResults_data();
    void modalResults();
    void podajParametryBazyJoinsTheFolderAndFile();
    void kolorujPolaEdycjiColoursExactlyTheDataAwareEdits();
    void errorAndWarningBoxes_data();
    void errorAndWarningBoxes();
    void plainMessageBox();
    void programTitleFollowsTheExecutableName_data();
    void programTitleFollowsTheExecutableName();

private:
    QTemporaryDir m_config;
};

namespace {

QColor infoBackground()
{
    return QApplication::palette().color(QPalette::ToolTipBase);
}

// Runs `act` once the dialog's modal loop is running.
void whenModal(const std::function<void(TfrmBazaParam *)> &act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<TfrmBazaParam *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

void showAndActivate(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

void BazaParamTest::initTestCase()
{
    // The settings of this test live in a folder of its own.
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
}

void BazaParamTest::init()
{
    programsettings::open()->clear();
}

void BazaParamTest::dialogShowsItsControlsAndDefaults()
{
    TfrmBazaParam dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Parametry połączenia z bazą danych"));
    QCOMPARE(dialog.GroupBox1->title(), QStringLiteral("Parametry Bazy danych"));
    QVERIFY(dialog.GroupBox1->font().bold());

    struct Expected
    {
        QLineEdit *edit;
        const char *name;
        QString label;
        QString text;
    };
    const Expected expected[] = {
        {dialog.ledSerwer, "ledSerwer", QStringLiteral("Nazwa serwera"), QStringLiteral("localhost")},
        {dialog.ledSciezka, "ledSciezka", QStringLiteral("Folder"), defaultDatabaseFolder()},
        {dialog.ledPlik, "ledPlik", QStringLiteral("Plik bazy danych"), QStringLiteral("Kolmira.gdb")},
        {dialog.ledUser, "ledUser", QStringLiteral("Użytkownik"), QStringLiteral("SYSDBA")},
        {dialog.ledPass, "ledPass", QStringLiteral("Hasło"), QString()},
    };
    const auto labels = dialog.findChildren<QLabel *>();
    for (const Expected &e : expected) {
        QCOMPARE(e.edit->objectName(), QLatin1String(e.name));
        QCOMPARE(e.edit->text(), e.text);
        QCOMPARE(e.edit->palette().color(QPalette::Base), infoBackground());
        QCOMPARE(e.edit->maxLength(), QLineEdit().maxLength()); // no limit of its own
        QVERIFY(!e.edit->font().bold());
        const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->buddy() == e.edit; });
        QVERIFY2(label != labels.end(), e.name);
        QCOMPARE((*label)->text(), e.label);
    }
    QCOMPARE(defaultDatabaseFolder(), QStringLiteral("/var/lib/kolmira"));

    QCOMPARE(dialog.ledPass->echoMode(), QLineEdit::Password);
    dialog.ledPass->setText(QStringLiteral("tajne"));
    QCOMPARE(dialog.ledPass->displayText(), QStringLiteral("*****"));

    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.BitBtn2->text(), QStringLiteral("Anuluj"));

    // A fixed border: the dialog cannot be resized.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
}

void BazaParamTest::defaultPasswordComesFromTheSettings()
{
    programsettings::open()->setValue(QLatin1String(programsettings::DefaultDatabasePasswordKey),
                                      QStringLiteral("hasło-instalacji"));
    TfrmBazaParam dialog;
    QCOMPARE(dialog.ledPass->text(), QStringLiteral("hasło-instalacji"));
    QCOMPARE(programsettings::defaultDatabasePassword(), QStringLiteral("hasło-instalacji"));
    // Under the user's configuration folder, in the program's INI file.
    QCOMPARE(programsettings::open()->fileName(), m_config.filePath(QStringLiteral("Kalvort/Kolmira.ini")));
}

void BazaParamTest::keysMoveTheFocus_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");

    QTest::newRow("Enter in ledSerwer") << "ledSerwer" << int(Qt::Key_Return) << "ledSciezka";
    QTest::newRow("keypad Enter in ledSerwer") << "ledSerwer" << int(Qt::Key_Enter) << "ledSciezka";
    QTest::newRow("Down in ledSciezka") << "ledSciezka" << int(Qt::Key_Down) << "ledPlik";
    QTest::newRow("Up in ledSciezka") << "ledSciezka" << int(Qt::Key_Up) << "ledSerwer";
    QTest::newRow("Enter in ledUser") << "ledUser" << int(Qt::Key_Return) << "ledPass";
    QTest::newRow("Down in ledPass") << "ledPass" << int(Qt::Key_Down) << "BitBtn1";
    QTest::newRow("Enter on OK") << "BitBtn1" << int(Qt::Key_Return) << "BitBtn2";
    QTest::newRow("Up on Anuluj") << "BitBtn2" << int(Qt::Key_Up) << "BitBtn1";
    QTest::newRow("Up on OK") << "BitBtn1" << int(Qt::Key_Up) << "ledPass";
}

void BazaParamTest::keysMoveTheFocus()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);

    TfrmBazaParam dialog;
    showAndActivate(&dialog);
    auto *start = dialog.findChild<QWidget *>(from);
    QVERIFY(start);
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);
    const QString textBefore = dialog.ledSerwer->text();

    QTest::keyClick(start, Qt::Key(key));

    QCOMPARE(QApplication::focusWidget()->objectName(), to);
    // The key itself reached no control: the dialog is still open, nothing
    // was pressed or typed.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.ledSerwer->text(), textBefore);
}

void BazaParamTest::otherKeysReachTheControls()
{
    TfrmBazaParam dialog;
    showAndActivate(&dialog);
    dialog.ledUser->setFocus();
    dialog.ledUser->clear();
    QTest::keyClicks(dialog.ledUser, QStringLiteral("ab"));
    QTest::keyClick(dialog.ledUser, Qt::Key_Left);
    QTest::keyClick(dialog.ledUser, Qt::Key_X);
    QCOMPARE(dialog.ledUser->text(), QStringLiteral("axb"));
    QCOMPARE(QApplication::focusWidget(), dialog.ledUser);

    int key = Qt::Key_Tab;
    ObsluzKlawisz(key);
    QCOMPARE(key, int(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), dialog.ledUser);
}

void BazaParamTest::activationPutsTheFocusOnTheServer()
{
    TfrmBazaParam dialog;
    showAndActivate(&dialog);
    QCOMPARE(QApplication::focusWidget(), dialog.ledSerwer);

    dialog.ledPass->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), dialog.ledPass);

    QWidget other;
    other.resize(100, 100);
    showAndActivate(&other);
    QVERIFY(!dialog.isActiveWindow());

    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), dialog.ledSerwer);
}

void BazaParamTest::modalResults_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << "OK" << 1;
    QTest::newRow("Anuluj") << "Anuluj" << 2;
    QTest::newRow("Esc") << "Esc" << 2;
    QTest::newRow("window closed") << "close" << 2;
}

void BazaParamTest::modalResults()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    TfrmBazaParam dialog;
    whenModal([how](TfrmBazaParam *d) {
        if (how == QLatin1String("OK"))
            d->BitBtn1->click();
        else if (how == QLatin1String("Anuluj"))
            d->BitBtn2->click();
        else if (how == QLatin1String("Esc"))
            QTest::keyClick(d->ledSciezka, Qt::Key_Escape);
        else
            d->close();
    });
    QCOMPARE(dialog.exec(), result);
}

void BazaParamTest::podajParametryBazyJoinsTheFolderAndFile()
{
    struct Case
    {
        QString folder;
        QString file;
        int button;
        QString path;
    };
    const Case cases[] = {
        {QStringLiteral("C:\\Dane\\"), QStringLiteral("Kolmira.gdb"), 1, QStringLiteral("C:\\Dane\\Kolmira.gdb")},
        {QStringLiteral("C:\\Dane"), QStringLiteral("Kolmira.gdb"), 1, QStringLiteral("C:\\Dane\\Kolmira.gdb")},
        {QString(), QStringLiteral("Kolmira.gdb"), 1, QStringLiteral("/Kolmira.gdb")},
        {QStringLiteral("/srv/bazy/"), QStringLiteral("Inna.fdb"), 1, QStringLiteral("/srv/bazy/Inna.fdb")},
        // Texts are filled whatever the result, and never trimmed.
        {QStringLiteral(" /srv "), QStringLiteral("a.fdb "), 2, QStringLiteral(" /srv /a.fdb ")},
    };
    for (const Case &c : cases) {
        whenModal([&c](TfrmBazaParam *d) {
            QCOMPARE(d->ledPlik->text(), QStringLiteral("Kolmira.gdb"));
            d->ledSerwer->setText(QStringLiteral(" serwer "));
            d->ledSciezka->setText(c.folder);
            d->ledPlik->setText(c.file);
            d->ledUser->setText(QStringLiteral("ADAM"));
            d->ledPass->setText(QStringLiteral("hasło"));
            (c.button == 1 ? d->BitBtn1 : d->BitBtn2)->click();
        });
        const DatabaseParameters p = PodajParametryBazy();
        QCOMPARE(p.modalResult, c.button);
        QCOMPARE(p.server, QStringLiteral(" serwer "));
        QCOMPARE(p.path, c.path);
        QCOMPARE(p.user, QStringLiteral("ADAM"));
        QCOMPARE(p.password, QStringLiteral("hasło"));
    }
}

void BazaParamTest::kolorujPolaEdycjiColoursExactlyTheDataAwareEdits()
{
    QWidget window;
    auto *frame = new QWidget(&window);
    auto *nested = new TDBEdit(frame);
    auto *direct = new TDBEdit(&window);
    auto *plain = new QLineEdit(&window);
    auto *derived = new DerivedDbEdit(&window);
    const QColor plainBefore = plain->palette().color(QPalette::Base);
    QVERIFY(plainBefore != infoBackground());

    KolorujPolaEdycji(&window);

    QCOMPARE(nested->palette().color(QPalette::Base), infoBackground());
    QCOMPARE(direct->palette().color(QPalette::Base), infoBackground());
    QCOMPARE(plain->palette().color(QPalette::Base), plainBefore);
    QCOMPARE(derived->palette().color(QPalette::Base), plainBefore);
}

void BazaParamTest::errorAndWarningBoxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("helpContext");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("withHelp");

    QTest::newRow("PokazBlad, help 0") << true << 0 << int(QMessageBox::Critical) << "Error" << false;
    QTest::newRow("PokazBlad, help 5") << true << 5 << int(QMessageBox::Critical) << "Error" << true;
    QTest::newRow("PokazOstrzezenie, help 0") << false << 0 << int(QMessageBox::Warning) << "Warning" << false;
    QTest::newRow("PokazOstrzezenie, help 5") << false << 5 << int(QMessageBox::Warning) << "Warning" << true;
}

void BazaParamTest::errorAndWarningBoxes()
{
    QFETCH(bool, error);
    QFETCH(int, helpContext);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(bool, withHelp);

    const QString text = QStringLiteral("Błąd zapisu – uzupełnij wszystkie dane");
    const SeenMessageBox seen = catchMessageBox([&] {
        if (error)
            PokazBlad(text, helpContext);
        else
            PokazOstrzezenie(text, helpContext);
    });
    QVERIFY(seen.seen);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, text);
    const QMessageBox::StandardButtons buttons =
        withHelp ? QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Help) : QMessageBox::Ok;
    QCOMPARE(seen.buttons, buttons);
    if (withHelp)
        QCOMPARE(seen.helpContext.toInt(), helpContext);
}

void BazaParamTest::plainMessageBox()
{
    const SeenMessageBox seen = catchMessageBox([] { showPlainMessage(QStringLiteral("Ilość dodanych zapisów: 0")); });
    QVERIFY(seen.seen);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(seen.title, programTitle());
    QCOMPARE(seen.title, QStringLiteral("test_bazaparam"));
    QCOMPARE(seen.text, QStringLiteral("Ilość dodanych zapisów: 0"));
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void BazaParamTest::programTitleFollowsTheExecutableName_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");

    QTest::newRow("Tankora") << "/opt/kolmira/Tankora" << "Tankora";
    QTest::newRow("TANKORA.EXE") << "/opt/kolmira/TANKORA.EXE" << "Tankora";
    QTest::newRow("first letter kept") << "/opt/kolmira/tanKORA" << "tankora";
    QTest::newRow("last extension only") << "/opt/Tank.Ora.exe" << "Tank.ora";
    QTest::newRow("Polish letters") << "/opt/ŻÓŁW.exe" << "Żółw";
}

void BazaParamTest::programTitleFollowsTheExecutableName()
{
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(programTitle(executable), title);
}

QTEST_MAIN(BazaParamTest)
#include "test_bazaparam.moc"
