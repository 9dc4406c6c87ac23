// Prepares the register's start-up connection so that it needs no dialog:
// "konf.dat" naming the database (written only when the program would find
// none), and the database password in the password store (stored only when
// the store holds none for that database). The password is read from
// standard input, never from the command line, and never written to a file.
//
//   kolmira-connection-setup <program-folder> <server> <path> <user>  < password
//
// The program reads "konf.dat" from the user's configuration folder
// ($XDG_CONFIG_HOME/Kalvort/Kolmira), else from its own folder; this tool
// looks where the program looks and writes to the user's folder, so it must
// run as the user who runs the program (same HOME and XDG_CONFIG_HOME).
// A "konf.dat" that names another database, or that cannot be read, is left
// as it is and nothing is stored. Exit status 0 when the connection is ready
// or was left to the user, 1 when the store cannot take the password, 2 on
// wrong usage.
#include "konfiguracja.h"
#include "passwordstore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "kolmira-connection-setup: %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4) {
        say(QStringLiteral("usage: kolmira-connection-setup <program-folder> <server> <path> <user>  < password"));
        return 2;
    }
    const TKonfiguracja wanted{args[1], args[2], args[3], QString()};

    QTextStream in(stdin);
    const QString password = in.readLine();

    const konfiguracja::Location location = konfiguracja::locationFor(args[0]);
    const QString konfPath = location.readPath();
    if (QFileInfo::exists(konfPath)) {
        QString problem;
        const std::optional<TKonfiguracja> onFile = konfiguracja::read(konfPath, &problem);
        if (!onFile) {
            say(QStringLiteral("%1 is left as it is (%2); the program asks for the connection").arg(konfPath, problem));
            return 0;
        }
        if (onFile->Serwer != wanted.Serwer || onFile->Sciezka != wanted.Sciezka) {
            say(QStringLiteral("%1 names another database (%2:%3); left as it is")
                    .arg(konfPath, onFile->Serwer, onFile->Sciezka));
            return 0;
        }
    } else {
        QString error;
        if (!konfiguracja::keep(location, konfiguracja::cutToWidths(wanted), &error)) {
            say(error);
            return 1;
        }
    }

    KeychainPasswordStore store;
    if (store.password(wanted.Serwer, wanted.Sciezka))
        return 0;
    QString error;
    if (!store.setPassword(wanted.Serwer, wanted.Sciezka, password, &error)) {
        say(QStringLiteral("the password store cannot keep the password: %1").arg(error));
        return 1;
    }
    return 0;
}
