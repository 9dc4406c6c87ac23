#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: the program's name and the maker's logo.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    QLabel *Image1;
    QLabel *Label1;
    QPushButton *OKButton;
};

// Shows the about box modally and returns its result.
int PokazOProgramie();
