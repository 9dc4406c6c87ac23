// onewire-key: emulated 1-Wire keys and simulated ports for users without an
// adapter, for the run command and for tests.

#include "driverconfig.h"
#include "keytool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

#include <sys/stat.h>

namespace {

const char kUsage[] =
    "Usage:\n"
    "  onewire-key create <network-folder> <family> [--serial HEX] [--force]\n"
    "      Lays a blank emulated key of the family (hex code such as 0C, or a part\n"
    "      name such as DS1996) in the folder and prints its file's path. The serial\n"
    "      number is 12 hex digits, most significant first (random when left out).\n"
    "  onewire-key fill-dump <key-file> <dump-file>\n"
    "      Fills the key from a key dump (\"Page NNN=\" and \"APPLICATION REGISTER=\"\n"
    "      lines with \"XX \" bytes).\n"
    "  onewire-key fill-dispenser <key-file> [--designation TEXT] [--number TEXT]\n"
    "      [--records N] [--seed N] [--start yyyy-MM-ddThh:mm]\n"
    "      Writes a dispenser's header to page 0 (designation up to 6 characters,\n"
    "      number up to 7, the record count) and N fuelling records after it.\n"
    "  onewire-key print <key-file> [--pages FIRST-LAST]\n"
    "      Prints the key's memory as key dump lines.\n"
    "  onewire-key setup-port <network-folder>|<serial-device> [--config PATH] [--type N]\n"
    "      [--port N] [--description TEXT] [--default-port N] [--no-adapter-chip]\n"
    "      Makes port N (default 1) of port type N (default 1) lead to the folder in\n"
    "      the 1-Wire driver's configuration (default: $KOLMIRA_ONEWIRE_CONFIG, else\n"
    "      /etc/kolmira/onewire.conf), creates the folder and lays the adapter's\n"
    "      identity chip there. A serial device (/dev/ttyUSB0, /dev/ttyS0) makes the\n"
    "      port lead to the DS2480B adapter on it instead.\n";

int fail(const QString &message)
{
    std::fprintf(stderr, "onewire-key: %s\n", qPrintable(message));
    return 1;
}

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The positional arguments and "--name value" options of a command; flags
// listed in flags take no value.
struct Arguments
{
    QStringList positional;
    QMap<QString, QString> options;
    QString error;

    Arguments(const QStringList &args, const QStringList &valued, const QStringList &flags)
    {
        for (int i = 0; i < args.size(); ++i) {
            const QString a = args.at(i);
            if (!a.startsWith(QLatin1String("--"))) {
                positional << a;
            } else if (flags.contains(a.mid(2))) {
                options.insert(a.mid(2), QString());
            } else if (valued.contains(a.mid(2)) && i + 1 < args.size()) {
                options.insert(a.mid(2), args.at(++i));
            } else {
                error = QStringLiteral("unknown option or missing value: %1").arg(a);
            }
        }
    }
};

std::optional<onewire::DeviceImage> loadKey(const QString &path, QString *why)
{
    return onewire::DeviceImage::load(path, why);
}

int create(const QStringList &args)
{
    const Arguments a(args, {QStringLiteral("serial")}, {QStringLiteral("force")});
    if (!a.error.isEmpty() || a.positional.size() != 2)
        return usage();
    const int family = keytool::familyFromText(a.positional.at(1));
    if (family < 0)
        return fail(QStringLiteral("family %1 is not emulated").arg(a.positional.at(1)));
    quint64 serial = QRandomGenerator::global()->generate64() & 0xFFFF'FFFF'FFFFull;
    if (a.options.contains(QStringLiteral("serial"))) {
        bool ok = false;
        const QString text = a.options.value(QStringLiteral("serial"));
        serial = text.toULongLong(&ok, 16);
        if (!ok || text.size() > 12)
            return fail(QStringLiteral("the serial number must be up to 12 hexadecimal digits"));
    }
    if (family == 0x81)
        serial &= 0xF'FFFF'FFFFull; // byte 6 zero, byte 5 below 10h
    const QString folder = a.positional.at(0);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    const std::optional<onewire::DeviceImage> image =
        onewire::DeviceImage::blank(onewire::RomId::make(static_cast<uint8_t>(family), serial));
    const QString path = QDir(folder).absoluteFilePath(image->fileName());
    if (QFileInfo::exists(path) && !a.options.contains(QStringLiteral("force")))
        return fail(QStringLiteral("%1 exists (use --force to make it blank again)").arg(path));
    QString why;
    if (!image->save(path, &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, why));
    std::printf("%s\n", qPrintable(path));
    return 0;
}

int fillDump(const QStringList &args)
{
    const Arguments a(args, {}, {});
    if (!a.error.isEmpty() || a.positional.size() != 2)
        return usage();
    QString why;
    std::optional<onewire::DeviceImage> image = loadKey(a.positional.at(0), &why);
    if (!image)
        return fail(QStringLiteral("%1: %2").arg(a.positional.at(0), why));
    QFile dump(a.positional.at(1));
    if (!dump.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(dump.fileName(), dump.errorString()));
    const QByteArray text = dump.read(4 * 1024 * 1024 + 1);
    if (text.size() > 4 * 1024 * 1024)
        return fail(QStringLiteral("%1 is too large for a key dump").arg(dump.fileName()));
    if (!keytool::fillFromDump(*image, text, &why))
        return fail(QStringLiteral("%1: %2").arg(dump.fileName(), why));
    if (!image->save(a.positional.at(0), &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(a.positional.at(0), why));
    return 0;
}

int fillDispenser(const QStringList &args)
{
    const Arguments a(args,
                      {QStringLiteral("designation"), QStringLiteral("number"), QStringLiteral("records"),
                       QStringLiteral("seed"), QStringLiteral("start")},
                      {});
    if (!a.error.isEmpty() || a.positional.size() != 1)
        return usage();
    keytool::Dispenser d;
    d.designation = a.options.value(QStringLiteral("designation"), d.designation);
    d.number = a.options.value(QStringLiteral("number"), d.number);
    bool ok = true;
    if (a.options.contains(QStringLiteral("records")))
        d.records = a.options.value(QStringLiteral("records")).toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--records takes a number"));
    if (a.options.contains(QStringLiteral("seed")))
        d.seed = a.options.value(QStringLiteral("seed")).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed takes a number"));
    if (a.options.contains(QStringLiteral("start"))) {
        d.start = QDateTime::fromString(a.options.value(QStringLiteral("start")), QStringLiteral("yyyy-MM-ddThh:mm"));
        if (!d.start.isValid() || d.start.date().year() < 2000 || d.start.date().year() > 2090)
            return fail(QStringLiteral("--start takes yyyy-MM-ddThh:mm between the years 2000 and 2090"));
    }
    QString why;
    std::optional<onewire::DeviceImage> image = loadKey(a.positional.at(0), &why);
    if (!image)
        return fail(QStringLiteral("%1: %2").arg(a.positional.at(0), why));
    if (!keytool::fillDispenser(*image, d, &why))
        return fail(why);
    if (!image->save(a.positional.at(0), &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(a.positional.at(0), why));
    return 0;
}

int print(const QStringList &args)
{
    const Arguments a(args, {QStringLiteral("pages")}, {});
    if (!a.error.isEmpty() || a.positional.size() != 1)
        return usage();
    QString why;
    const std::optional<onewire::DeviceImage> image = loadKey(a.positional.at(0), &why);
    if (!image)
        return fail(QStringLiteral("%1: %2").arg(a.positional.at(0), why));
    int first = 0;
    int last = 255;
    if (a.options.contains(QStringLiteral("pages"))) {
        const QStringList range = a.options.value(QStringLiteral("pages")).split(u'-');
        bool ok1 = false, ok2 = false;
        first = range.value(0).toInt(&ok1);
        last = range.size() > 1 ? range.value(1).toInt(&ok2) : first;
        if (!ok1 || (range.size() > 1 && !ok2) || range.size() > 2)
            return fail(QStringLiteral("--pages takes FIRST-LAST"));
        if (first < 0 || last < first)
            return fail(QStringLiteral("--pages takes FIRST-LAST with 0 <= FIRST <= LAST"));
    }
    std::fputs(qPrintable(keytool::printable(*image, first, last)), stdout);
    return 0;
}

int setupPort(const QStringList &args)
{
    const Arguments a(args,
                      {QStringLiteral("config"), QStringLiteral("type"), QStringLiteral("port"),
                       QStringLiteral("description"), QStringLiteral("default-port")},
                      {QStringLiteral("no-adapter-chip")});
    if (!a.error.isEmpty() || a.positional.size() != 1)
        return usage();
    bool ok = true;
    const int type = a.options.value(QStringLiteral("type"), QStringLiteral("1")).toInt(&ok);
    if (!ok || type < 0 || type > 15)
        return fail(QStringLiteral("--type takes a port type from 0 to 15"));
    const int port = a.options.value(QStringLiteral("port"), QStringLiteral("1")).toInt(&ok);
    if (!ok || port < 0 || port > 32767)
        return fail(QStringLiteral("--port takes a port number from 0 to 32767"));
    const QString folder = QDir(a.positional.at(0)).absolutePath();
    struct stat st{};
    const bool serial = ::stat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISCHR(st.st_mode);
    if (!serial && !QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create %1").arg(folder));
    const QString configPath = a.options.value(QStringLiteral("config"), portsettings::DriverConfig::path());
    portsettings::DriverConfig config = portsettings::DriverConfig::load(configPath);
    const QString description =
        a.options.value(QStringLiteral("description"),
                        serial ? QStringLiteral("COM DS9097U 4.00 05.03.2004 DS2480B serial adapter")
                               : QStringLiteral("COM DS9097U 4.00 05.03.2004 Simulated 1-Wire network"));
    if (description.trimmed().isEmpty())
        return fail(QStringLiteral("the description must not be empty"));
    config.setPortType(type, description);
    config.setNetworkFolder(type, port, folder);
    if (a.options.contains(QStringLiteral("default-port")))
        config.setDriverValue(QStringLiteral("DefaultPortNum"), a.options.value(QStringLiteral("default-port")));
    else if (config.driverValue(QStringLiteral("DefaultPortNum")).isEmpty())
        config.setDriverValue(QStringLiteral("DefaultPortNum"), QString::number(port));
    if (!config.save(configPath))
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    if (!serial && !a.options.contains(QStringLiteral("no-adapter-chip"))
        && QDir(folder).entryList({QStringLiteral("81-*.key")}, QDir::Files).isEmpty()) {
        const quint64 serial = 0x0000'0A00'0000ull | (qHash(folder) & 0xFF'FFFFull);
        const std::optional<onewire::DeviceImage> chip = onewire::DeviceImage::blank(onewire::RomId::make(0x81, serial));
        QString why;
        if (!chip->save(QDir(folder).filePath(chip->fileName()), &why))
            return fail(QStringLiteral("cannot lay the adapter's chip: %1").arg(why));
    }
    std::printf("%s\n", qPrintable(configPath));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("create"))
        return create(args);
    if (command == QLatin1String("fill-dump"))
        return fillDump(args);
    if (command == QLatin1String("fill-dispenser"))
        return fillDispenser(args);
    if (command == QLatin1String("print"))
        return print(args);
    if (command == QLatin1String("setup-port"))
        return setupPort(args);
    if (command == QLatin1String("--help") || command == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage();
}
