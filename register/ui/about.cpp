#include "about.h"

#include "pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    Pictures::initPictures();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("O programie"));
    setFixedSize(277, 165);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(180, 8, 89, 23);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(Pictures::makerLogo));

    Label1 = new QLabel(QStringLiteral("Kolmira"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont name;
    name.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    name.setPixelSize(24);
    name.setUnderline(true);
    Label1->setFont(name);
    Label1->setGeometry(16, 52, 245, 36);
    Label1->setAlignment(Qt::AlignCenter);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(101, 124, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

int PokazOProgramie()
{
    TfrmAbout frmAbout;
    return frmAbout.exec();
}
