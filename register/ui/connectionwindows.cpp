#include "connectionwindows.h"

#include "bazaparam.h"
#include "pralvex.h"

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
