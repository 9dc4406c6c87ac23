#include "ustawfiltr.h"

#include "pickers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QDateEdit *datePicker(const char *name, QWidget *parent)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(shortDateFormat());
    return picker;
}

QComboBox *choiceList(const char *name, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->setMaxVisibleItems(8);
    auto *layout = new QVBoxLayout(parent);
    layout->addWidget(list);
    return list;
}

QGroupBox *group(const char *name, const QString &caption, QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

void fill(QComboBox *list, const QString &first, const QStringList &values)
{
    list->clear();
    list->addItem(first);
    list->setCurrentIndex(0);
    list->addItems(values);
}

// The list's value, or nothing when its own first entry (all) is chosen.
filtr::Wartosc chosen(const QComboBox *list)
{
    if (list->currentIndex() <= 0)
        return std::nullopt;
    return list->currentText();
}

} // namespace

TfrmUstawFiltr::TfrmUstawFiltr(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmUstawFiltr"));
    setWindowTitle(QStringLiteral("Filtrowanie danych - ustawienia"));
    setFixedSize(316, 298);
    // The main window's character height.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    GroupBox1 = group("GroupBox1", QStringLiteral("Data tankowania pomiędzy:"), this);
    dtpOD = datePicker("dtpOD", GroupBox1);
    dtpDO = datePicker("dtpDO", GroupBox1);
    auto *dates = new QHBoxLayout(GroupBox1);
    dates->addWidget(dtpOD, 1);
    dates->addWidget(new QLabel(QStringLiteral("-"), GroupBox1));
    dates->addWidget(dtpDO, 1);

    GroupBox2 = group("GroupBox2", QStringLiteral("Pokaż tylko dystrybutor o numerze:"), this);
    cbNrDystr = choiceList("cbNrDystr", GroupBox2);
    GroupBox3 = group("GroupBox3", QStringLiteral("Pokaż tylko tankowania dla pojazdu o numerze rej.:"), this);
    cbNrRej = choiceList("cbNrRej", GroupBox3);
    GroupBox4 = group("GroupBox4", QStringLiteral("Pokaż tylko tankowania dla operatora/kierowcy:"), this);
    cbOperator = choiceList("cbOperator", GroupBox4);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Anuluj"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmUstawFiltr::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    for (QGroupBox *box : {GroupBox1, GroupBox2, GroupBox3, GroupBox4})
        layout->addWidget(box);
    layout->addStretch();
    layout->addLayout(buttons);

    fill(cbNrDystr, filtr::kWszystkie, {});
    fill(cbNrRej, filtr::kWszystkie, {});
    fill(cbOperator, filtr::kWszyscy, {});
}

void TfrmUstawFiltr::wypelnij(const filtr::DaneFiltra &dane)
{
    fill(cbNrDystr, filtr::kWszystkie, dane.dystrybutorzy);
    fill(cbNrRej, filtr::kWszystkie, dane.pojazdy);
    fill(cbOperator, filtr::kWszyscy, dane.operatorzy);
    dtpOD->setDate(dane.od);
    dtpDO->setDate(dane.do_);
}

filtr::WyborFiltra TfrmUstawFiltr::wybor() const
{
    return filtr::WyborFiltra{chosen(cbNrDystr), chosen(cbNrRej), chosen(cbOperator),
                              filtr::poczatekOkresu(dtpOD->date()), filtr::koniecOkresu(dtpDO->date())};
}

void TfrmUstawFiltr::reject()
{
    done(2);
}

void TfrmUstawFiltr::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

int UstawFiltr(TDM &dm, filtr::WyborFiltra &wybor, QWidget *parent)
{
    TfrmUstawFiltr frmUstawFiltr(parent);
    frmUstawFiltr.wypelnij(filtr::czytajDaneFiltra(dm));
    const int result = frmUstawFiltr.exec();
    if (result == 1)
        wybor = frmUstawFiltr.wybor();
    return result;
}
