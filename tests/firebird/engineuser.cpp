// A program that uses the embedded engine and ends, for test_engineexit:
//   firebird_engineuser <database> [--wait]
// Attaches the database (WIN1250, so the engine loads its character set
// library), reads a text through it, and with --wait prints "attached" and
// waits for a line on standard input before it reads again. Then it
// detaches, ends the engine and exits with status 0 (1 when a database call
// failed, with the error on standard error).
#include "fb.h"
#include "fbstatement.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

void readText(fb::Database &db)
{
    fb::Transaction tr(db);
    fb::Query q(db, tr);
    q.sql() << QStringLiteral("select cast('Zażółć gęślą jaźń' as varchar(40) character set win1250) "
                              "from rdb$database");
    q.open();
    if (q.value(0).toString() != QStringLiteral("Zażółć gęślą jaźń"))
        throw fb::Error(QStringLiteral("the text came back as %1").arg(q.value(0).toString()));
    q.close();
    tr.commit();
}

int run(const QString &database, bool wait)
{
    fb::Database db;
    db.setDatabaseName(database);
    db.setParams({QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=unused"),
                  QStringLiteral("lc_ctype=WIN1250")});
    try {
        db.connect();
        readText(db);
        if (wait) {
            std::printf("attached\n");
            std::fflush(stdout);
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 1;
            readText(db);
        }
        db.disconnect();
    } catch (const fb::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fb::EngineShutdown engine;
    if (argc < 2)
        return 2;
    return run(QString::fromLocal8Bit(argv[1]), argc > 2 && std::strcmp(argv[2], "--wait") == 0);
}
