// The command "Odczyt danych z pliku" with its real windows: the open dialog,
// the waiting window and the message boxes, over the embedded engine.
#include "dumpbuilder.h"
#include "importcommand.h"
#include "latewriter.h"
#include "mainwindow.h"
#include "pralvex.h"
#include "programsettings.h"
#include "splash.h"
#include "storefixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <sys/stat.h>

namespace {

// A message box as the user saw it, and whether the waiting window was up
// meanwhile.
struct SeenBox
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    bool waitingWindowShown = false;

    bool operator==(const SeenBox &) const = default;
};

char *toString(const SeenBox &box)
{
    return QTest::toString(QStringLiteral("[icon %1, \"%2\", \"%3\", waiting window %4]")
                               .arg(int(box.icon))
                               .arg(box.title, box.text,
                                    box.waitingWindowShown ? QStringLiteral("shown") : QStringLiteral("hidden")));
}

// Closes every message box that opens while it lives, with "OK", and keeps
// what each showed.
class BoxRecorder : public QObject
{
public:
    explicit BoxRecorder(QWidget *splash) : m_splash(splash)
    {
        m_splash->installEventFilter(this);
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxes.append({box->icon(), box->windowTitle(), box->text(), m_splash->isVisible()});
            box->button(QMessageBox::Ok)->click();
        });
        m_poll.start();
    }

    QList<SeenBox> boxes;
    bool splashSeen = false;
    QString splashText;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_splash && event->type() == QEvent::Show) {
            splashSeen = true;
            splashText = m_splash->findChild<QLabel *>(QStringLiteral("Label2"))->text();
        }
        return false;
    }

private:
    QWidget *m_splash;
    QTimer m_poll;
};

SeenBox errorBox(const QString &text, bool waitingWindowShown)
{
    return {QMessageBox::Critical, QStringLiteral("Error"), text, waitingWindowShown};
}

SeenBox plainBox(const QString &text, bool waitingWindowShown)
{
    return {QMessageBox::NoIcon, programTitle(), text, waitingWindowShown};
}

} // namespace

Q_DECLARE_METATYPE(QList<SeenBox>)

class TestImportCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogAcceptsATypedMissingName();
    void dialogCancelled();
    void dialogStartsInLastFolder();
    void command_data();
    void command();
    void mainWindowCommand();

private:
    OpenStore m_store;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TfrmSplash> m_splash;
    std::unique_ptr<ImportCommand> m_command;
    QTemporaryDir m_files;
    QTemporaryDir m_config;
};

void TestImportCommand::initTestCase()
{
    QVERIFY2(embeddedEngineAvailable(), "run under scripts/with-test-services.sh (embedded Firebird engine)");
    QVERIFY(m_files.isValid());
    // The settings of this test live in a folder of its own.
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
}

void TestImportCommand::init()
{
    m_store.open();
    if (QTest::currentTestFailed())
        return;
    m_window = std::make_unique<QWidget>();
    m_window->show();
    m_splash = std::make_unique<TfrmSplash>();
    m_command = std::make_unique<ImportCommand>(*m_store.dm, m_window.get(), m_splash.get());
}

void TestImportCommand::cleanup()
{
    m_command.reset();
    m_splash.reset();
    m_window.reset();
    m_store.close();
}

void TestImportCommand::dialogAcceptsATypedMissingName()
{
    const QString typed = m_files.filePath(QStringLiteral("no-such-dump.tkf"));
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(typed);
        QTest::keyClick(name, Qt::Key_Return);
        // A dialog that refused the name is still open: close it so the test ends.
        QTimer::singleShot(200, [dialog = QPointer<QFileDialog>(dialog)] {
            if (dialog && dialog->isVisible())
                dialog->reject();
        });
    });
    const std::optional<QString> chosen = ImportCommand::chooseDumpFile(m_window.get());
    QCOMPARE(filters, QStringList{QStringLiteral("Pliki TKF (*.tkf)")});
    QVERIFY(chosen.has_value());
    QCOMPARE(*chosen, typed);
}

void TestImportCommand::dialogCancelled()
{
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->reject();
    });
    QVERIFY(!ImportCommand::chooseDumpFile(m_window.get()).has_value());
}

void TestImportCommand::dialogStartsInLastFolder()
{
    // Opens the dialog once: returns the folder it started in, after typing
    // the name given there (or cancelling when there is none).
    const auto startFolder = [this](const QString &typed) {
        QString folder;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            folder = dialog->directory().absolutePath();
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(typed);
            QTest::keyClick(name, Qt::Key_Return);
        });
        const std::optional<QString> chosen = ImportCommand::chooseDumpFile(m_window.get());
        [&] { QCOMPARE(chosen.value_or(QString()), typed); }();
        return folder;
    };
    const QDir files(m_files.path());
    const QString first = files.filePath(QStringLiteral("klucze żółte"));
    const QString second = files.filePath(QStringLiteral("drugi"));
    QVERIFY(files.mkpath(first) && files.mkpath(second));
    programsettings::open()->remove(QLatin1String(programsettings::LastDumpFolderKey));

    QCOMPARE(startFolder(first + QStringLiteral("/a.tkf")), QDir::homePath());
    QCOMPARE(startFolder(QString()), first);
    // Cancelling keeps the folder of the last file chosen.
    QCOMPARE(startFolder(second + QStringLiteral("/b.tkf")), first);
    QCOMPARE(startFolder(QString()), second);
    QCOMPARE(programsettings::open()->value(QLatin1String(programsettings::LastDumpFolderKey)).toString(), second);
    // A folder that is gone: the home again.
    QVERIFY(QDir(second).removeRecursively());
    QCOMPARE(startFolder(QString()), QDir::homePath());
}

void TestImportCommand::command_data()
{
    QTest::addColumn<QString>("target"); // "cancel", "missing", "pipe" or "file"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("storedBehind"); // SQL run by another program once the list is open
    QTest::addColumn<QList<SeenBox>>("boxes");

    using dumpbuilder::Fuelling;
    Fuelling a;
    a.hundredths = 1234;
    Fuelling b = a;
    b.day = 2;
    const QByteArray on("ON"), number("0000123");
    const QByteArray good = dumpbuilder::dump(on, number, {a, b});
    QByteArray refusal(32, '\0');
    refusal[1] = '\xFF';
    refusal[2] = '\xFF';

    QTest::newRow("cancelled") << "cancel" << QByteArray() << QString() << QList<SeenBox>{};
    QTest::newRow("good dump") << "file" << good << QString()
                               << QList<SeenBox>{plainBox(ImportCommand::countMessage(2), false)};
    // The error box: the message, then the dump by its path and what is
    // wrong with it.
    const auto failure = [this](const QString &message, const char *tag, const QString &cause, bool waiting) {
        const QString path = QDir::toNativeSeparators(m_files.filePath(QStringLiteral("%1.tkf").arg(QLatin1String(tag))));
        return errorBox(message + QStringLiteral("\n\n") + cause.arg(path) + QLatin1Char('\n')
                            + importtexts::kNicNieZaimportowano,
                        waiting);
    };
    QTest::newRow("typed name of a missing file")
        << "missing" << QByteArray() << QString()
        << QList<SeenBox>{failure(importtexts::kBladNaglowka, "typed name of a missing file",
                                  QStringLiteral("Nie można otworzyć zrzutu klucza „%1”: nie ma takiego pliku."), true),
                          plainBox(ImportCommand::countMessage(0), false)};
    // A pipe that no program writes to: refused at once, the window answers.
    QTest::newRow("pipe without a writer")
        << "pipe" << QByteArray() << QString()
        << QList<SeenBox>{failure(importtexts::kBladNaglowka, "pipe without a writer",
                                  QStringLiteral("Nie można otworzyć zrzutu klucza „%1”: to nie jest zwykły plik."), true),
                          plainBox(ImportCommand::countMessage(0), false)};
    QTest::newRow("refusal mark") << "file" << dumpbuilder::pageLine(0, refusal) + "\r\n" << QString()
                                  << QList<SeenBox>{plainBox(importtexts::kNiepoprawnyPlik, true),
                                                    plainBox(ImportCommand::countMessage(0), false)};
    QTest::newRow("missing record line")
        << "file" << dumpbuilder::dump(on, number, {a, b}, 3) << QString()
        << QList<SeenBox>{failure(importtexts::kBladStron, "missing record line",
                                  QStringLiteral("Zrzut klucza „%1” kończy się przed wierszem 4, a jego nagłówek "
                                                 "zapowiada zapisów: 3 (wiersze 2–4)."),
                                  false),
                          plainBox(ImportCommand::countMessage(0), false)};
    Fuelling impossible = a;
    impossible.day = 31;
    impossible.month = 2;
    QTest::newRow("31 February")
        << "file" << dumpbuilder::dump(on, number, {a, b, impossible, a}) << QString()
        << QList<SeenBox>{failure(importtexts::kBladStron, "31 February",
                                  QStringLiteral("Zrzut klucza „%1”, wiersz 4 (zapis 3 z 4): data tankowania "
                                                 "31.02.2024 nie istnieje."),
                                  false),
                          plainBox(ImportCommand::countMessage(0), false)};
    // Another workstation stored one of the records while the list was
    // open: the import passes it over and stores the other.
    QTest::newRow("stored meanwhile by another program")
        << "file" << good
        << QStringLiteral("insert into tankowania (stliczydla, datagodz, nruzytk, oznurz, nrurz, rodz_zapisu) "
                          "values (12.34, '2024-03-02 12:00', '01', 'ON', '0000123', 'I'); commit;")
        << QList<SeenBox>{plainBox(ImportCommand::countMessage(1), false)};
}

void TestImportCommand::command()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QString, storedBehind);
    QFETCH(QList<SeenBox>, boxes);

    const QString path = m_files.filePath(QStringLiteral("%1.tkf").arg(QTest::currentDataTag()));
    if (target == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    if (target == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A pipe's open that waits all the same ends after 10 s.
    std::optional<LateWriter> rescue;
    if (target == QLatin1String("pipe"))
        rescue.emplace(path, std::chrono::seconds(10));
    QElapsedTimer timer;
    if (!storedBehind.isEmpty()) {
        QString output;
        QVERIFY2(m_store.db->runIsql(storedBehind, &output), qPrintable(output));
    }
    int dialogs = 0;
    m_command->setFileChooser([&](QWidget *parent) -> std::optional<QString> {
        ++dialogs;
        if (parent != m_window.get())
            return QStringLiteral("wrong parent");
        if (target == QLatin1String("cancel"))
            return std::nullopt;
        return path;
    });

    BoxRecorder recorder(m_splash.get());
    timer.start();
    m_command->acCzytajPlikExecute();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));

    QCOMPARE(dialogs, 1);
    QCOMPARE(recorder.boxes, boxes);
    QCOMPARE(recorder.splashSeen, target != QLatin1String("cancel"));
    if (recorder.splashSeen)
        QCOMPARE(recorder.splashText, QStringLiteral("Przetwarzanie danych... Proszę czekać!"));
    QVERIFY(!m_splash->isVisible());
    if (target == QLatin1String("cancel")) {
        QVERIFY(m_command->state.PlikKlucza.isEmpty());
    } else {
        QCOMPARE(m_command->state.PlikKlucza, path);
    }
}

void TestImportCommand::mainWindowCommand()
{
    TfrmMain frmMain;
    // Without the data module the command does nothing.
    frmMain.acCzytajPlik->trigger();

    frmMain.setImportServices(*m_store.dm, m_splash.get());
    const QString path = m_files.filePath(QStringLiteral("main-window.tkf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(dumpbuilder::dump("ON", "0000123", {dumpbuilder::Fuelling{}}));
    file.close();
    QWidget *dialogParent = nullptr;
    frmMain.importCommand()->setFileChooser([&](QWidget *parent) -> std::optional<QString> {
        dialogParent = parent;
        return path;
    });
    BoxRecorder recorder(m_splash.get());
    frmMain.acCzytajPlik->trigger();
    QCOMPARE(dialogParent, &frmMain);
    QCOMPARE(recorder.boxes, QList<SeenBox>{plainBox(ImportCommand::countMessage(1), false)});
    QCOMPARE(frmMain.importCommand()->state.IloscDodanych, 1);
    QCOMPARE(frmMain.importCommand()->state.PlikKlucza, path);
}

QTEST_MAIN(TestImportCommand)
#include "test_importcommand.moc"
