#include "qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtPolishTexts(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_pl"), folder) || !QCoreApplication::installTranslator(translator)) {
        qWarning("Qt's Polish texts (qtbase_pl.qm) not found in %s: Qt's standard texts stay English",
                 qPrintable(folder));
        delete translator;
        return false;
    }
    return true;
}
