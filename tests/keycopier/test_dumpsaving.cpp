#include <QtTest>

#include "dumpsaving.h"
#include "keydumpfile.h"
#include "latewriter.h"
#include "readingfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/resource.h>

using onewire::DeviceImage;
using onewire::RomId;

namespace {

QByteArray groups(const QByteArray &bytes)
{
    QByteArray text;
    for (const char c : bytes)
        text += QByteArray::number(uint8_t(c), 16).rightJustified(2, '0').toUpper() + ' ';
    return text;
}

QByteArray line(const QByteArray &label, const QByteArray &bytes)
{
    return label + '=' + groups(bytes) + "\r\n";
}

QByteArray page(int seed)
{
    QByteArray bytes(32, '\0');
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(seed * 31 + i);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The host's slot list for one call of the copier.
struct HostSlots
{
    explicit HostSlots(const QString &dumpFolder)
    {
        list[18] = dumpFolder;
        HostParams = &pointer;
    }
    ~HostSlots() { HostParams = nullptr; }
    QStringList list = QStringList(30, QString());
    QStringList *pointer = &list;
};

// A core whose page list holds what a reading of a dispenser key gives.
struct SaveFixture
{
    SaveFixture()
    {
        resetCopierGlobals();
        dumpFolder = dir.filePath(QStringLiteral("dumps")) + u'/';
        hostFolder = dir.filePath(QStringLiteral("host")) + u'/';
        QDir().mkpath(dumpFolder);
        QDir().mkpath(hostFolder);
        host = std::make_unique<HostSlots>(dumpFolder);
        core.HostProgramFolder = hostFolder;
        core.SaveClock = [this] { return clock; };
        core.DispenserSerial = QStringLiteral("0012345");
    }

    void addPage(int num, const QByteArray &bytes, int16_t kind = kPageKindMemory)
    {
        PageInfo &p = core.newCurrentRecord();
        p.PageNum = int16_t(num);
        p.PageKind = kind;
        p.ByteCount = int16_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), p.PageData.begin());
        core.addCurrentRecord();
    }

    QTemporaryDir dir;
    QString dumpFolder;
    QString hostFolder;
    std::unique_ptr<HostSlots> host;
    QDateTime clock{QDate(2004, 3, 5), QTime(14, 7, 9)};
    RecordingMessages messages;
    TkGenCore core{nullptr, &messages};
};

// A file limit for this process while it lives; writes beyond it fail with
// EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    rlimit saved{};
    void (*previous)(int) = nullptr;
    bool ok = false;
};

} // namespace

class DumpSavingTest : public QObject
{
    Q_OBJECT
private slots:
    void convertToBin_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("7 G5 ab") << QByteArray("7 G5 ab") << 3 << QByteArray("\x37\x05\xAB", 3);
        QTest::newRow("a dump value") << QByteArray("00 0A FF 10 ") << 4 << QByteArray("\x00\x0A\xFF\x10", 4);
        QTest::newRow("blanks around and between") << QByteArray("  1F    2e  ") << 2 << QByteArray("\x1F\x2E", 2);
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
        QTest::newRow("all blanks") << QByteArray("    ") << 0 << QByteArray();
        QTest::newRow("three characters") << QByteArray("00 ABC") << -1 << QByteArray();
        QTest::newRow("second character not a digit") << QByteArray("0G") << -1 << QByteArray();
        QTest::newRow("TAB belongs to the token") << QByteArray("00\t01") << -1 << QByteArray();
        QTest::newRow("a lone TAB is one character") << QByteArray("\t") << 1 << QByteArray("\t");
    }
    void convertToBin()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        QFETCH(QByteArray, bytes);
        std::array<uint8_t, 32> buffer{};
        QCOMPARE(int(ConvertToBin(text, buffer)), result);
        if (result >= 0)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), result), bytes);
    }

    void convertToBinCountsBeyondTheBuffer()
    {
        std::array<uint8_t, 34> storage{};
        storage.fill(0xEE);
        const QByteArray text = QByteArray("01 ").repeated(40);
        QCOMPARE(ConvertToBin(text, std::span<uint8_t>(storage.data(), 32)), int16_t(40));
        QCOMPARE(storage[31], uint8_t(0x01));
        QCOMPARE(storage[32], uint8_t(0xEE));
        QCOMPARE(storage[33], uint8_t(0xEE));
    }

    void textLines()
    {
        const QByteArray text("a\r\nb\rc\nd\r\n\r\ne");
        QList<QByteArray> lines;
        for (const QByteArrayView l : dumpTextLines(text))
            lines.append(l.toByteArray());
        QCOMPARE(lines, (QList<QByteArray>{"a", "b", "c", "d", "", "e"}));
        QCOMPARE(dumpTextLines(QByteArray("x\r\ny\0z\r\n", 8)).size(), 2); // a NUL ends the text
    }

    // ---------------------------------------------------------------- save

    void saveWritesTheDumpAndNamesIt()
    {
        SaveFixture f;
        f.addPage(0, page(0));
        f.addPage(1, QByteArray(32, char(0xFF)));
        const QString earlier = QStringLiteral("earlier");
        f.host->list[0] = earlier;
        f.core.SaveButtonClick();

        const QString expected = f.dumpFolder + QStringLiteral("0012345-050304140709.tkf");
        QCOMPARE(f.core.DumpPath, expected);
        QCOMPARE(f.host->list[0], expected);
        QCOMPARE(readAll(expected), line("Page 000", page(0)) + line("Page 001", QByteArray(32, char(0xFF))));
        QCOMPARE(readAll(expected).size(), 2 * 107);
        QCOMPARE(f.core.Log, QStringList{QStringLiteral("Dane zostały zapisane w :") + expected});
        QCOMPARE(filesIn(f.dumpFolder), QStringList{QStringLiteral("0012345-050304140709.tkf")});

        // A second save lands beside the first, named on the dump folder anew.
        f.clock = f.clock.addSecs(61);
        f.core.SaveButtonClick();
        QCOMPARE(f.core.DumpPath, f.dumpFolder + QStringLiteral("0012345-050304140810.tkf"));
        QCOMPARE(filesIn(f.dumpFolder).size(), 2);
    }

    void saveOfAnApplicationRegisterKey()
    {
        SaveFixture f;
        f.addPage(0, QByteArray::fromHex("0102030405060708"), kPageKindAppRegister);
        f.addPage(0, page(3));
        f.core.SaveButtonClick();
        QCOMPARE(readAll(f.core.DumpPath),
                 "APPLICATION REGISTER=01 02 03 04 05 06 07 08 \r\n" + line("Page 000", page(3)));
    }

    void saveBeforeAnyPageZeroAndWithAnUnsafeSerial_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("no page 0 read yet") << "000000000000" << "000000000000-050304140709.tkf";
        QTest::newRow("a number of zero bytes") << "" << "-050304140709.tkf";
        QTest::newRow("separators") << "../../x/y" << ".._.._x_y-050304140709.tkf";
        QTest::newRow("a backslash") << "..\\..\\z" << ".._.._z-050304140709.tkf";
        QTest::newRow("control characters")
            << QStringLiteral("12\n34\r5\t\x01\x1F 6") << "12_34_5___ 6-050304140709.tkf";
    }
    // Key bytes never steer the path: the dump lands in the dump folder.
    void saveBeforeAnyPageZeroAndWithAnUnsafeSerial()
    {
        QFETCH(QString, serial);
        QFETCH(QString, fileName);
        SaveFixture f;
        f.core.DispenserSerial = serial;
        f.addPage(0, page(1));
        f.core.SaveButtonClick();
        QCOMPARE(f.core.DumpPath, f.dumpFolder + fileName);
        QCOMPARE(QFileInfo(f.core.DumpPath).absolutePath() + u'/', f.dumpFolder);
        QCOMPARE(filesIn(f.dumpFolder), QStringList{fileName});
    }

    // A dump folder that cannot be written: the dump lands in the host
    // program's folder, with a new time stamp, and slot 0 names it.
    void unwritableDumpFolderFallsBackToTheHostFolder()
    {
        SaveFixture f;
        const QString plainFile = f.dir.filePath(QStringLiteral("plain"));
        QVERIFY(writeAll(plainFile, "not a folder"));
        f.host->list[18] = plainFile + u'/';
        int stamps = 0;
        f.core.SaveClock = [&] { return f.clock.addSecs(stamps++); };
        f.addPage(0, page(2));
        f.core.SaveButtonClick();
        const QString expected = f.hostFolder + QStringLiteral("0012345-050304140710.tkf");
        QCOMPARE(f.core.DumpPath, expected);
        QCOMPARE(f.host->list[0], expected);
        QCOMPARE(readAll(expected), line("Page 000", page(2)));
        QCOMPARE(f.core.Log.last(), QStringLiteral("Dane zostały zapisane w :") + expected);
        QCOMPARE(filesIn(f.hostFolder).size(), 1);
    }

    void theDefaultHostFolderIsTheExecutablesFolder()
    {
        SaveFixture f;
        f.core.HostProgramFolder.clear();
        const QString plainFile = f.dir.filePath(QStringLiteral("plain"));
        QVERIFY(writeAll(plainFile, "x"));
        f.host->list[18] = plainFile + u'/';
        f.core.DispenserSerial = QStringLiteral("T%1").arg(QCoreApplication::applicationPid());
        f.addPage(0, page(2));
        f.core.SaveButtonClick();
        const QString path = f.core.DumpPath;
        QCOMPARE(QFileInfo(path).absolutePath(), QCoreApplication::applicationDirPath());
        QVERIFY(QFile::remove(path));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("neither folder can be written") << false;
        QTest::newRow("the disk is full") << true;
    }
    // Neither attempt writes: the error leaves the save, slot 0 and the log
    // stay as they were, nothing half-written is left, a file of the same
    // name keeps what it held, and no dump can be reloaded for a write-back.
    void failures()
    {
        QFETCH(bool, fullDisk);
        SaveFixture f;
        for (int p = 0; p < 6; ++p)
            f.addPage(p, page(p));
        f.host->list[0] = QStringLiteral("earlier");
        const QString previous = f.dumpFolder + QStringLiteral("0012345-050304140709.tkf");
        QVERIFY(writeAll(previous, "OLD"));
        if (!fullDisk) {
            const QString plainFile = f.dir.filePath(QStringLiteral("plain"));
            QVERIFY(writeAll(plainFile, "x"));
            f.host->list[18] = plainFile + QStringLiteral("/");
            f.core.HostProgramFolder = plainFile + QStringLiteral("/sub/");
        }

        QString error;
        {
            std::unique_ptr<FileSizeLimit> limit;
            if (fullDisk) {
                limit = std::make_unique<FileSizeLimit>(100);
                QVERIFY(limit->ok);
            }
            try {
                f.core.SaveButtonClick();
            } catch (const CopierError &e) {
                error = e.text();
            }
        }
        QVERIFY2(!error.isEmpty(), "the save did not fail");
        QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać danych w ")), qPrintable(error));
        QCOMPARE(f.host->list[0], QStringLiteral("earlier"));
        QVERIFY(f.core.Log.isEmpty());
        QCOMPARE(readAll(previous), QByteArray("OLD"));
        QCOMPARE(filesIn(f.dumpFolder), QStringList{QFileInfo(previous).fileName()});
        QCOMPARE(filesIn(f.hostFolder), QStringList());

        // Even the old file of that name cannot go back to the key now.
        bool refused = false;
        try {
            f.core.LoadTockletFileMap(previous);
        } catch (const CopierError &) {
            refused = true;
        }
        QVERIFY(refused);
    }

    // --------------------------------------------------------------- reload

    void reloadFindsPagesByLabel()
    {
        SaveFixture f;
        const QString path = f.dir.filePath(QStringLiteral("mixed.tkf"));
        QByteArray header = page(0);
        header[8] = char(5);
        const QByteArray text = line("Page 010", page(10)) + line("page 003", page(3)) // lower case
                                + line("Page 001", page(1)) + line("Page 001", page(99)) // the first counts
                                + line("Page 2", page(2)) + line("Page 002 ", page(2)) // not the label of page 2
                                + line("Page 000", header) + "no label here\r\n";
        QVERIFY(writeAll(path, text));
        f.core.ReadStep = 2;
        f.core.NextKind = 1;
        f.core.ProtectTo = 255;

        QCOMPARE(f.core.LoadTockletFileMap(path), 1);
        QList<int> nums;
        for (const auto &p : f.core.Pages)
            nums.append(p->PageNum);
        QCOMPARE(nums, (QList<int>{0, 1, 3, 10}));
        QCOMPARE(f.core.Pages[3].PageCaption, QStringLiteral("Page 10"));
        QCOMPARE(f.core.Pages[0].PageCaption, QStringLiteral("Page  0"));
        for (const auto &p : f.core.Pages) {
            QCOMPARE(p->ByteCount, int16_t(32));
            QCOMPARE(p->PageKind, kPageKindMemory);
            QCOMPARE(p->RedirectPage, int16_t(-1));
            QVERIFY(p->StrongAccess);
        }
        header[8] = 0; // the record count is cleared in the list...
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.core.Pages[0].PageData.data()), 32), header);
        QCOMPARE(readAll(path), text); // ...and kept in the file
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f.core.Pages[1].PageData.data()), 32), page(1));
        QCOMPARE(f.core.ProtectTo, int16_t(1));
        QCOMPARE(f.core.PageCount, int16_t(255));
        QCOMPARE(f.core.ReadStep, int16_t(2)); // the list was empty: nothing disposed
        QCOMPARE(f.core.NextKind, int16_t(1));
    }

    void reloadApplicationRegisterFirstAndLineEnds()
    {
        SaveFixture f;
        f.addPage(7, page(7)); // an earlier list is disposed of
        f.core.ReadStep = 2;
        const QString path = f.dir.filePath(QStringLiteral("ar.tkf"));
        QVERIFY(writeAll(path, "Page 000=" + groups(page(0)) + "\r" + "application register=" + groups("ABCDEFGH")
                                   + "\n" + "Page 001=" + groups(page(1)) + QByteArray("\0", 1) + "Page 002="
                                   + groups(page(2)) + "\r\n"));
        QCOMPARE(f.core.LoadTockletFileMap(path), 1);
        QCOMPARE(f.core.Pages.count(), 3);
        const PageInfo &ar = f.core.Pages[0];
        QCOMPARE(ar.PageKind, kPageKindAppRegister);
        QCOMPARE(ar.PageNum, int16_t(-1));
        QCOMPARE(ar.ByteCount, int16_t(8));
        QCOMPARE(ar.PageCaption, QStringLiteral("Application Register "));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(ar.PageData.data()), 8), QByteArray("ABCDEFGH"));
        QCOMPARE(f.core.Pages[1].PageData[8], uint8_t(page(0)[8])); // the rule fell on the register
        QCOMPARE(f.core.Pages[2].PageNum, int16_t(1));
        QCOMPARE(f.core.ReadStep, int16_t(0));
        QCOMPARE(f.core.NextKind, int16_t(4));
    }

    void reloadPageCountAndGaps_data()
    {
        QTest::addColumn<QList<int>>("pagesInFile");
        QTest::addColumn<QList<int>>("pagesLoaded");
        QTest::addColumn<int>("pageCount");
        QList<int> to257;
        for (int p = 0; p <= 257; ++p)
            to257.append(p);
        QTest::newRow("no labels") << QList<int>{} << QList<int>{} << 255;
        QTest::newRow("0 to 3 and 10") << QList<int>{0, 1, 2, 3, 10} << QList<int>{0, 1, 2, 3, 10} << 255;
        QTest::newRow("0 to 257 without a gap") << to257 << to257 << 258;
        QTest::newRow("a gap after 255") << QList<int>{0, 255, 257} << QList<int>{0, 255} << 256;
        QTest::newRow("300 after a gap") << QList<int>{0, 300} << QList<int>{0} << 255;
    }
    void reloadPageCountAndGaps()
    {
        QFETCH(QList<int>, pagesInFile);
        QFETCH(QList<int>, pagesLoaded);
        QFETCH(int, pageCount);
        SaveFixture f;
        QByteArray text;
        for (const int p : pagesInFile)
            text += line(QByteArray("Page ") + QByteArray::number(p).rightJustified(3, '0'), page(p));
        const QString path = f.dir.filePath(QStringLiteral("gaps.tkf"));
        QVERIFY(writeAll(path, text.isEmpty() ? QByteArray("nothing=here\r\n") : text));
        QCOMPARE(f.core.LoadTockletFileMap(path), pagesLoaded.isEmpty() ? 0 : 1);
        QList<int> nums;
        for (const auto &p : f.core.Pages)
            nums.append(p->PageNum);
        QCOMPARE(nums, pagesLoaded);
        QCOMPARE(int(f.core.PageCount), pageCount);
    }

    void reloadFormatErrors_data()
    {
        QTest::addColumn<QByteArray>("badLine");
        QTest::addColumn<int>("badIndex");
        QTest::newRow("31 groups") << "Page 002=" + groups(page(2).left(31)) << 2;
        QTest::newRow("33 groups") << "Page 002=" + groups(page(2) + 'x') << 2;
        QTest::newRow("a group of three characters") << "Page 002=" + groups(page(2).left(31)) + "ABC" << 2;
        QTest::newRow("TAB separators") << "Page 002=" + groups(page(2)).replace(' ', '\t') << 2;
        QTest::newRow("a register of nine bytes") << "APPLICATION REGISTER=" + groups("123456789") << -1;
    }
    // A line that does not parse: the format message, then nothing of the
    // dump stays in the list, and the reload fails.
    void reloadFormatErrors()
    {
        QFETCH(QByteArray, badLine);
        QFETCH(int, badIndex);
        SaveFixture f;
        const QString path = f.dir.filePath(QStringLiteral("bad.tkf"));
        QVERIFY(writeAll(path, line("Page 000", page(0)) + line("Page 001", page(1)) + badLine + "\r\n"
                                   + line("Page 003", page(3))));
        QString error;
        try {
            f.core.LoadTockletFileMap(path);
        } catch (const CopierError &e) {
            error = e.text();
        }
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QString::fromLatin1(badIndex < 0 ? "APPLICATION REGISTER" : "Page 002")), qPrintable(error));
        QCOMPARE(f.messages.beeps, QList<CopierBeep>{CopierBeep::Exclamation});
        QCOMPARE(f.messages.messages, QStringList{QStringLiteral("ERROR, reading file, incorrect format.")});
        QVERIFY(f.core.Pages.isEmpty());
        QVERIFY(f.core.CurrentRecord == nullptr);
        QCOMPARE(int(f.core.PageCount), badIndex);
    }

    // A name that cannot be read, or is no regular file, fails the reload
    // at once and leaves the list as it was; a pipe with no writer does not
    // hold the open.
    void reloadOfAFileThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("pipe without a writer") << QStringLiteral("pipe");
        QTest::newRow("device") << QStringLiteral("device");
    }
    void reloadOfAFileThatCannotBeRead()
    {
        QFETCH(QString, kind);
        SaveFixture f;
        f.addPage(4, page(4));
        QString path = f.dir.filePath(QStringLiteral("missing.tkf"));
        if (kind == u"folder") {
            path = f.dumpFolder;
        } else if (kind == u"device") {
            path = QStringLiteral("/dev/zero");
        } else if (kind == u"pipe") {
            path = f.dir.filePath(QStringLiteral("pipe.tkf"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        const LateWriter rescue(path, std::chrono::seconds(3));
        QElapsedTimer timer;
        timer.start();
        QString error;
        try {
            f.core.LoadTockletFileMap(path);
        } catch (const CopierError &e) {
            error = e.text();
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QVERIFY2(error.startsWith(QStringLiteral("Nie można odczytać pliku ") + path + QStringLiteral(": ")),
                 qPrintable(error));
        QCOMPARE(f.core.Pages.count(), 1); // the list is not touched
    }

    // ------------------------------------------------ save, then reload

    // A reading of a dispenser key saved and read back: every page equal, the
    // record count cleared, ready for the write-back.
    void savedReadingReloadsWhole()
    {
        ReadingFixture r;
        const QByteArray memory = dispenserHeader(5) + memoryPattern(8192 - 32);
        const RomId rom = r.port.lay(0x0C, 0x12, [&](DeviceImage &i) { i.memory = memory; });
        r.startReading(rom, kMemoryRam, 256);
        QCOMPARE(r.readToEnd(), int16_t(4));
        QTemporaryDir dir;
        HostSlots host(dir.path() + u'/');
        r.core.SaveButtonClick();
        QCOMPARE(QFileInfo(r.core.DumpPath).fileName().left(8), QStringLiteral("0012345-"));

        QCOMPARE(r.core.LoadTockletFileMap(r.core.DumpPath), 1);
        QCOMPARE(r.core.Pages.count(), 6);
        QByteArray expected = memory.left(6 * 32);
        expected[8] = 0;
        QByteArray reloaded;
        for (int p = 0; p < 6; ++p)
            reloaded += r.pageBytes(p);
        QCOMPARE(reloaded, expected);
        QCOMPARE(r.core.ProtectTo, int16_t(1));
        QCOMPARE(readAll(r.core.DumpPath).mid(9 + 3 * 8, 3), QByteArray("05 ")); // the file keeps the count
    }

    void savedApplicationRegisterKeyReloadsWhole()
    {
        ReadingFixture r;
        const QByteArray header = dispenserHeader(2);
        const RomId rom = r.port.lay(0x14, 0x13, [&](DeviceImage &i) {
            i.memory = header;
            i.regScratchpad = QByteArray("REGISTER");
        });
        r.startReading(rom, kMemoryEeprom, 1);
        QCOMPARE(r.readToEnd(), int16_t(4));
        QTemporaryDir dir;
        HostSlots host(dir.path() + u'/');
        r.core.SaveButtonClick();
        QCOMPARE(r.core.LoadTockletFileMap(r.core.DumpPath), 1);
        QCOMPARE(r.core.Pages.count(), 2);
        QCOMPARE(r.pageBytes(0), QByteArray("REGISTER"));
        QCOMPARE(r.pageBytes(1), header);
    }

    void reloadThatDiffersFromTheSave_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a byte changed") << "byte";
        QTest::newRow("the record count changed") << "count";
        QTest::newRow("a page missing") << "missing";
        QTest::newRow("a page more") << "extra";
        QTest::newRow("a line that does not parse") << "format";
        QTest::newRow("another file") << "other";
    }
    // The file read back is not what was saved: the list ends empty and the
    // reload fails, so no part of it is written back.
    void reloadThatDiffersFromTheSave()
    {
        QFETCH(QString, change);
        SaveFixture f;
        for (int p = 0; p < 4; ++p)
            f.addPage(p, page(p));
        f.core.SaveButtonClick();
        QString path = f.core.DumpPath;
        QByteArray text = readAll(path);
        if (change == u"byte")
            text.replace(line("Page 002", page(2)), line("Page 002", page(22)));
        else if (change == u"count")
            text.replace(line("Page 000", page(0)), line("Page 000", page(0).replace(8, 1, QByteArray(1, '\0'))));
        else if (change == u"missing")
            text.replace(line("Page 003", page(3)), QByteArray());
        else if (change == u"extra")
            text += line("Page 004", page(4));
        else if (change == u"format")
            text.replace(line("Page 002", page(2)), "Page 002=" + groups(page(2).left(31)) + "\r\n");
        if (change == u"other")
            path = f.dir.filePath(QStringLiteral("copy.tkf"));
        QVERIFY(writeAll(path, text));

        QString error;
        try {
            f.core.LoadTockletFileMap(path);
        } catch (const CopierError &e) {
            error = e.text();
        }
        QVERIFY2(error.endsWith(QStringLiteral("klucz nie zostanie zapisany.")), qPrintable(error));
        QVERIFY(f.core.Pages.isEmpty());

        // The saved file itself, as written, still reloads.
        if (change == u"other") {
            QCOMPARE(f.core.LoadTockletFileMap(f.core.DumpPath), 1);
            QCOMPARE(f.core.Pages.count(), 4);
        }
    }
};

QTEST_GUILESS_MAIN(DumpSavingTest)
#include "test_dumpsaving.moc"
