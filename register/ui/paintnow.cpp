#include "paintnow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

void paintNow(QWidget *window)
{
    QCoreApplication::processEvents(kPaintOnlyEvents);
    QElapsedTimer waited;
    waited.start();
    while (window->windowHandle() && !window->windowHandle()->isExposed() && waited.elapsed() < 2000) {
        QThread::msleep(5);
        QCoreApplication::processEvents(kPaintOnlyEvents);
    }
    window->repaint();
    QCoreApplication::processEvents(kPaintOnlyEvents);
}
