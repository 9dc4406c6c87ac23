// Message 1025 reaches a host that links nothing of the project's and has
// unloaded the key copier before its event loop runs (tocklet_unloadhost).
// The copier finds no 1-Wire driver here, shows its error box and ends the
// call at once.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class UnloadHostTest : public QObject
{
    Q_OBJECT

private slots:
    void messageAfterTheUnload_data()
    {
        QTest::addColumn<QString>("slot2");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("a module handle") << "94837261234688" << QByteArray("message 0 94837261234688");
        QTest::newRow("negative") << "-5" << QByteArray("message 0 -5");
        QTest::newRow("not a number: nothing posted") << "5x" << QByteArray();
    }
    void messageAfterTheUnload()
    {
        QFETCH(QString, slot2);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOLMIRA_ONEWIRE_CONFIG"), dir.filePath(QStringLiteral("none.conf")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(QStringLiteral(KOLMIRA_UNLOAD_HOST),
                   {dir.path() + u'/', slot2, message.isEmpty() ? QStringLiteral("500") : QStringLiteral("20000")});
        QVERIFY(host.waitForFinished(60000));
        const QByteArray errors = host.readAllStandardError();
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        const QList<QByteArray> lines = host.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.value(0), QByteArray("unloaded"));
        if (message.isEmpty()) {
            QVERIFY2(host.exitCode() == 2, errors.constData());
            QCOMPARE(lines.size(), 1);
        } else {
            QVERIFY2(host.exitCode() == 0, errors.constData());
            QCOMPARE(lines.value(1), message);
        }
    }
};

QTEST_GUILESS_MAIN(UnloadHostTest)
#include "test_unloadhost.moc"
