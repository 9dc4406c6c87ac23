#pragma once

#include "inifile.h"

#include <QString>

namespace portsettings {

// The 1-Wire driver's machine-wide configuration, in place of the driver's
// registry key: which port types are installed (with the description the
// driver reports for each), which network folder each port number of a type
// leads to, and the driver's own values such as DefaultPortNum.
//
// One INI file at a fixed path, /etc/kolmira/onewire.conf, or the file named
// by the environment variable KOLMIRA_ONEWIRE_CONFIG when that is set:
//
//   [Driver]
//   DefaultPortNum=1
//
//   [PortType1]
//   Description=COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network
//   Port1=/var/lib/kolmira/onewire/net1
//
// Port types and numbers are decimal. A relative folder is taken from the
// folder of the configuration file. No file means no port type installed.
class DriverConfig
{
public:
    static QString defaultPath();
    // KOLMIRA_ONEWIRE_CONFIG when set and not empty, else defaultPath().
    static QString path();
    // A missing or unreadable file gives an empty configuration.
    static DriverConfig load(const QString &path = DriverConfig::path());

    bool exists() const { return m_exists; }
    QString fileName() const { return m_path; }

    // A value of the [Driver] section; found tells whether it is there.
    QString driverValue(const QString &name, bool *found = nullptr) const;
    void setDriverValue(const QString &name, const QString &value);

    bool isPortTypeInstalled(int portType) const;
    QString portTypeDescription(int portType) const;
    void setPortType(int portType, const QString &description);
    void removePortType(int portType);

    // The absolute network folder of a port, or an empty text when the port
    // type is not installed or the port number has no folder.
    QString networkFolder(int portType, int portNum) const;
    void setNetworkFolder(int portType, int portNum, const QString &folder);

    // Creates the missing folders of the path. False when it could not be written.
    bool save(const QString &path) const;

private:
    IniFile m_ini;
    QString m_path;
    bool m_exists = false;
};

} // namespace portsettings
