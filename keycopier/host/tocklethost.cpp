#include "tocklethost.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Reserves the type once per process (the mark is on the application object,
// so a new load of the library does not take a type more). When the host
// took it already the type posted is still 1025.
void reserveMessageType()
{
    constexpr char kReserved[] = "TockletMessageTypeReserved";
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->property(kReserved).toBool())
        return;
    QEvent::registerEventType(kTockletMessageType);
    app->setProperty(kReserved, true);
}

} // namespace

bool postTockletMessage(qint64 window, qint64 wParam, qint64 lParam)
{
    if (window == 0)
        return false;
    reserveMessageType();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (!widget->internalWinId() || qint64(widget->internalWinId()) != window)
            continue;
        // Only Qt's own types: the event and the parameters outlive this
        // library and the key copier, which the host may unload at once.
        QVariantList queue = widget->property(kTockletMessageProperty).toList();
        queue.append(QVariant(QVariantList{QVariant(qlonglong(wParam)), QVariant(qlonglong(lParam))}));
        widget->setProperty(kTockletMessageProperty, QVariant(queue));
        QCoreApplication::postEvent(widget, new QEvent(static_cast<QEvent::Type>(kTockletMessageType)));
        return true;
    }
    return false;
}

bool parseHandle(const QString &text, qint64 *value)
{
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == digitsFrom || text.size() > 20)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    *value = parsed;
    return true;
}

QString handleText(qint64 value)
{
    return QString::number(value);
}
