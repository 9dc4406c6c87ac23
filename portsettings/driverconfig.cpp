#include "driverconfig.h"

#include <QDir>
#include <QFileInfo>

namespace portsettings {

namespace {

QString driverSection() { return QStringLiteral("Driver"); }
QString typeSection(int portType) { return QStringLiteral("PortType%1").arg(portType); }

} // namespace

QString DriverConfig::defaultPath()
{
    return QStringLiteral("/etc/kolmira/onewire.conf");
}

QString DriverConfig::path()
{
    const QString env = qEnvironmentVariable("KOLMIRA_ONEWIRE_CONFIG");
    return env.isEmpty() ? defaultPath() : env;
}

DriverConfig DriverConfig::load(const QString &path)
{
    DriverConfig config;
    config.m_path = path;
    config.m_exists = config.m_ini.load(path);
    return config;
}

QString DriverConfig::driverValue(const QString &name, bool *found) const
{
    const bool there = m_ini.contains(driverSection(), name);
    if (found)
        *found = there;
    return there ? m_ini.value(driverSection(), name) : QString();
}

void DriverConfig::setDriverValue(const QString &name, const QString &value)
{
    m_ini.setValue(driverSection(), name, value);
}

bool DriverConfig::isPortTypeInstalled(int portType) const
{
    return m_ini.sections().contains(typeSection(portType), Qt::CaseInsensitive);
}

QString DriverConfig::portTypeDescription(int portType) const
{
    return m_ini.value(typeSection(portType), QStringLiteral("Description"));
}

void DriverConfig::setPortType(int portType, const QString &description)
{
    m_ini.setValue(typeSection(portType), QStringLiteral("Description"), description);
}

void DriverConfig::removePortType(int portType)
{
    m_ini.removeSection(typeSection(portType));
}

QString DriverConfig::networkFolder(int portType, int portNum) const
{
    if (!isPortTypeInstalled(portType))
        return {};
    const QString folder = m_ini.value(typeSection(portType), QStringLiteral("Port%1").arg(portNum)).trimmed();
    if (folder.isEmpty())
        return {};
    if (QDir::isAbsolutePath(folder))
        return QDir::cleanPath(folder);
    const QString base = m_path.isEmpty() ? QDir::currentPath() : QFileInfo(m_path).absolutePath();
    return QDir::cleanPath(base + u'/' + folder);
}

void DriverConfig::setNetworkFolder(int portType, int portNum, const QString &folder)
{
    m_ini.setValue(typeSection(portType), QStringLiteral("Port%1").arg(portNum), folder);
}

bool DriverConfig::save(const QString &path) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    return m_ini.save(path);
}

} // namespace portsettings
