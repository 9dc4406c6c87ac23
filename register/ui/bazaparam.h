#pragma once

#include "polaczzbaza.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The database connection parameter dialog. Modal result 1 for "OK", 2 for
// "Anuluj", Esc or closing the window. It always starts with its defaults,
// never with the values of "konf.dat". The window sees the keys before its
// controls: Enter and Down move the focus to the next control, Up to the
// previous one.
class TfrmBazaParam : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBazaParam(QWidget *parent = nullptr);

    QGroupBox *GroupBox1;
    QLineEdit *ledSerwer;
    QLineEdit *ledSciezka;
    QLineEdit *ledPlik;
    QLineEdit *ledUser;
    QLineEdit *ledPass;
    QPushButton *BitBtn1; // "OK"
    QPushButton *BitBtn2; // "Anuluj"

    void reject() override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void FormActivate();
    void FormKeyDown(int &key);
};

// Shows the dialog modally and returns its result with the four texts: the
// server, the folder and the file joined into the path, the user and the
// password (no text trimmed; filled whatever the result).
DatabaseParameters PodajParametryBazy(QWidget *parent = nullptr);
