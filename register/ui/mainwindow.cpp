#include "mainwindow.h"

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kolmira"));
    resize(933, 572);
}
