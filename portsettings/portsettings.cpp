/*
 * Stands in for a registry key with a folder under the config home. DWORD values are stored in the
 * "values" file's unnamed section as "dword:" followed by eight hex digits. Text values come from
 * DriverConfig's driver section. Each read loads the file afresh, and each write rewrites the
 * whole file.
 */
#include "portsettings.h"

#include "driverconfig.h"
#include "inifile.h"

#include <QDir>
#include <QFileInfo>

namespace portsettings {

namespace {

// The levels of the key below "Software", in order.
QStringList keyLevels()
{
    return {QStringLiteral("Merrowin"), QStringLiteral("Replivo"), QStringLiteral("3.10")};
}

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString dwordPrefix() { return QStringLiteral("dword:"); }

} // namespace

QString settingsFolder()
{
    return configHome() + u'/' + keyLevels().join(u'/');
}

QString settingsFile()
{
    return settingsFolder() + QStringLiteral("/values");
}

int32_t ReadRegDWord(const QString &name, int32_t defaultValue)
{
    IniFile key;
    // The values live in the section "", before any section header.
    if (!key.load(settingsFile()) || !key.contains({}, name))
        return defaultValue;
    const QString data = key.value({}, name);
    if (!data.startsWith(dwordPrefix(), Qt::CaseInsensitive))
        return defaultValue;
    const QString digits = data.mid(dwordPrefix().size());
    // More than eight hex digits cannot fit 32 bits; for example, "dword:ffffffff" gives
    // 0xffffffff, which the cast returns as -1.
    if (digits.isEmpty() || digits.size() > 8)
        return defaultValue;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return defaultValue;
    return static_cast<int32_t>(value);
}

bool WriteRegDWord(const QString &name, int32_t value)
{
    QDir dir;
    QString path = configHome();
    // mkpath makes the config home with its parents, while the key's levels below it are made one
    // at a time.
    if (!QFileInfo(path).isDir() && !dir.mkpath(path))
        return false;
    for (const QString &level : keyLevels()) {
        path += u'/' + level;
        if (!QFileInfo(path).isDir() && !dir.mkdir(path))
            return false;
    }
    IniFile key;
    const QString file = path + QStringLiteral("/values");
    // A missing file starts from an empty key.
    if (QFileInfo::exists(file) && !key.load(file))
        return false; // an unreadable key is left as it is
    // The unsigned cast makes -1 format as ffffffff, and the padding makes 255 become 000000ff.
    key.setValue({}, name, dwordPrefix() + QStringLiteral("%1").arg(static_cast<uint32_t>(value), 8, 16, QLatin1Char('0')));
    return key.save(file);
}

QString ReadRegString(const QString &name, const QString &defaultValue)
{
    const DriverConfig config = DriverConfig::load();
    bool found = false;
    const QString text = config.driverValue(name, &found);
    // The driver's key is read into 256 bytes, offering 255: the text and its
    // terminating zero must fit.
    if (!found || text.toUtf8().size() + 1 > 255)
        return defaultValue;
    return text;
}

} // namespace portsettings
