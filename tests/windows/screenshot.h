#pragma once

// A picture of a window as the X server shows it, frame and all, for the
// screenshot programs (run under XvfbServer).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <cstdio>

// Saves the window's area (grown by margin on each side) and prints the path.
inline void saveScreenshot(const QWidget *window, const QString &path, int margin = 0)
{
    const QRect area = window->frameGeometry().adjusted(-margin, -margin, margin, margin);
    QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
    std::printf("%s\n", qPrintable(path));
}
