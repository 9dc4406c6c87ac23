#pragma once

#include <QString>

#include <optional>

// Where the database password is kept between starts: never in "konf.dat", but
// in the user's protected store for secrets. Entries are keyed by the database
// server and the path of the database file on it.
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;

    // The password kept for the database, or nothing when the store holds none
    // or cannot be reached.
    virtual std::optional<QString> password(const QString &server, const QString &path) = 0;

    // Keeps the password for the database, replacing the one kept before. False
    // with `error` set when the store cannot take it.
    virtual bool setPassword(const QString &server, const QString &path, const QString &password,
                             QString *error = nullptr) = 0;
};

// The Secret Service (or the platform's own store) through QtKeychain. Nothing
// is ever written in the clear: when no protected store is reachable the
// password is not kept. Each call waits for the store, running a local event
// loop meanwhile.
class KeychainPasswordStore : public PasswordStore
{
public:
    explicit KeychainPasswordStore(QString service = QStringLiteral("Kolmira"));

    std::optional<QString> password(const QString &server, const QString &path) override;
    bool setPassword(const QString &server, const QString &path, const QString &password,
                     QString *error = nullptr) override;

    // The entry's key: the database's connection string, "server:path".
    static QString key(const QString &server, const QString &path);

private:
    QString m_service;
};
