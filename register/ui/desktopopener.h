#pragma once

#include <QString>

class QWidget;

// Opens a file with the desktop's opener (xdg-open), which picks the viewer
// of its kind, and returns at once. When the opener cannot be started or
// ends with an error (no such file, no viewer for the kind, the viewer
// failing), an error box says so: `lead`, the file's full path on a line of
// its own, so that the user can open it by hand, and the reason.
void openWithDesktop(const QString &path, const QString &lead, QWidget *parent);

// The reason an opener's failure gives: not started, or the exit code of
// xdg-open.
QString openerFailure(bool started, int exitCode);
