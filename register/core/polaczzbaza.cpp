#include "polaczzbaza.h"

#include "fb.h"
#include "passwordstore.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <exception>

namespace {

Q_LOGGING_CATEGORY(lcConnection, "kolmira.connection")

// Server error codes that have their own message.
constexpr qint64 kCannotOpenFile = 335544344;
constexpr qint64 kLoginRefused = 335544472;
constexpr qint64 kServerUnreachable = 335544721;

} // namespace

QString defaultDatabaseFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Program Files\\Kalvort\\Kolmira");
#else
    return QStringLiteral("/var/lib/kolmira");
#endif
}

QString defaultDatabaseFile()
{
    return QStringLiteral("Kolmira.gdb");
}

QString joinDatabasePath(const QString &folder, const QString &file, QChar platformSeparator)
{
    const QChar backslash = QLatin1Char('\\');
    const QChar slash = QLatin1Char('/');
    if (folder.endsWith(backslash) || folder.endsWith(slash))
        return folder + file;
    const qsizetype lastBackslash = folder.lastIndexOf(backslash);
    const qsizetype lastSlash = folder.lastIndexOf(slash);
    QChar separator = platformSeparator;
    if (lastBackslash >= 0 || lastSlash >= 0)
        separator = lastBackslash > lastSlash ? backslash : slash;
    return folder + separator + file;
}

std::optional<QString> connectionFailureMessage(std::optional<qint64> serverCode)
{
    if (!serverCode)
        return QStringLiteral("Brak połączenia z bazą danych!");
    switch (*serverCode) {
    case kCannotOpenFile:
        return QStringLiteral("Błąd podczas otwierania pliku bazy danych!");
    case kLoginRefused:
        return QStringLiteral("Nieprawidłowa nazwa użytkownika lub hasło bazy danych!");
    case kServerUnreachable:
        return QStringLiteral("Nie można nawiązać połączenia z serwerem bazy danych!");
    default:
        return std::nullopt;
    }
}

std::optional<TKonfiguracja> CzytajKonfiguracje(const ConnectionEnvironment &env)
{
    const QString path = env.konf.readPath();
    TKonfiguracja record;
    QString problem;
    if (auto fromFile = konfiguracja::read(path, &problem))
        record = *fromFile;
    else if (QFileInfo::exists(path))
        qCWarning(lcConnection, "The connection parameters are asked again: %s", qPrintable(problem));

    bool ask = record.Serwer.isEmpty() || record.Sciezka.isEmpty();
    if (!ask && record.Pass.isEmpty()) {
        if (auto kept = env.passwords.password(record.Serwer, record.Sciezka))
            record.Pass = *kept;
        else
            ask = true;
    }
    if (!ask)
        return record;

    const DatabaseParameters entered = env.ui.PodajParametryBazy();
    if (entered.modalResult != 1)
        return std::nullopt;
    return konfiguracja::cutToWidths({entered.server, entered.path, entered.user, entered.password});
}

int PolaczZBaza(fb::Database &db, const ConnectionEnvironment &env)
{
    const std::optional<TKonfiguracja> record = CzytajKonfiguracje(env);
    if (!record)
        return 1;

    std::optional<qint64> serverCode;
    try {
        db.setDatabaseName(record->Serwer + QLatin1Char(':') + record->Sciezka);
        db.setParams({QStringLiteral("user_name=") + record->User, QStringLiteral("password=") + record->Pass,
                      QStringLiteral("lc_ctype=WIN1250")});
        db.connect();

        // Keep the parameters that worked. The password goes into the store
        // first. When no store can take it the program still works with this
        // connection: the next start asks for the password again, and a
        // password that an older file holds stays there until a store takes it.
        QString error;
        if (!env.passwords.setPassword(record->Serwer, record->Sciezka, record->Pass, &error)) {
            qCWarning(lcConnection, "The password store cannot keep the database password: %s", qPrintable(error));
            const std::optional<TKonfiguracja> onFile = konfiguracja::read(env.konf.readPath());
            if (onFile && !onFile->Pass.isEmpty())
                return 0;
        }
        TKonfiguracja toFile = *record;
        toFile.Pass.clear();
        if (!konfiguracja::keep(env.konf, toFile, &error))
            throw std::runtime_error(error.toStdString());
        return 0;
    } catch (const fb::Error &e) {
        qCWarning(lcConnection, "The database connection failed: %s", e.what());
        if (e.isServerError())
            serverCode = e.code();
    } catch (const std::exception &e) {
        qCWarning(lcConnection, "The database connection failed: %s", e.what());
    } catch (...) {
        qCWarning(lcConnection, "The database connection failed");
    }
    // 1 means not connected: a connection that worked but whose parameters
    // could not be kept is closed again.
    db.disconnect();
    if (auto message = connectionFailureMessage(serverCode))
        env.ui.showMessage(*message);
    return 1;
}
