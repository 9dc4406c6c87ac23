#include "bladpolecenia.h"

#include "fb.h"
#include "polaczzbaza.h"

QString bladPolecenia(const QString &coNieUdane, const std::exception &e)
{
    QString text = coNieUdane;
    const auto *error = dynamic_cast<const fb::Error *>(&e);
    if (error && error->isServerError()) {
        if (const std::optional<QString> reason = connectionFailureMessage(error->code()))
            text += QLatin1Char(' ') + *reason;
        else if (fb::Database::isConnectionLost(*error))
            text += QStringLiteral(" Połączenie z serwerem bazy danych zostało przerwane!");
    }
    const QString own = error ? error->message() : QString::fromUtf8(e.what());
    if (!own.trimmed().isEmpty())
        text += QStringLiteral("\n\n") + own;
    return text;
}
