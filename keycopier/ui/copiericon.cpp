#include "copiericon.h"

#include <QPainter>
#include <QRadialGradient>

QPixmap copierKeyPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(1, 1, size - 2, size - 2);
    // The ring.
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(45, 95, 160));
    p.drawEllipse(outer);
    // The steel can.
    const QRectF can = outer.adjusted(size * 0.12, size * 0.12, -size * 0.12, -size * 0.12);
    QRadialGradient steel(can.center() - QPointF(can.width() * 0.2, can.height() * 0.2), can.width() * 0.7);
    steel.setColorAt(0, QColor(250, 250, 252));
    steel.setColorAt(0.6, QColor(180, 184, 190));
    steel.setColorAt(1, QColor(120, 124, 132));
    p.setBrush(steel);
    p.setPen(QPen(QColor(90, 92, 100), 1));
    p.drawEllipse(can);
    // The can's rim.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(140, 144, 150), size / 24.0));
    p.drawEllipse(can.adjusted(size * 0.08, size * 0.08, -size * 0.08, -size * 0.08));
    return picture;
}
