#include "connectionwindows.h"

#include "bazaparam.h"
#include "passwordstore.h"
#include "pralvex.h"

#include <QCoreApplication>

ConnectionWindows::ConnectionWindows(QWidget *parent)
    : m_parent(parent)
{
}

DatabaseParameters ConnectionWindows::PodajParametryBazy()
{
    return ::PodajParametryBazy(m_parent);
}

void ConnectionWindows::showMessage(const QString &text)
{
    showPlainMessage(text, m_parent);
}

int PolaczZBaza(fb::Database &db, QWidget *parent)
{
    ConnectionWindows windows(parent);
    KeychainPasswordStore passwords;
    return PolaczZBaza(db, {konfiguracja::locationFor(QCoreApplication::applicationDirPath()), windows, passwords});
}
