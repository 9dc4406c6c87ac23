#include "dumpsaving.h"

#include "copierglobals.h"
#include "keydumpfile.h"
#include "pageview.h"
#include "tkgencore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPageBytes = 32;
constexpr int kAppRegisterBytes = 8;
constexpr int kHeaderCountByte = 8;
constexpr int kFirstGaplessPage = 255;
constexpr int16_t kNextKindUndecided = 4;

QByteArray labelOf(int index)
{
    if (index < 0)
        return QByteArrayLiteral("APPLICATION REGISTER");
    char label[16];
    std::snprintf(label, sizeof label, "Page %.3d", index);
    return QByteArray(label);
}

QString errnoText(int error)
{
    return qt_error_string(error);
}

} // namespace

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

int16_t ConvertToBin(QByteArrayView text, std::span<uint8_t> buffer)
{
    int tokens = 0;
    int length = 0;      // characters of the token under way
    int accumulator = 0;
    char firstChar = 0;
    const auto endToken = [&] {
        if (length == 0)
            return;
        const uint8_t value = length == 2 ? uint8_t(accumulator & 0xFF) : uint8_t(firstChar);
        if (std::size_t(tokens) < buffer.size())
            buffer[std::size_t(tokens)] = value;
        if (tokens < INT16_MAX)
            ++tokens;
        length = 0;
        accumulator = 0;
    };
    for (const char c : text) {
        if (c == ' ') {
            endToken();
            continue;
        }
        const uint8_t digit = HexCharToByte(c);
        if (length == 0) {
            firstChar = c;
            if (digit < 255)
                accumulator = accumulator * 16 + digit;
        } else if (length == 1) {
            if (digit == 255)
                return -1;
            accumulator = accumulator * 16 + digit;
        } else {
            return -1;
        }
        ++length;
    }
    endToken();
    return int16_t(tokens);
}

QList<QByteArrayView> dumpTextLines(QByteArrayView text)
{
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.append(text.sliced(start, i - start));
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start));
    return lines;
}

bool openDumpForReading(QFile &file, const QString &path, QString *errorText)
{
    const auto fail = [errorText](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (file.isOpen())
        file.close();
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return fail(errnoText(ENOENT));
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errnoText(errno));
    struct stat st = {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || flags < 0) {
        const int error = errno;
        ::close(fd);
        return fail(errnoText(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? QStringLiteral("to folder, nie plik")
                                        : QStringLiteral("to nie jest zwykły plik"));
    }
    // A regular file never blocks; reading goes on in the usual mode.
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(errnoText(error));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Not taken over: still this function's to close.
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

bool writeFileDurably(const QString &path, QByteArrayView bytes, QString *errorText)
{
    const auto fail = [errorText](const QString &what, int error) {
        if (errorText)
            *errorText = what + QStringLiteral(": ") + errnoText(error);
        return false;
    };

    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());

    // A new file of its own beside the target; the umask decides its mode as
    // for any file the program creates.
    QByteArray partName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        partName = folder + "/." + QFile::encodeName(target.fileName()) + '.'
                   + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".part";
        fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(target.absolutePath()), errno);

    const auto discard = [&](const QString &what) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(partName.constData());
        return fail(what, error);
    };
    if (!writeAll(fd, bytes))
        return discard(QStringLiteral("cannot write %1").arg(path));
    if (::fsync(fd) != 0)
        return discard(QStringLiteral("cannot flush %1 to the disk").arg(path));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return discard(QStringLiteral("cannot write %1").arg(path));
    if (::rename(partName.constData(), finalName.constData()) != 0)
        return discard(QStringLiteral("cannot rename the new file to %1").arg(path));

    // The rename itself is on the disk once the folder is.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return fail(QStringLiteral("cannot flush the folder %1").arg(target.absolutePath()), errno);
    const int synced = ::fsync(dirFd);
    const int syncError = errno;
    ::close(dirFd);
    if (synced != 0 && syncError != EINVAL) // EINVAL: the file system keeps no folder to flush
        return fail(QStringLiteral("cannot flush the folder %1").arg(target.absolutePath()), syncError);
    return true;
}

QDateTime TkGenCore::saveTime() const
{
    return SaveClock ? SaveClock() : QDateTime::currentDateTime();
}

QString TkGenCore::hostProgramFolder() const
{
    if (!HostProgramFolder.isEmpty())
        return HostProgramFolder;
    return QCoreApplication::applicationDirPath() + u'/';
}

void TkGenCore::SaveButtonClick()
{
    const QByteArray text = dumpText(Pages);
    SavedDump saved;
    saved.records.reserve(std::size_t(Pages.count()));
    for (const auto &record : Pages)
        saved.records.push_back(*record);
    // Until this save has written its file, no earlier dump may be written back.
    m_savedDump = SavedDump{};

    DumpPath = dumpFileName(hostSlot(18), DispenserSerial, saveTime());
    QString firstError;
    if (!writeFileDurably(DumpPath, text, &firstError)) {
        const QString firstPath = DumpPath;
        DumpPath = dumpFileName(hostProgramFolder(), DispenserSerial, saveTime());
        QString secondError;
        if (!writeFileDurably(DumpPath, text, &secondError)) {
            throw CopierError(QStringLiteral("Nie można zapisać danych w %1 (%2) ani w %3 (%4).")
                                  .arg(firstPath, firstError, DumpPath, secondError));
        }
    }
    setHostSlot(0, DumpPath);
    saved.written = true;
    saved.path = DumpPath;
    m_savedDump = std::move(saved);
    logAdd(QStringLiteral("Dane zostały zapisane w :") + DumpPath);
}

int TkGenCore::LoadTockletFileMap(const QString &path)
{
    QFile file;
    QString why;
    if (!openDumpForReading(file, path, &why))
        throw CopierError(QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, why));
    const QByteArray text = file.read(kMaxDumpFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw CopierError(QStringLiteral("Nie można odczytać pliku %1: %2").arg(path, file.errorString()));
    if (text.size() > kMaxDumpFileSize)
        throw CopierError(QStringLiteral("Plik %1 jest za duży na zrzut klucza.").arg(path));
    file.close();

    // The value of each label: the first line that carries it counts.
    QHash<QByteArray, QByteArrayView> values;
    for (const QByteArrayView line : dumpTextLines(text)) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray label = line.first(eq).toByteArray().toUpper();
        if (!values.contains(label))
            values.insert(label, line.sliced(eq + 1));
    }

    const auto emptyList = [this] {
        if (!Pages.isEmpty()) {
            ReadStep = 0;
            NextKind = kNextKindUndecided;
        }
        clearPages();
    };
    emptyList();
    m_firstRecordAsFiled.reset();

    int index = -1;
    for (; index < INT16_MAX; ++index) {
        const QByteArray label = labelOf(index);
        const QByteArrayView value = values.value(label.toUpper());
        if (value.isEmpty()) {
            if (index >= kFirstGaplessPage)
                break;
            continue;
        }

        PageInfo &record = newCurrentRecord();
        if (index < 0) {
            record.ByteCount = kAppRegisterBytes;
            record.PageKind = kPageKindAppRegister;
            record.PageCaption = QStringLiteral("Application Register ");
        } else {
            record.ByteCount = kPageBytes;
            record.PageKind = kPageKindMemory;
            record.PageCaption = pageCaptionPrefix(index);
        }
        record.RedirectPage = -1;
        record.StrongAccess = true;
        record.PageNum = int16_t(index);

        std::array<uint8_t, kPageBytes> work{};
        const int16_t n = ConvertToBin(value, work);
        if (n != record.ByteCount) {
            if (m_messages) {
                m_messages->beep(CopierBeep::Exclamation);
                m_messages->showMessage(QString::fromLatin1(kDumpFormatError));
            }
            PageCount = int16_t(index);
            // Nothing of a dump that does not read back whole may reach the key.
            emptyList();
            throw CopierError(QStringLiteral("Błędny format zrzutu %1 w wierszu „%2”: klucz nie zostanie zapisany.")
                                  .arg(path, QString::fromLatin1(label)));
        }
        std::copy_n(work.begin(), record.ByteCount, record.PageData.begin());
        const int added = addCurrentRecord();
        if (Pages.count() == 1) {
            m_firstRecordAsFiled = Pages[0];
            Pages[0].PageData[kHeaderCountByte] = 0;
            ProtectTo = 1;
        }
        PageFormatCheck(added);
    }
    PageCount = int16_t(index);

    checkReloadAgainstSave(path);
    return Pages.isEmpty() ? 0 : 1;
}

// dumpsaving.cpp: a reload of the dump this copier saved must give back every
// record saved, byte for byte as it was read (the first record as the file
// holds it, before its record count was cleared for the write-back);
// otherwise the list is emptied and the reload fails.
void TkGenCore::checkReloadAgainstSave(const QString &path)
{
    if (!m_savedDump)
        return; // no save in this copier: a dump from elsewhere, taken as it is
    const auto refuse = [&](const QString &why) {
        if (!Pages.isEmpty()) {
            ReadStep = 0;
            NextKind = kNextKindUndecided;
        }
        clearPages();
        throw CopierError(why + QStringLiteral(": klucz nie zostanie zapisany."));
    };
    const SavedDump &saved = *m_savedDump;
    if (!saved.written)
        refuse(QStringLiteral("Zrzut danych nie został zapisany"));
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(saved.path).absoluteFilePath())
        refuse(QStringLiteral("Plik %1 nie jest zrzutem zapisanym z odczytu %2").arg(path, saved.path));

    const int count = std::max<int>(Pages.count(), int(saved.records.size()));
    for (int k = 0; k < count; ++k) {
        if (k >= Pages.count() || std::size_t(k) >= saved.records.size()) {
            const PageInfo &extra = k < Pages.count() ? Pages[k] : saved.records[std::size_t(k)];
            refuse(QStringLiteral("Zrzut %1 nie zgadza się z danymi odczytanymi z klucza (%2)")
                       .arg(path, QString::fromLatin1(labelOf(extra.PageKind == kPageKindAppRegister ? -1 : extra.PageNum))));
        }
        const PageInfo &read = saved.records[std::size_t(k)];
        const PageInfo &loaded = k == 0 && m_firstRecordAsFiled ? *m_firstRecordAsFiled : Pages[k];
        bool same = read.PageKind == loaded.PageKind && read.ByteCount == loaded.ByteCount
                    && (read.PageKind == kPageKindAppRegister || read.PageNum == loaded.PageNum);
        for (int b = 0; same && b < loaded.usableByteCount(); ++b)
            same = read.PageData[std::size_t(b)] == loaded.PageData[std::size_t(b)];
        if (!same) {
            refuse(QStringLiteral("Zrzut %1 nie zgadza się z danymi odczytanymi z klucza (%2)")
                       .arg(path, QString::fromLatin1(labelOf(read.PageKind == kPageKindAppRegister ? -1 : read.PageNum))));
        }
    }
}
