#include <QtTest>

#include "konfiguracja.h"
#include "polaczzbaza.h"

// The parameter file "konf.dat" byte for byte, damaged files, and the database
// path made of the dialog's folder and file.
class KonfiguracjaTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheRecordByteForByte();
    void readsBackWhatItWrote();
    void cutsTextsToTheirFields();
    void readsTheFirst374BytesOfALongerFile();
    void damagedFilesGiveNoRecord_data();
    void damagedFilesGiveNoRecord();
    void writingIntoAMissingFolderFails();
    void joinsFolderAndFile_data();
    void joinsFolderAndFile();

private:
    QTemporaryDir m_dir;
};

namespace {

// The expected bytes of one field: length byte, text, zeros to the width.
QByteArray field(const QByteArray &text, int width)
{
    QByteArray out(1, char(text.size()));
    out += text;
    out += QByteArray(width - text.size(), '\0');
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray goodRecord()
{
    return field("localhost", 100) + field("C:\\Dane\\Kolmira.gdb", 200) + field("SYSDBA", 50) + field("", 20);
}

} // namespace

void KonfiguracjaTest::writesTheRecordByteForByte()
{
    const QString path = konfiguracja::filePath(m_dir.path());
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("konf.dat"));
    // Polish letters go in as single Windows-1250 bytes (ą 0xB9, Ł 0xA3, ż 0xBF).
    const TKonfiguracja record{QStringLiteral("serwer-ąŁ"), QStringLiteral("/dane/żółw.gdb"), QStringLiteral("SYSDBA"),
                               QStringLiteral("hasło")};
    QVERIFY(konfiguracja::write(path, record));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray expected = field("serwer-\xB9\xA3", 100) + field("/dane/\xBF\xF3\xB3w.gdb", 200)
                                + field("SYSDBA", 50) + field("has\xB3o", 20);
    QCOMPARE(expected.size(), 374);
    QCOMPARE(f.readAll(), expected);
}

void KonfiguracjaTest::readsBackWhatItWrote()
{
    const QString path = konfiguracja::filePath(m_dir.path());
    const TKonfiguracja record{QStringLiteral("127.0.0.1/3050"), QStringLiteral("C:\\Program Files\\Kalvort\\Kolmira\\Kolmira.gdb"),
                               QStringLiteral("Użytkownik"), QString()};
    QVERIFY(konfiguracja::write(path, record));
    QCOMPARE(konfiguracja::read(path), std::optional<TKonfiguracja>(record));

    // Overwriting replaces the whole record.
    const TKonfiguracja shorter{QStringLiteral("a"), QStringLiteral("b"), QString(), QString()};
    QVERIFY(konfiguracja::write(path, shorter));
    QCOMPARE(QFileInfo(path).size(), 374);
    QCOMPARE(konfiguracja::read(path), std::optional<TKonfiguracja>(shorter));
}

void KonfiguracjaTest::cutsTextsToTheirFields()
{
    const TKonfiguracja longTexts{QString(120, QLatin1Char('s')), QString(230, QLatin1Char('p')),
                                  QString(60, QLatin1Char('u')), QString(25, QLatin1Char('h'))};
    const QByteArray bytes = konfiguracja::encode(longTexts);
    QCOMPARE(bytes.size(), 374);
    const auto back = konfiguracja::decode(bytes);
    QVERIFY(back);
    QCOMPARE(*back, konfiguracja::cutToWidths(longTexts));
    QCOMPARE(back->Serwer, QString(100, QLatin1Char('s')));
    QCOMPARE(back->Sciezka.size(), 200);
    QCOMPARE(back->User.size(), 50);
    QCOMPARE(back->Pass.size(), 20);
}

void KonfiguracjaTest::readsTheFirst374BytesOfALongerFile()
{
    const QString path = m_dir.filePath(QStringLiteral("longer.dat"));
    // Bytes past a field's length carry nothing and are not read.
    QByteArray bytes = goodRecord();
    bytes[10 + 1] = 'X'; // inside Serwer's room, past "localhost"
    writeBytes(path, bytes + QByteArray(100, '\xFF'));
    const auto record = konfiguracja::read(path);
    QVERIFY(record);
    QCOMPARE(record->Serwer, QStringLiteral("localhost"));
    QCOMPARE(record->Sciezka, QStringLiteral("C:\\Dane\\Kolmira.gdb"));
    QCOMPARE(record->User, QStringLiteral("SYSDBA"));
    QCOMPARE(record->Pass, QString());
}

void KonfiguracjaTest::damagedFilesGiveNoRecord_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asFolder");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("373 bytes") << goodRecord().left(373) << false;
    for (auto [name, offset, width] : {std::tuple{"Serwer", 0, 100}, std::tuple{"Sciezka", 101, 200},
                                       std::tuple{"User", 302, 50}, std::tuple{"Pass", 353, 20}}) {
        QByteArray bytes = goodRecord();
        bytes[offset] = char(width + 1);
        QTest::newRow(qPrintable(QStringLiteral("%1 length over its field").arg(QLatin1String(name)))) << bytes << false;
    }
    QByteArray all255(374, '\xFF');
    QTest::newRow("every byte 255") << all255 << false;
    QTest::newRow("cannot be opened (a folder)") << QByteArray() << true;
}

void KonfiguracjaTest::damagedFilesGiveNoRecord()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asFolder);
    QTemporaryDir dir;
    const QString path = konfiguracja::filePath(dir.path());
    if (asFolder)
        QVERIFY(QDir().mkdir(path));
    else
        writeBytes(path, bytes);
    QString problem;
    QVERIFY(!konfiguracja::read(path, &problem));
    QVERIFY(!problem.isEmpty());
    if (!asFolder)
        QVERIFY(!konfiguracja::decode(bytes));
}

void KonfiguracjaTest::writingIntoAMissingFolderFails()
{
    const QString path = konfiguracja::filePath(m_dir.filePath(QStringLiteral("no/such/folder")));
    QString error;
    QVERIFY(!konfiguracja::write(path, TKonfiguracja{QStringLiteral("a"), QStringLiteral("b"), {}, {}}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!konfiguracja::read(path));
}

void KonfiguracjaTest::joinsFolderAndFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QChar>("platformSeparator");
    QTest::addColumn<QString>("path");

    const QChar bs = QLatin1Char('\\');
    const QChar sl = QLatin1Char('/');
    QTest::newRow("C:\\Dane\\") << "C:\\Dane\\" << bs << "C:\\Dane\\Kolmira.gdb";
    QTest::newRow("C:\\Dane") << "C:\\Dane" << bs << "C:\\Dane\\Kolmira.gdb";
    QTest::newRow("empty on Windows") << "" << bs << "\\Kolmira.gdb";
    QTest::newRow("C:\\Dane here") << "C:\\Dane" << sl << "C:\\Dane\\Kolmira.gdb";
    QTest::newRow("/var/lib/kolmira") << "/var/lib/kolmira" << sl << "/var/lib/kolmira/Kolmira.gdb";
    QTest::newRow("/var/lib/kolmira/") << "/var/lib/kolmira/" << sl << "/var/lib/kolmira/Kolmira.gdb";
    QTest::newRow("/data on Windows") << "/data" << bs << "/data/Kolmira.gdb";
    QTest::newRow("empty here") << "" << sl << "/Kolmira.gdb";
    QTest::newRow("no separator in it") << "dane" << sl << "dane/Kolmira.gdb";
    QTest::newRow("mixed: the last one counts") << "C:/Program Files\\Kalvort" << sl
                                                << "C:/Program Files\\Kalvort\\Kolmira.gdb";
    QTest::newRow("blanks kept") << " C:\\Dane " << bs << " C:\\Dane \\Kolmira.gdb";
}

void KonfiguracjaTest::joinsFolderAndFile()
{
    QFETCH(QString, folder);
    QFETCH(QChar, platformSeparator);
    QFETCH(QString, path);
    QCOMPARE(joinDatabasePath(folder, QStringLiteral("Kolmira.gdb"), platformSeparator), path);
}

QTEST_GUILESS_MAIN(KonfiguracjaTest)
#include "test_konfiguracja.moc"
