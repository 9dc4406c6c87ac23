#include "programlocale.h"

QLocale programLocale(const QLocale &system)
{
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Polish, QLocale::Poland);
    return system;
}

void useProgramLocale()
{
    QLocale::setDefault(programLocale());
}
