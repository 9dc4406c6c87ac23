#pragma once

// The 1-Wire side of the register's start for tests: a private driver
// configuration whose port type 1 leads the given port numbers to simulated
// networks (each with the adapter's chip and a key), and a private port
// settings store (XDG_CONFIG_HOME).

#include "simulated/deviceimage.h"
#include "driverconfig.h"
#include "simulated/faults.h"
#include "rom.h"

#include <QDir>
#include <QTemporaryDir>

#include <initializer_list>

class KeyPorts
{
public:
    explicit KeyPorts(std::initializer_list<int> working = {})
    {
        config = dir.filePath(QStringLiteral("onewire.conf"));
        settingsHome = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(settingsHome);
        qputenv("KOLMIRA_ONEWIRE_CONFIG", config.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", settingsHome.toLocal8Bit());
        m_config.setPortType(1, QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
        for (int port : working)
            addPort(port);
        save();
    }

    // A port leading to a network with the adapter's chip and a DS1996 key.
    void addPort(int port)
    {
        const QString folder = network(port);
        QDir().mkpath(folder);
        for (const onewire::RomId &rom : {onewire::RomId::make(0x81, 0x0000'0A00'0000ull + quint64(port)),
                                          onewire::RomId::make(0x0C, 0x0000'0001'0000ull + quint64(port))}) {
            const std::optional<onewire::DeviceImage> image = onewire::DeviceImage::blank(rom);
            image->save(QDir(folder).filePath(image->fileName()));
        }
        m_config.setNetworkFolder(1, port, folder);
    }
    // A port whose network folder is missing: its sessions fail.
    void addMissingPort(int port) { m_config.setNetworkFolder(1, port, dir.filePath(QStringLiteral("gone"))); }
    bool save() const { return m_config.save(config); }

    // TMSetup of the port's network gives these results, one per call.
    void scriptSetup(int port, const QList<int16_t> &results) const
    {
        onewire::sim::FaultFile faults = onewire::sim::FaultFile::load(network(port));
        faults.network.setupResults = results;
        faults.save(network(port));
    }

    QString network(int port) const { return dir.filePath(QStringLiteral("net%1").arg(port)); }

    QTemporaryDir dir;
    QString config;
    QString settingsHome;

private:
    portsettings::DriverConfig m_config;
};
