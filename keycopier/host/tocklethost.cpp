#include "tocklethost.h"

#include <QApplication>
#include <QWidget>

TockletMessageEvent::TockletMessageEvent(quint64 wParam, quint64 lParam)
    : QEvent(static_cast<QEvent::Type>(kTockletMessageType)), wParam(wParam), lParam(lParam)
{
}

TockletMessageEvent::~TockletMessageEvent() = default;

bool postTockletMessage(quint64 window, quint64 wParam, quint64 lParam)
{
    if (window == 0)
        return false;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->internalWinId() && quint64(widget->internalWinId()) == window) {
            QCoreApplication::postEvent(widget, new TockletMessageEvent(wParam, lParam));
            return true;
        }
    }
    return false;
}

bool parseHandle(const QString &text, quint64 *value)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const quint64 parsed = text.toULongLong(&ok, 10);
    if (!ok)
        return false;
    *value = parsed;
    return true;
}

QString handleText(quint64 value)
{
    return QString::number(value);
}
