#include "winieta.h"

#include "pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

TfrmWinieta::TfrmWinieta(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    Pictures::initPictures();
    setObjectName(QStringLiteral("frmWinieta"));
    setFixedSize(317, 89);
    QFont base = font();
    base.setPixelSize(11);
    setFont(base);

    // The picture fills its frame as far as its proportions allow.
    const QSize frame(313, 68);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(QRect(QPoint(2, 2), frame));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QPixmap picture(Pictures::programName);
    if (!picture.isNull())
        Image1->setPixmap(picture.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    Label1 = new QLabel(QStringLiteral("Proszę czekać..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = base;
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->move(112, 74);
    Label1->adjustSize();

    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}
