#pragma once

#include "filtr.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class TDM;

// The filter dialog: the range of fuelling days and one dispenser, vehicle
// and operator or driver, each list starting with its entry for all. Modal
// result 1 for OK; "Anuluj", Esc or closing the window give 2.
class TfrmUstawFiltr : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmUstawFiltr(QWidget *parent = nullptr);

    // Empties the three lists, gives each its first entry ("Wszystkie",
    // "Wszystkie", "Wszyscy") selected, then adds the values and sets the
    // pickers.
    void wypelnij(const filtr::DaneFiltra &dane);
    // The choice shown: each list's selected value (nothing for its first
    // entry, whatever a value below it reads), the from-day at 00:00 and the
    // to-day at 23:59.
    filtr::WyborFiltra wybor() const;

    QGroupBox *GroupBox1;
    QGroupBox *GroupBox2;
    QGroupBox *GroupBox3;
    QGroupBox *GroupBox4;
    QDateEdit *dtpOD;
    QDateEdit *dtpDO;
    QComboBox *cbNrDystr;
    QComboBox *cbNrRej;
    QComboBox *cbOperator;
    QPushButton *BitBtn1; // OK
    QPushButton *BitBtn2; // "Anuluj"

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;
};

// Fills the dialog from the whole table (dates first, then the three lists)
// and shows it modally. On OK (result 1) the choice is written into `wybor`;
// otherwise `wybor` is left as it was. A database error while the dialog is
// filled is thrown (fb::Error) before the dialog shows.
int UstawFiltr(TDM &dm, filtr::WyborFiltra &wybor, QWidget *parent = nullptr);
