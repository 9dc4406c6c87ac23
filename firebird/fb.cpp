#include "fb.h"

#include "cp1250.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <mutex>

namespace fb {

Error::Error(const QString &message, qint64 code, bool serverError)
    : m_message(message), m_what(message.toUtf8()), m_code(code), m_serverError(serverError)
{
    if (serverError && code != 0)
        m_codes.append(code);
}

Error Error::fromStatus(const ISC_STATUS *status)
{
    QStringList lines;
    char buffer[1024];
    const ISC_STATUS *cursor = status;
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0)
        lines.append(QString::fromLocal8Bit(buffer));
    const qint64 code = (status[0] == isc_arg_gds) ? qint64(status[1]) : 0;
    Error error(lines.isEmpty() ? QStringLiteral("Database error %1").arg(code) : lines.join(QLatin1Char('\n')),
                code, true);
    // Walk the vector for every error code (the first is already there).
    error.m_codes.clear();
    for (const ISC_STATUS *p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_cstring) {
            p += 2;
            continue;
        }
        if (kind == isc_arg_gds && *p != 0)
            error.m_codes.append(qint64(*p));
        ++p;
    }
    return error;
}

void check(const ISC_STATUS *status)
{
    if (status[0] == 1 && status[1] != 0)
        throw Error::fromStatus(status);
}

// ---------------------------------------------------------------------------

namespace {

void appendItem(QByteArray &buffer, char item, const QByteArray &value, const QString &line)
{
    if (value.size() > 255)
        throw Error(QStringLiteral("Parametr połączenia z bazą danych jest za długi: %1").arg(line.section(QLatin1Char('='), 0, 0)));
    buffer.append(item);
    buffer.append(char(value.size()));
    buffer.append(value);
}

// Every Database of the process, for shutdownEngine(). Never destroyed: a
// Database with static storage may outlive any other static.
struct Databases
{
    std::mutex mutex;
    std::vector<Database *> all;
    bool shutDown = false;
    bool postRoutine = false;
};

Databases &databases()
{
    static Databases *const d = new Databases;
    return *d;
}

// How long fb_shutdown may wait for the engine's own work to end (ms).
constexpr unsigned kShutdownTimeout = 5000;

// The program's own handlers of the termination signals, put back after
// every attach (keepTerminationSignals).
struct TerminationSignals
{
    std::mutex mutex;
    bool kept = false;
    struct sigaction onInt = {};
    struct sigaction onTerm = {};
};

TerminationSignals &terminationSignals()
{
    static TerminationSignals *const t = new TerminationSignals;
    return *t;
}

// Refuses the shutdown that the client library starts on SIGINT and SIGTERM;
// every other shutdown (the program's own, the one at exit) goes on.
int refuseSignalShutdown(const int reason, const int, void *)
{
    return reason == fb_shutrsn_signal ? 1 : 0;
}

void putBack(int signal, const struct sigaction &wanted)
{
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0)
        return;
    // The handler's pointer is one field whichever of the two forms it has.
    if (reinterpret_cast<void *>(current.sa_sigaction) != reinterpret_cast<void *>(wanted.sa_sigaction)
        || (current.sa_flags & SA_SIGINFO) != (wanted.sa_flags & SA_SIGINFO)) {
        sigaction(signal, &wanted, nullptr);
    }
}

// After a call that may have been the process's first into the library.
void restoreTerminationSignals()
{
    TerminationSignals &t = terminationSignals();
    const std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.kept)
        return;
    putBack(SIGINT, t.onInt);
    putBack(SIGTERM, t.onTerm);
}

} // namespace

void shutdownEngine() noexcept
{
    Databases &d = databases();
    const std::lock_guard<std::mutex> lock(d.mutex);
    if (d.shutDown)
        return;
    d.shutDown = true;
    for (Database *db : d.all)
        db->disconnect();
    if (fb_shutdown(kShutdownTimeout, fb_shutrsn_app_stopped) != 0) // 0: done
        qWarning("The database client did not end within %u ms", kShutdownTimeout);
}

void keepTerminationSignals()
{
    TerminationSignals &t = terminationSignals();
    const std::lock_guard<std::mutex> lock(t.mutex);
    sigaction(SIGINT, nullptr, &t.onInt);
    sigaction(SIGTERM, nullptr, &t.onTerm);
    if (!t.kept) {
        ISC_STATUS_ARRAY status = {};
        if (fb_shutdown_callback(status, refuseSignalShutdown, fb_shut_confirmation, nullptr) != 0)
            qWarning("The database client's shutdown on a signal cannot be refused");
    }
    t.kept = true;
}

bool isEngineShutDown()
{
    Databases &d = databases();
    const std::lock_guard<std::mutex> lock(d.mutex);
    return d.shutDown;
}

Database::Database()
{
    Databases &d = databases();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.all.push_back(this);
}

Database::~Database()
{
    {
        Databases &d = databases();
        const std::lock_guard<std::mutex> lock(d.mutex);
        d.all.erase(std::remove(d.all.begin(), d.all.end(), this), d.all.end());
    }
    disconnect();
}

void Database::setDatabaseName(const QString &name)
{
    if (isConnected())
        throw Error(QStringLiteral("Nie można zmienić nazwy bazy danych, gdy połączenie jest otwarte."));
    m_databaseName = name;
}

void Database::checkConnected() const
{
    if (!isConnected())
        throw Error(QStringLiteral("Brak połączenia z bazą danych."));
}

void Database::connect()
{
    if (isConnected())
        return;
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    for (const QString &line : m_params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (name.isEmpty())
            continue;
        if (name == QLatin1String("user_name"))
            appendItem(dpb, isc_dpb_user_name, value.toUtf8(), line);
        else if (name == QLatin1String("password"))
            appendItem(dpb, isc_dpb_password, value.toUtf8(), line);
        else if (name == QLatin1String("lc_ctype"))
            appendItem(dpb, isc_dpb_lc_ctype, value.toLatin1(), line);
        else if (name == QLatin1String("sql_role_name"))
            appendItem(dpb, isc_dpb_sql_role_name, value.toUtf8(), line);
        else
            throw Error(QStringLiteral("Nieznany parametr połączenia z bazą danych: %1").arg(name));
    }
    dpb.append(char(isc_dpb_sql_dialect));
    dpb.append(char(4));
    const ISC_LONG dialect = sqlDialect();
    dpb.append(reinterpret_cast<const char *>(&dialect), 4);
    // User name, password and file name are UTF-8 texts.
    dpb.append(char(isc_dpb_utf8_filename));
    dpb.append(char(0));

    {
        Databases &d = databases();
        const std::lock_guard<std::mutex> lock(d.mutex);
        if (d.shutDown)
            throw Error(QStringLiteral("Połączenie z bazą danych nie jest już możliwe: program kończy pracę."));
        if (!d.postRoutine && QCoreApplication::instance()) {
            qAddPostRoutine([] { shutdownEngine(); });
            d.postRoutine = true;
        }
    }
    const QByteArray name = m_databaseName.toUtf8();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    const ISC_STATUS failed = isc_attach_database(status, short(name.size()), name.constData(), &handle,
                                                  short(dpb.size()), dpb.constData());
    // The library's first attach installs its signal handlers, failed or not.
    restoreTerminationSignals();
    if (failed)
        throw Error::fromStatus(status);
    m_handle = handle;
    m_inUse = true;
}

bool Database::isConnectionLost(const Error &error)
{
    static const qint64 lost[] = {
        isc_network_error,  isc_net_read_err, isc_net_write_err, isc_lost_db_connection, isc_conn_lost,
        isc_att_shutdown,   isc_shutdown,     isc_net_server_shutdown, isc_unavailable,  isc_bad_db_handle,
    };
    for (qint64 code : error.codes()) {
        if (std::find(std::begin(lost), std::end(lost), code) != std::end(lost))
            return true;
    }
    return false;
}

bool Database::isAlive()
{
    if (!isConnected())
        return false;
    const char items[] = {isc_info_ods_version, isc_info_end};
    char buffer[32] = {};
    ISC_STATUS_ARRAY status = {};
    return isc_database_info(status, &m_handle, short(sizeof items), items, short(sizeof buffer), buffer) == 0;
}

bool Database::reconnectIfLost()
{
    if (!m_inUse)
        throw Error(QStringLiteral("Brak połączenia z bazą danych."));
    if (isAlive())
        return false;
    // Whatever ran on the old attachment is gone with it.
    for (Transaction *t : m_transactions) {
        if (t->isActive()) {
            try {
                t->rollback();
            } catch (const Error &) {
            }
        }
    }
    if (m_handle) {
        ISC_STATUS_ARRAY status = {};
        isc_detach_database(status, &m_handle); // frees the client's side; the server's answer does not matter
        m_handle = 0;
    }
    connect();
    return true;
}

void Database::disconnect()
{
    m_inUse = false;
    if (!isConnected())
        return;
    for (Transaction *t : m_transactions) {
        if (t->isActive()) {
            try {
                t->rollback();
            } catch (const Error &) {
                // The handle is dropped by rollback() whatever the server said.
            }
        }
    }
    ISC_STATUS_ARRAY status = {};
    isc_detach_database(status, &m_handle);
    m_handle = 0;
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.m_transactions.push_back(this);
}

Transaction::~Transaction()
{
    if (isActive()) {
        try {
            rollback();
        } catch (const Error &) {
        }
    }
    auto &list = m_db.m_transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Transaction::start()
{
    m_db.checkConnected();
    if (isActive())
        throw Error(QStringLiteral("Transakcja jest już rozpoczęta."));
    QByteArray tpb;
    tpb.append(char(isc_tpb_version3));
    enum Kind { Other, Isolation, Access };
    struct Item
    {
        const char *name;
        char tag;
        Kind kind;
    };
    static const Item items[] = {
        {"nowait", isc_tpb_nowait, Other},
        {"wait", isc_tpb_wait, Other},
        {"concurrency", isc_tpb_concurrency, Isolation},
        {"consistency", isc_tpb_consistency, Isolation},
        {"read_committed", isc_tpb_read_committed, Isolation},
        {"rec_version", isc_tpb_rec_version, Other},
        {"no_rec_version", isc_tpb_no_rec_version, Other},
        {"read", isc_tpb_read, Access},
        {"write", isc_tpb_write, Access},
    };
    bool isolation = false;
    bool access = false;
    for (const QString &raw : m_params) {
        const QString p = raw.trimmed().toLower();
        if (p.isEmpty())
            continue;
        if (p.startsWith(QLatin1String("lock_timeout="))) {
            bool ok = false;
            const int seconds = p.mid(13).toInt(&ok);
            if (!ok || seconds < 1)
                throw Error(QStringLiteral("Nieznany parametr transakcji: %1").arg(raw));
            tpb.append(char(isc_tpb_lock_timeout));
            tpb.append(char(4));
            const ISC_LONG value = seconds; // little-endian, as the server reads it
            for (int i = 0; i < 4; ++i)
                tpb.append(char((value >> (8 * i)) & 0xff));
            continue;
        }
        const auto it = std::find_if(std::begin(items), std::end(items),
                                     [&](const Item &i) { return p == QLatin1String(i.name); });
        if (it == std::end(items))
            throw Error(QStringLiteral("Nieznany parametr transakcji: %1").arg(raw));
        tpb.append(it->tag);
        isolation |= it->kind == Isolation;
        access |= it->kind == Access;
    }
    if (!isolation)
        tpb.append(char(isc_tpb_concurrency));
    if (!access)
        tpb.append(char(isc_tpb_write));

    ISC_STATUS_ARRAY status = {};
    isc_tr_handle handle = 0;
    if (isc_start_transaction(status, &handle, 1, m_db.handle(), (unsigned short)tpb.size(), tpb.constData()))
        throw Error::fromStatus(status);
    m_handle = handle;
    ++m_generation;
}

void Transaction::ensureActive()
{
    if (!isActive())
        start();
}

void Transaction::commit()
{
    if (!isActive())
        throw Error(QStringLiteral("Transakcja nie jest rozpoczęta."));
    ISC_STATUS_ARRAY status = {};
    if (isc_commit_transaction(status, &m_handle))
        throw Error::fromStatus(status);
    m_handle = 0;
    closeClients();
}

void Transaction::rollback()
{
    if (!isActive())
        throw Error(QStringLiteral("Transakcja nie jest rozpoczęta."));
    ISC_STATUS_ARRAY status = {};
    const bool failed = isc_rollback_transaction(status, &m_handle) != 0;
    // A refused rollback leaves nothing usable: the server undoes the work
    // when the attachment ends.
    m_handle = 0;
    closeClients();
    if (failed)
        throw Error::fromStatus(status);
}

void Transaction::addClient(TransactionClient *client)
{
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void Transaction::removeClient(TransactionClient *client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void Transaction::closeClients()
{
    // A client may unregister itself while being closed: walk a copy.
    const std::vector<TransactionClient *> clients = m_clients;
    for (TransactionClient *c : clients)
        c->transactionEnded();
}

} // namespace fb
