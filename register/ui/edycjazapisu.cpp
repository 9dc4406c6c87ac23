#include "edycjazapisu.h"

#include "dbedit.h"
#include "fbdataset.h"
#include "pickers.h"
#include "pralvex.h"
#include "tdm.h"

#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QValidator>
#include <QVBoxLayout>

namespace {

const QString kStLiczydla = QStringLiteral("STLICZYDLA");
const QString kPrzebieg = QStringLiteral("PRZEBIEG");

// The characters the reading's edit takes (a decimal number's) and the
// mileage's edit (a whole number's). In the reading's edit "," and "."
// are both the decimal separator, whatever the locale's, as the reading is
// read with either.
bool acceptsCharacter(const QString &field, QChar c)
{
    if (c.isDigit() && c.unicode() < 128)
        return true;
    if (c == QLatin1Char('+') || c == QLatin1Char('-'))
        return true;
    return field == kStLiczydla
        && (c == QLatin1Char(',') || c == QLatin1Char('.') || QString(c) == QLocale().decimalPoint());
}

} // namespace

// What one of the dialog's edits lets the user put in, however it arrives: a
// key, a paste (keys, the context menu, the middle button), a drop or an
// input method. Only the characters its field takes, and never a text longer
// than its entry limit, or than the value the dialog itself showed in it: a
// longer stored value can be edited and saved unchanged, never lengthened.
// A text set by the program is not checked here (zapiszPole checks what
// reaches the row).
class EntryRule : public QValidator
{
public:
    EntryRule(const QString &field, int limit, QObject *parent)
        : QValidator(parent), m_field(field), m_limit(limit), m_room(limit)
    {
    }

    State validate(QString &input, int &) const override
    {
        if (input.size() > m_room)
            return Invalid;
        if (m_field == kStLiczydla || m_field == kPrzebieg) {
            for (QChar c : input)
                if (!acceptsCharacter(m_field, c))
                    return Invalid;
        }
        return Acceptable;
    }

    // The dialog shows text in the edit.
    void shown(const QString &text) { m_room = std::max(m_limit, int(text.size())); }

private:
    QString m_field;
    int m_limit;
    int m_room;
};

namespace {

QFrame *band(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return frame;
}

// A control with its label above it, at (row, column) of a band's grid.
void place(QGridLayout *grid, int row, int column, const QString &caption, QWidget *control)
{
    auto *label = new QLabel(caption, control->parentWidget());
    label->setBuddy(control);
    grid->addWidget(label, row * 2, column);
    grid->addWidget(control, row * 2 + 1, column);
}

} // namespace

TfrmEdycjaZapisu::TfrmEdycjaZapisu(fb::Dataset &dataset, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
    , m_dataset(dataset)
{
    setObjectName(QStringLiteral("frmEdycjaZapisu"));
    setFixedSize(460, 352);
    // The main window's character height.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *bands = new QVBoxLayout(Panel1);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(4);

    QFrame *band1 = band(Panel1);
    auto *grid1 = new QGridLayout(band1);
    dbcbOznDystr = new TDBComboBox(band1);
    dbcbNrUrz = new TDBComboBox(band1);
    place(grid1, 0, 0, QStringLiteral("Ozn. dystr."), dbcbOznDystr);
    place(grid1, 0, 1, QStringLiteral("Nr dystr."), dbcbNrUrz);

    QFrame *band2 = band(Panel1);
    auto *grid2 = new QGridLayout(band2);
    dtpData = new QDateEdit(band2);
    dtpData->setCalendarPopup(true);
    dtpData->setDisplayFormat(shortDateFormat());
    dtpGodz = new QTimeEdit(band2);
    dtpGodz->setDisplayFormat(QStringLiteral("HH:mm"));
    auto *moment = new QWidget(band2);
    auto *momentRow = new QHBoxLayout(moment);
    momentRow->setContentsMargins(0, 0, 0, 0);
    dtpData->setParent(moment);
    dtpGodz->setParent(moment);
    momentRow->addWidget(dtpData, 3);
    momentRow->addWidget(dtpGodz, 2);
    auto *momentLabel = new QLabel(QStringLiteral("Data i godzina tankowania"), band2);
    momentLabel->setBuddy(dtpData);
    grid2->addWidget(momentLabel, 0, 0);
    grid2->addWidget(moment, 1, 0);
    DBEdit2 = new TDBEdit(band2);
    place(grid2, 1, 0, QStringLiteral("Wskazanie liczydła"), DBEdit2);
    grid2->setColumnStretch(1, 1);

    QFrame *band3 = band(Panel1);
    auto *grid3 = new QGridLayout(band3);
    DBEdit3 = new TDBEdit(band3);
    dbcbOperator = new TDBComboBox(band3);
    dbcbNrRej = new TDBComboBox(band3);
    DBEdit4 = new TDBEdit(band3);
    place(grid3, 0, 0, QStringLiteral("Nr. uzytkownika"), DBEdit3);
    place(grid3, 0, 1, QStringLiteral("Kierowca / Operator"), dbcbOperator);
    place(grid3, 1, 0, QStringLiteral("Nr. rejestracyjny"), dbcbNrRej);
    place(grid3, 1, 1, QStringLiteral("Przebieg"), DBEdit4);

    // Each band's controls stand close under its top edge.
    for (QGridLayout *grid : {grid1, grid2, grid3})
        grid->setRowStretch(grid->rowCount(), 1);
    for (QFrame *b : {band1, band2, band3})
        bands->addWidget(b);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Anuluj"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // A click leaves the focus where it is: "Anuluj" never runs the checks
    // of the control being left, and "OK" runs them all itself.
    BitBtn1->setFocusPolicy(Qt::TabFocus);
    BitBtn2->setFocusPolicy(Qt::TabFocus);
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        if (zapiszPola())
            done(1);
    });
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmEdycjaZapisu::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);

    const struct
    {
        QWidget *control;
        const char *name;
        const char *field;
        const char *label;
    } controls[] = {
        {dbcbOznDystr, "dbcbOznDystr", "OZNURZ", "Ozn. dystr."},
        {dbcbNrUrz, "dbcbNrUrz", "NRURZ", "Nr dystr."},
        {DBEdit2, "DBEdit2", "STLICZYDLA", "Wskazanie liczydła"},
        {DBEdit3, "DBEdit3", "NRUZYTK", "Nr. uzytkownika"},
        {dbcbOperator, "dbcbOperator", "OPERATOR", "Kierowca / Operator"},
        {dbcbNrRej, "dbcbNrRej", "NRREJ", "Nr. rejestracyjny"},
        {DBEdit4, "DBEdit4", "PRZEBIEG", "Przebieg"},
    };
    for (const auto &c : controls) {
        c.control->setObjectName(QLatin1String(c.name));
        c.control->setProperty("DataField", QLatin1String(c.field));
        m_bindings.append(Binding{c.control, QLatin1String(c.field), QString::fromUtf8(c.label), QString()});
    }
    dtpData->setObjectName(QStringLiteral("dtpData"));
    dtpGodz->setObjectName(QStringLiteral("dtpGodz"));
    // How many characters the user may put into each edit, and which. A
    // stored value that is longer is still shown whole (and saved unchanged).
    // Anything refused beeps.
    for (const auto &[edit, limit] : {std::pair<TDBEdit *, int>{DBEdit2, 7}, {DBEdit3, 2}, {DBEdit4, 6}}) {
        auto *rule = new EntryRule(edit->dataField(), limit, edit);
        edit->setValidator(rule);
        m_rules.insert(edit, rule);
        connect(edit, &QLineEdit::inputRejected, this, [] { QApplication::beep(); });
    }

    setTabOrder(dbcbOznDystr, dbcbNrUrz);
    setTabOrder(dbcbNrUrz, dtpData);
    setTabOrder(dtpData, dtpGodz);
    setTabOrder(dtpGodz, DBEdit2);
    setTabOrder(DBEdit2, DBEdit3);
    setTabOrder(DBEdit3, dbcbOperator);
    setTabOrder(dbcbOperator, dbcbNrRej);
    setTabOrder(dbcbNrRej, DBEdit4);
    setTabOrder(DBEdit4, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(qApp, &QApplication::focusChanged, this, &TfrmEdycjaZapisu::focusChanged);
}

TfrmEdycjaZapisu::~TfrmEdycjaZapisu()
{
    // A dialog destroyed while shown hides in QDialog's destructor, which
    // moves the focus: by then this part of it is gone.
    disconnect(qApp, &QApplication::focusChanged, this, &TfrmEdycjaZapisu::focusChanged);
}

void TfrmEdycjaZapisu::wypelnijListy(const recordediting::ListyZapisu &listy)
{
    const std::pair<TDBComboBox *, const QStringList *> lists[] = {
        {dbcbOznDystr, &listy.oznUrz},
        {dbcbNrUrz, &listy.nrUrz},
        {dbcbNrRej, &listy.nrRej},
        {dbcbOperator, &listy.operatorzy},
    };
    for (const auto &[combo, values] : lists) {
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(*values);
        setControlText(combo, text);
    }
}

QString TfrmEdycjaZapisu::fieldText(const QString &field) const
{
    if (m_dataset.isNull(field))
        return QString();
    if (field == kStLiczydla)
        return m_dataset.asDecimal(field).toString(QLocale());
    if (field == kPrzebieg)
        return QString::number(m_dataset.asInteger(field));
    return m_dataset.asString(field);
}

void TfrmEdycjaZapisu::wczytaj()
{
    for (Binding &b : m_bindings) {
        b.shown = fieldText(b.field);
        setControlText(b.control, b.shown);
    }
}

QString TfrmEdycjaZapisu::controlText(const QWidget *control)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    return static_cast<const QLineEdit *>(control)->text();
}

void TfrmEdycjaZapisu::setControlText(QWidget *control, const QString &text)
{
    if (auto *combo = qobject_cast<QComboBox *>(control)) {
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        combo->setEditText(text);
        return;
    }
    if (EntryRule *rule = m_rules.value(control))
        rule->shown(text);
    static_cast<QLineEdit *>(control)->setText(text);
}

TfrmEdycjaZapisu::Binding *TfrmEdycjaZapisu::bindingOf(QWidget *widget)
{
    for (Binding &b : m_bindings)
        if (widget && (b.control == widget || b.control->isAncestorOf(widget)))
            return &b;
    return nullptr;
}

bool TfrmEdycjaZapisu::zapiszPole(Binding &b)
{
    const QString text = controlText(b.control);
    if (text == b.shown)
        return true;
    QString refusal;
    if (const std::optional<QString> r = recordediting::odmowaTekstu(b.label, text)) {
        refusal = *r;
    } else if (const std::optional<QString> n = recordediting::odmowaLiczby(b.label, b.field, text)) {
        refusal = *n;
    } else {
        try {
            // A control left empty holds no value: a required column then
            // makes the server refuse the row.
            m_dataset.setValue(b.field, text.isEmpty() ? QVariant() : QVariant(text));
        } catch (const std::exception &e) {
            refusal = QString::fromUtf8(e.what());
        }
    }
    if (!refusal.isEmpty()) {
        m_writing = true;
        PokazBlad(refusal, 0, this);
        b.control->setFocus(Qt::OtherFocusReason);
        m_writing = false;
        return false;
    }
    // The control shows what the row now holds (a text cut to the column's
    // width, a reading with its two decimals).
    b.shown = fieldText(b.field);
    if (controlText(b.control) != b.shown)
        setControlText(b.control, b.shown);
    return true;
}

bool TfrmEdycjaZapisu::zapiszPola()
{
    for (Binding &b : m_bindings)
        if (!zapiszPole(b))
            return false;
    return true;
}

void TfrmEdycjaZapisu::focusChanged(QWidget *old, QWidget *now)
{
    // Only a move within this dialog leaves a control; a box or another
    // window taking the focus does not.
    if (m_writing || !now || now->window() != this)
        return;
    Binding *left = bindingOf(old);
    if (!left || left == bindingOf(now))
        return;
    zapiszPole(*left);
}

void TfrmEdycjaZapisu::reject()
{
    done(2);
}

void TfrmEdycjaZapisu::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void EdytujZapis(TDM &dm, int mode, qint64 id, QWidget *parent)
{
    TfrmEdycjaZapisu frmEdycjaZapisu(dm.dstTankowania, parent);
    frmEdycjaZapisu.wypelnijListy(recordediting::czytajListy(dm));
    frmEdycjaZapisu.setWindowTitle(mode == recordediting::Dodaj ? QStringLiteral("Dodaj nowy zapis")
                                                               : QStringLiteral("Edycja zapisu"));
    const QDateTime moment = recordediting::rozpocznij(dm, mode, QDateTime::currentDateTime());
    frmEdycjaZapisu.dtpData->setDate(moment.date());
    frmEdycjaZapisu.dtpGodz->setTime(moment.time());
    frmEdycjaZapisu.wczytaj();
    if (frmEdycjaZapisu.exec() == 1)
        recordediting::zapisz(dm, mode, id, frmEdycjaZapisu.dtpData->date(), frmEdycjaZapisu.dtpGodz->time(),
                              [&](const QString &text) { PokazBlad(text, 0, parent); });
    else
        recordediting::anuluj(dm);
}
