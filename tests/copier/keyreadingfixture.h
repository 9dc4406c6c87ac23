#pragma once

// A register with the sample database and a simulated 1-Wire port holding
// dispenser keys, for copies through the key-copier library.

#include "../import/storefixture.h"
#include "../onewire/simport.h"

#include "copierdriver.h"
#include "keyreadingcommand.h"
#include "mainwindow.h"
#include "portsettings.h"
#include "tocklethost.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// Records the messages 1025 that reach a window.
class MessageProbe : public QObject
{
public:
    explicit MessageProbe(QWidget *window) { window->installEventFilter(this); }
    QList<QPair<qint64, qint64>> messages;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        qint64 wParam = 0;
        qint64 lParam = 0;
        if (event->type() == kTockletMessageType && takeTockletMessage(watched, &wParam, &lParam))
            messages.append({wParam, lParam});
        return false;
    }
};

// The key tool of the build (onewire-key), run as a user would.
inline QString keyTool()
{
    return QString::fromLocal8Bit(qgetenv("KOLMIRA_BUILD_DIR")) + QStringLiteral("/bin/onewire-key");
}

inline bool runKeyTool(const QStringList &arguments, QString *output = nullptr)
{
    QProcess tool;
    tool.start(keyTool(), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning("onewire-key %s: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 tool.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    return true;
}

struct KeyReadingFixture
{
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<SimPort> port;
    OpenStore store;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<MessageProbe> probe;
    QString dumps;

    // Call from init() and check QTest::currentTestFailed() after.
    void open()
    {
        openPort();
        if (QTest::currentTestFailed())
            return;
        store.open();
        if (QTest::currentTestFailed())
            return;
        openWindow(*store.dm);
    }

    // The user's folders and the simulated port, without a register.
    void openPort()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // The port settings of this test alone.
        qputenv("XDG_CONFIG_HOME", home->filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home->filePath(QStringLiteral("data")).toLocal8Bit());
        port = std::make_unique<SimPort>();
        QVERIFY(portsettings::WriteRegDWord(QStringLiteral("PortNum"), SimPort::kPort));
        QVERIFY(portsettings::WriteRegDWord(QStringLiteral("PortType"), SimPort::kType));
    }

    // The main window over a data module, its dumps kept in `dumps`.
    void openWindow(TDM &dm)
    {
        main = std::make_unique<TfrmMain>();
        main->setListModel(&dm.dsTankowania);
        main->setImportServices(dm, nullptr);
        dumps = home->filePath(QStringLiteral("dumps"));
        QVERIFY(QDir().mkpath(dumps));
        main->keyReadingCommand()->setDumpFolder(dumps + QLatin1Char('/'));
        main->show();
        probe = std::make_unique<MessageProbe>(main.get());
    }

    void close()
    {
        probe.reset();
        main.reset();
        store.close();
        port.reset();
        home.reset();
    }

    // Lays a key of the part on the port and gives its file.
    QString layKey(const QString &part, const QString &serial)
    {
        QString file;
        if (!runKeyTool({QStringLiteral("create"), port->network, part, QStringLiteral("--serial"), serial,
                         QStringLiteral("--force")},
                        &file))
            return {};
        return file;
    }

    bool fillDispenser(const QString &file, int records, const QString &number = QStringLiteral("0012345"),
                       int seed = 1)
    {
        return runKeyTool({QStringLiteral("fill-dispenser"), file, QStringLiteral("--records"), QString::number(records),
                           QStringLiteral("--number"), number, QStringLiteral("--seed"), QString::number(seed)});
    }

    // The slots a host fills for a call of the copier's entry: the dump
    // folder, the main window and slot2.
    HostParamsList hostParams(const QString &slot2) const
    {
        HostParamsList params(30);
        params[kSlotDumpFolder] = dumps + QLatin1Char('/');
        params[kSlotWindow] = QString::number(qint64(main->winId()));
        params[kSlotPostedNumber] = slot2;
        return params;
    }

    QStringList dumpFiles() const { return QDir(dumps).entryList({QStringLiteral("*.tkf")}, QDir::Files, QDir::Name); }
};

inline onewire::DeviceImage loadImage(const QString &file)
{
    std::optional<onewire::DeviceImage> image = onewire::DeviceImage::load(file);
    if (!image)
        qFatal("cannot read %s", qPrintable(file));
    return *image;
}
