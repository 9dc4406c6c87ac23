#pragma once

#include "recordediting.h"

#include <QDialog>
#include <QHash>
#include <QList>

class EntryRule;
class QDateEdit;
class QFrame;
class QLabel;
class QPushButton;
class QTimeEdit;
class TDBComboBox;
class TDBEdit;
class TDM;
namespace fb {
class Dataset;
}

// The record dialog of adding and editing a fuelling. Its data-aware
// controls show the row being added or edited in the fuellings list and write
// what the user typed back into that row when the user leaves a control (and
// all of them at "OK"); the two pickers are not bound. The three edits keep
// their entry limits and characters however a text arrives (typed, pasted,
// dropped). A text that Windows-1250 cannot hold, or a value the field's
// column cannot hold, is refused with the error box naming the field, and the focus goes back to its control; "OK" then
// leaves the dialog open. Modal result 1 for "OK"; "Anuluj", Esc or closing
// the window give 2.
class TfrmEdycjaZapisu : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEdycjaZapisu(fb::Dataset &dataset, QWidget *parent = nullptr);
    ~TfrmEdycjaZapisu() override;

    // The four lists, in the order read (each list keeps the text its control
    // shows).
    void wypelnijListy(const recordediting::ListyZapisu &listy);
    // Shows the values of the list's current row (the new or edited one).
    void wczytaj();
    // Writes every control whose text changed into the row; false, after the
    // error box, at the first control refused.
    bool zapiszPola();

    QFrame *Panel1;
    TDBComboBox *dbcbOznDystr;
    TDBComboBox *dbcbNrUrz;
    QDateEdit *dtpData;
    QTimeEdit *dtpGodz;
    TDBEdit *DBEdit2;   // STLICZYDLA
    TDBEdit *DBEdit3;   // NRUZYTK
    TDBComboBox *dbcbOperator;
    TDBComboBox *dbcbNrRej;
    TDBEdit *DBEdit4;   // PRZEBIEG
    QPushButton *BitBtn1; // "OK"
    QPushButton *BitBtn2; // "Anuluj"

    void reject() override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    struct Binding
    {
        QWidget *control;
        QString field;
        QString label;
        QString shown; // the row's value as the control showed it last
    };
    static QString controlText(const QWidget *control);
    void setControlText(QWidget *control, const QString &text);
    QString fieldText(const QString &field) const;
    Binding *bindingOf(QWidget *widget);
    bool zapiszPole(Binding &binding);
    void focusChanged(QWidget *old, QWidget *now);

    fb::Dataset &m_dataset;
    QList<Binding> m_bindings;
    // The entry rules of the three edits.
    QHash<QWidget *, EntryRule *> m_rules;
    bool m_writing = false;
};

// Adds (mode 0; id is not read) or edits (mode 1: the list's current row, whose
// ID is id) a fuelling through the record dialog: the dialog's lists from the
// whole table, then the new row or the edit, the dialog, and on "OK" the save
// with DATAGODZ from the pickers (seconds 0) and kind "*" (a failure shows its
// error box and is undone); any other result drops the pending change. The
// dialog is released whichever way it ends. A failure while the lists are
// read is thrown (fb::Error) before any row is touched.
void EdytujZapis(TDM &dm, int mode, qint64 id, QWidget *parent = nullptr);
