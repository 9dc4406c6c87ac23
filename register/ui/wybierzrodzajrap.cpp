#include "wybierzrodzajrap.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmWybierzRodzajRap::TfrmWybierzRodzajRap(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmWybierzRodzajRap"));
    setWindowTitle(QStringLiteral("Wybierz Rodzaj Raportu"));
    setFixedSize(239, 167);
    // The main window's character height, as the other dialogs: both
    // choices show whole in the group at this size.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    RadioGroup = new QGroupBox(this);
    RadioGroup->setObjectName(QStringLiteral("RadioGroup"));
    RadioGroup->setGeometry(6, 8, 227, 121);
    auto *layout = new QVBoxLayout(RadioGroup);
    layout->setContentsMargins(6, 6, 4, 6);
    items[0] = new QRadioButton(QStringLiteral("Generuj wydruk raportu"), RadioGroup);
    items[1] = new QRadioButton(QStringLiteral("Generuj raport w formacie HTML"), RadioGroup);
    for (QRadioButton *item : items)
        layout->addWidget(item);
    items[0]->setChecked(true);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(80, 136, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TfrmWybierzRodzajRap::itemIndex() const
{
    return items[1]->isChecked() ? 1 : 0;
}

int WybierzRodzajRaportu(quint8 &kind, QWidget *parent)
{
    TfrmWybierzRodzajRap dialog(parent);
    const int result = dialog.exec();
    kind = quint8(dialog.itemIndex());
    return result;
}
