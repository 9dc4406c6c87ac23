#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

// "Wybierz Rodzaj Raportu": the printed report (item 0) or the HTML report
// (item 1); OK only, the close box cancels.
class TfrmWybierzRodzajRap : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmWybierzRodzajRap(QWidget *parent = nullptr);
    // The chosen item: 0 or 1.
    int itemIndex() const;

    QGroupBox *RadioGroup;
    QRadioButton *items[2];
    QPushButton *BitBtn1;
};

// Shows the dialog modally on item 0; kind receives the chosen item. Returns
// the dialog's result (1 OK, 0 closed).
int WybierzRodzajRaportu(quint8 &kind, QWidget *parent = nullptr);
