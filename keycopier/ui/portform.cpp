#include "portform.h"

#include "copiermodal.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>

namespace {

QLabel *label(const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    // The values come from the driver: shown as text, never as markup.
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(geometry);
    return l;
}

} // namespace

TPortForm::TPortForm(CopierMessages *messages, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_core(this, messages)
{
    setWindowTitle(QStringLiteral("Wymierz MicroLan port komunikacyjny"));
    setFixedSize(425, 318);

    PortGroup = new QGroupBox(QStringLiteral("Port komunikacyjny"), this);
    PortGroup->setGeometry(8, 8, 409, 96);
    label(QStringLiteral("Typ portu PC:"), PortGroup, {12, 24, 130, 18});
    PortTypeLabel = label(QString(), PortGroup, {150, 24, 250, 18});
    label(QStringLiteral("Rodzaj czytnika:"), PortGroup, {12, 46, 130, 18});
    AdapterLabel = label(QString(), PortGroup, {150, 46, 250, 18});
    label(QStringLiteral("Numer portu:"), PortGroup, {12, 69, 130, 18});
    PortNumSpin = new QSpinBox(PortGroup);
    PortNumSpin->setGeometry(150, 66, 60, 24);
    PortNumSpin->setRange(PortFormCore::kPortNumMin, PortFormCore::kPortNumMax);
    PortNumSpin->setValue(1);
    // Only the arrows change the number.
    if (auto *edit = PortNumSpin->findChild<QLineEdit *>())
        edit->setReadOnly(true);

    AdvanceGroup = new QGroupBox(QStringLiteral("Informacje o sterowniku"), this);
    AdvanceGroup->setGeometry(8, 110, 409, 120);
    label(QStringLiteral("Wersja"), AdvanceGroup, {12, 24, 130, 18});
    VersionLabel = label(QString(), AdvanceGroup, {150, 24, 250, 18});
    label(QStringLiteral("Date udostępnienia:"), AdvanceGroup, {12, 46, 130, 18});
    DateLabel = label(QString(), AdvanceGroup, {150, 46, 250, 18});
    label(QStringLiteral("Opis"), AdvanceGroup, {12, 68, 130, 18});
    MiscMemo = new QPlainTextEdit(AdvanceGroup);
    MiscMemo->setGeometry(146, 66, 255, 48);
    MiscMemo->setReadOnly(true);
    MiscMemo->setFrameShape(QFrame::NoFrame);
    // A description longer than the memo is wide goes on over the next lines
    // (a scroll bar only when they are more than it shows): none is cut at
    // the right edge.
    MiscMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MiscMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MiscMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MiscMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MiscMemo->setBackgroundRole(QPalette::Window);
    MiscMemo->viewport()->setBackgroundRole(QPalette::Window);
    MiscMemo->setFocusPolicy(Qt::NoFocus);
    MessureLabel = new QLabel(AdvanceGroup);
    MessureLabel->setTextFormat(Qt::PlainText);
    MessureLabel->setGeometry(150, 90, 10, 18);
    MessureLabel->hide();

    DeviceTab = new QTabBar(this);
    DeviceTab->setShape(QTabBar::RoundedSouth);
    DeviceTab->setExpanding(false);
    DeviceTab->setDrawBase(true);
    DeviceTab->setGeometry(8, 234, 409, 30);

    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setGeometry(252, 280, 79, 28);
    OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Anuluj"), this);
    CancelButton->setGeometry(338, 280, 79, 28);

    m_core.FormCreate();
    {
        const QSignalBlocker block(DeviceTab);
        for (const QString &caption : m_core.Tabs)
            DeviceTab->addTab(caption);
        if (m_core.TabIndex >= 0)
            DeviceTab->setCurrentIndex(m_core.TabIndex);
    }

    connect(DeviceTab, &QTabBar::currentChanged, this, [this](int index) { m_core.DeviceTabChange(index); });
    connect(PortNumSpin, &QSpinBox::valueChanged, this, [this](int value) { m_core.setPortNumSpin(value); });
    connect(OkButton, &QPushButton::clicked, this, [this] { m_core.OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_core.CancelButtonClick(); });
}

void TPortForm::tabSelected(int index)
{
    DeviceTab->setCurrentIndex(index);
}

void TPortForm::descriptionChanged()
{
    PortTypeLabel->setText(m_core.PortTypeLabel);
    AdapterLabel->setText(m_core.AdapterLabel);
    VersionLabel->setText(m_core.VersionLabel);
    DateLabel->setText(m_core.DateLabel);
    MessureLabel->setText(m_core.MessureLabel);
    MessureLabel->adjustSize();
    MiscMemo->setPlainText(MessureLabel->text());
}

void TPortForm::portNumberChanged(int number)
{
    PortNumSpin->setValue(number);
}

bool TPortForm::dialogVisible() const
{
    return isVisible();
}

void TPortForm::showModal()
{
    runCopierModal(this);
}

void TPortForm::hideDialog()
{
    setResult(1);
    hide();
}
