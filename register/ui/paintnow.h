#pragma once

#include <QEventLoop>

class QWidget;

// Everything but timers, socket notifiers and the user's input: a window's
// own showing and painting, without running the program's other handlers.
inline constexpr QEventLoop::ProcessEventsFlags kPaintOnlyEvents =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;

// Puts a window just shown on the screen before the thread goes on with long
// work. A new window becomes visible only after the display's answer, so its
// events are handled (kPaintOnlyEvents) until it is exposed, for 2 seconds at
// most; then it is painted at once.
void paintNow(QWidget *window);
