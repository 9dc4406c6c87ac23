#pragma once

// A small RAII layer over the Firebird client library (the ISC API of ibase.h):
// errors carrying the server's numeric code, the connection, transactions.
// Statements, one-off queries and the cached-update dataset build on these
// (fbstatement.h, fbdataset.h).

#include <QString>
#include <QStringList>
#include <QList>

#include <exception>
#include <vector>

#include <ibase.h>

namespace fb {

// Failure of a database operation. A server error (one the client library
// reports through its status vector, network and login failures included)
// carries the vector's first code, e.g. 335544665 for a unique-key violation,
// 335544344 for a file that cannot be opened, 335544472 for a refused login,
// 335544721 for a server that cannot be reached. Every other failure of this
// layer (not connected, a value that does not fit a column, a wrong state) is
// not a server error and has code 0.
class Error : public std::exception
{
public:
    explicit Error(const QString &message, qint64 code = 0, bool serverError = false);

    // The error described by a status vector (status[0] == 1, status[1] != 0),
    // its message formatted with fb_interpret, one line per message.
    static Error fromStatus(const ISC_STATUS *status);

    qint64 code() const { return m_code; }
    bool isServerError() const { return m_serverError; }
    // Every error code of the status vector, first to last.
    const QList<qint64> &codes() const { return m_codes; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
    qint64 m_code = 0;
    bool m_serverError = false;
    QList<qint64> m_codes;
};

// Throws fb::Error when the status vector holds an error.
void check(const ISC_STATUS *status);

// Ends the client library's work in this process, in order: detaches every
// connection still attached (rolling back its transactions), then shuts the
// client down (fb_shutdown): the embedded engine's threads end and its
// plugins are unloaded here. Left to itself the library does this from the
// exit handlers of whichever of its plugins was loaded last, in the middle
// of the C runtime's and Qt's teardown. Call it once the program is done
// with the database, before the application object goes; later calls do
// nothing, and a connection attached after it fails (a non-server error).
// The first attachment of a process with a QCoreApplication registers it as
// a post routine of the application (run as the application object is
// destroyed), so that every Qt program ends the engine in order, its own
// call or not. Never throws.
void shutdownEngine() noexcept;
// True once shutdownEngine() has run.
bool isEngineShutDown();

// The client library takes SIGINT and SIGTERM for itself at the first attach
// of a process (its own handlers replace whatever was there, which it calls
// after its own), and on either signal shuts the whole client down from a
// thread of its own, detaching connections that the program may be using at
// that very moment. A program that handles these signals itself calls this
// once its handlers are installed: from then on the library's shutdown on a
// signal is refused, and after every attach the program's handlers are put
// back in place of the library's, so that they alone take the signals. The
// program then ends the engine itself (shutdownEngine) as at a normal exit.
void keepTerminationSignals();

// Calls shutdownEngine() when it goes out of scope: declare it in main()
// right after the application object, so that the objects made after it
// (and their connections) are gone first and the application object after.
class EngineShutdown
{
public:
    EngineShutdown() = default;
    ~EngineShutdown() { shutdownEngine(); }
    EngineShutdown(const EngineShutdown &) = delete;
    EngineShutdown &operator=(const EngineShutdown &) = delete;
};

class Transaction;

// Something that runs on a transaction (a query, a dataset) and is closed when
// the transaction ends.
class TransactionClient
{
public:
    virtual ~TransactionClient() = default;
    // Called after the transaction has ended (commit or rollback): close the
    // cursor and drop what was read. Must not throw.
    virtual void transactionEnded() = 0;
};

// A database connection (one attachment), SQL dialect 3, no login prompt.
// The database name is a bare local path (opened in-process by the embedded
// engine) or "host:path" (needs a server). The parameter lines work like
// those of a Delphi/IBX database component:
//   user_name=...   password=...   lc_ctype=WIN1250   sql_role_name=...
// Texts go to the server in Windows-1250 (the connection's character set).
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString databaseName() const { return m_databaseName; }
    // Only while disconnected (throws otherwise).
    void setDatabaseName(const QString &name);

    QStringList &params() { return m_params; }
    const QStringList &params() const { return m_params; }
    void setParams(const QStringList &params) { m_params = params; }

    int sqlDialect() const { return 3; }

    // Attaches the database. Throws fb::Error: a server error with the
    // server's code, or a non-server error for a parameter line this layer
    // does not know or after shutdownEngine(). Connecting a connected
    // database does nothing.
    void connect();
    // Rolls back every active transaction of this connection (closing their
    // datasets and queries), then detaches. Never throws.
    void disconnect();
    bool isConnected() const { return m_handle != 0; }

    // True when the error says the connection is gone: the server was
    // stopped or restarted, or the network between failed.
    static bool isConnectionLost(const Error &error);
    // Asks the server one question on the connection: false when it does
    // not answer (the connection is gone). Never throws.
    bool isAlive();
    // For the start of a command on a connection that may have been open a
    // long time: when it is gone, drops it (rolling back, as far as the
    // client is concerned, every transaction and closing their datasets and
    // queries) and attaches again once with the name and parameter lines in
    // use. False when the connection was alive, true when it was attached
    // again; throws the fb::Error of the new attachment when that fails (the
    // next call tries again). Throws a non-server error when the database
    // was never connected or was disconnected on purpose.
    bool reconnectIfLost();

    isc_db_handle *handle() { return &m_handle; }

    // Throws a non-server fb::Error when not connected.
    void checkConnected() const;

private:
    friend class Transaction;
    QString m_databaseName;
    QStringList m_params;
    isc_db_handle m_handle = 0;
    bool m_inUse = false; // connected, and not disconnected on purpose since
    std::vector<Transaction *> m_transactions;
};

// A transaction on one connection. The parameter lines follow IBX:
// "nowait"/"wait", "lock_timeout=<seconds>" (with "wait": how long a lock
// conflict is waited for), "concurrency" (snapshot; the default when no
// isolation is named), "read_committed", "rec_version", "no_rec_version",
// "consistency", "read"/"write" (write by default).
// A read-only read-committed transaction ("read_committed", "rec_version",
// "read") holds back neither the oldest active transaction nor the garbage
// collection of the server while it stays open.
// Ending the transaction (commit or rollback) closes every dataset and query
// that runs on it. Nothing ends it automatically when they close.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Database &database() { return m_db; }
    QStringList &params() { return m_params; }
    const QStringList &params() const { return m_params; }
    void setParams(const QStringList &params) { m_params = params; }

    // Throws fb::Error (server error, or not connected / already active /
    // unknown parameter line).
    void start();
    // Commits. On failure it throws and stays active; its datasets and queries
    // stay open. On success they are closed.
    void commit();
    // Rolls back and closes its datasets and queries. Throws fb::Error when
    // the server refuses (the transaction handle is then dropped anyway).
    void rollback();
    bool isActive() const { return m_handle != 0; }
    // Starts the transaction when it is not active.
    void ensureActive();

    isc_tr_handle *handle() { return &m_handle; }
    // Counts the starts of this transaction: tells one run of it from the next.
    quint64 generation() const { return m_generation; }

    void addClient(TransactionClient *client);
    void removeClient(TransactionClient *client);

private:
    void closeClients();
    Database &m_db;
    QStringList m_params;
    isc_tr_handle m_handle = 0;
    quint64 m_generation = 0;
    std::vector<TransactionClient *> m_clients;
};

} // namespace fb
