#pragma once

#include <QWidget>

class QLabel;

// The start-up window: the program's name on the screen while the program's
// windows are created.
class TfrmWinieta : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmWinieta(QWidget *parent = nullptr);

    QLabel *Image1;
    QLabel *Label1;
};
