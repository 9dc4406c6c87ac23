#include "konfiguracja.h"

#include "cp1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace konfiguracja {

namespace {

struct Field
{
    QString TKonfiguracja::*member;
    int offset;
    int width;
};

constexpr Field kFields[] = {
    {&TKonfiguracja::Serwer, SerwerOffset, SerwerWidth},
    {&TKonfiguracja::Sciezka, SciezkaOffset, SciezkaWidth},
    {&TKonfiguracja::User, UserOffset, UserWidth},
    {&TKonfiguracja::Pass, PassOffset, PassWidth},
};

} // namespace

QString filePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("konf.dat"));
}

QString userFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Kalvort/Kolmira"));
}

QString Location::readPath() const
{
    const QString user = writePath();
    if (QFileInfo::exists(user) || programFolder.isEmpty())
        return user;
    const QString program = filePath(programFolder);
    return QFileInfo::exists(program) ? program : user;
}

Location locationFor(const QString &programFolder)
{
    return {userFolder(), programFolder};
}

bool keep(const Location &location, const TKonfiguracja &record, QString *error)
{
    const QByteArray bytes = encode(record);
    {
        QFile current(location.readPath());
        if (current.open(QIODevice::ReadOnly) && current.read(RecordSize) == bytes)
            return true;
    }
    if (!QDir().mkpath(location.userFolder)) {
        if (error)
            *error = QStringLiteral("%1 cannot be created").arg(location.userFolder);
        return false;
    }
    return write(location.writePath(), record, error);
}

TKonfiguracja cutToWidths(TKonfiguracja record)
{
    for (const Field &f : kFields)
        (record.*f.member).truncate(f.width);
    return record;
}

QByteArray encode(const TKonfiguracja &record)
{
    QByteArray bytes(RecordSize, '\0');
    for (const Field &f : kFields) {
        const QByteArray text = cp1250::fromUnicode(record.*f.member).left(f.width);
        bytes[f.offset] = char(text.size());
        bytes.replace(f.offset + 1, text.size(), text);
    }
    return bytes;
}

std::optional<TKonfiguracja> decode(const QByteArray &bytes)
{
    if (bytes.size() < RecordSize)
        return std::nullopt;
    TKonfiguracja record;
    for (const Field &f : kFields) {
        const int length = static_cast<unsigned char>(bytes[f.offset]);
        if (length > f.width)
            return std::nullopt;
        record.*f.member = cp1250::toUnicode(bytes.mid(f.offset + 1, length));
    }
    return record;
}

std::optional<TKonfiguracja> read(const QString &path, QString *problem)
{
    auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("%1 does not exist").arg(path));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("%1 is a folder").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.read(RecordSize);
    if (bytes.size() < RecordSize)
        return fail(QStringLiteral("%1 holds %2 bytes instead of %3").arg(path).arg(bytes.size()).arg(RecordSize));
    auto record = decode(bytes);
    if (!record)
        return fail(QStringLiteral("%1 has a length byte above its field's maximum").arg(path));
    return record;
}

bool write(const QString &path, const TKonfiguracja &record, QString *error)
{
    QSaveFile file(path);
    // Where the folder does not allow a new file beside the old one, the
    // existing file is overwritten in place.
    file.setDirectWriteFallback(true);
    const QByteArray bytes = encode(record);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace konfiguracja
