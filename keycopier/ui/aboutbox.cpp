#include "aboutbox.h"

#include "copiericon.h"
#include "driverinfo.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("O programie"));
    setFixedSize(361, 417);

    Panel = new QFrame(this);
    Panel->setFrameShape(QFrame::StyledPanel);
    Panel->setFrameShadow(QFrame::Sunken);
    Panel->setGeometry(8, 8, 345, 360);

    ProgramIcon = new QLabel(Panel);
    ProgramIcon->setGeometry(12, 12, 48, 48);
    ProgramIcon->setPixmap(copierKeyPicture(48));

    ProductName = new QLabel(QStringLiteral("Replivo"), Panel);
    QFont bold = ProductName->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    ProductName->setFont(bold);
    ProductName->setGeometry(76, 14, 255, 24);

    Version = new QLabel(QStringLiteral("Version 3.10Beta9"), Panel);
    Version->setGeometry(76, 40, 255, 20);

    TMEXLabel = new QLabel(QStringLiteral("Tocklet TMEX Driver Version: "), Panel);
    TMEXLabel->setGeometry(12, 76, 321, 20);

    VersionList = new QListWidget(Panel);
    QFont italic = VersionList->font();
    italic.setItalic(true);
    VersionList->setFont(italic);
    VersionList->setGeometry(12, 100, 321, 248);
    VersionList->setSelectionMode(QAbstractItemView::NoSelection);
    // A line longer than the list is wide goes on over the next lines: none
    // is cut at the edge or hidden behind a scroll bar.
    VersionList->setWordWrap(true);
    VersionList->setTextElideMode(Qt::ElideNone);
    VersionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VersionList->setResizeMode(QListView::Adjust);
    VersionList->setSpacing(1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(141, 380, 79, 28);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    FormCreate();
}

void TAboutBox::FormCreate()
{
    setWindowTitle(QStringLiteral(" Informacje o ") + m_programName);
    VersionList->clear();
    VersionList->addItems(driverVersionLines());
}

void TAboutBox::OKButtonClick()
{
    hide();
}
