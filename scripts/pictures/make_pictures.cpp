// Draws the register's pictures: the program's name for the start-up window,
// the maker's logo and the 32 x 32 command icons. Run once; the images are
// committed under register/ui/resources/.
//   g++ -std=c++20 -fPIC make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_pictures
//   QT_QPA_PLATFORM=offscreen ./make_pictures register/ui/resources
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace {

const QColor kNavy(0x1c, 0x3f, 0x7a);
const QColor kBlue(0x2f, 0x6f, 0xd0);
const QColor kAmber(0xf2, 0x9b, 0x1d);
const QColor kPaper(0xfd, 0xfd, 0xf6);
const QColor kInk(0x30, 0x30, 0x30);

QFont font(int px, bool bold, bool italic = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

void drop(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.cubicTo(r.right(), r.top() + r.height() * 0.55, r.right(), r.bottom(), r.center().x(), r.bottom());
    path.cubicTo(r.left(), r.bottom(), r.left(), r.top() + r.height() * 0.55, r.center().x(), r.top());
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kAmber.lighter(130));
    g.setColorAt(1, kAmber.darker(120));
    p.setPen(QPen(kAmber.darker(160), 1));
    p.setBrush(g);
    p.drawPath(path);
}

// A sheet of the fuellings list: a page with ruled rows.
void sheet(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setPen(QPen(QColor(0x9a, 0xa8, 0xbd), 1));
    for (qreal y = r.top() + 5; y < r.bottom() - 2; y += 4)
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
}

void arrow(QPainter &p, QPointF from, QPointF to, const QColor &c)
{
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QLineF l(to, from);
    QLineF a = l, b = l;
    a.setLength(6);
    b.setLength(6);
    a.setAngle(l.angle() + 35);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void badge(QPainter &p, QPointF c, const QColor &colour, const std::function<void(QPainter &)> &mark)
{
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(colour);
    p.drawEllipse(c, 7.5, 7.5);
    p.save();
    p.translate(c);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    mark(p);
    p.restore();
}

QImage icon(const std::function<void(QPainter &)> &draw)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

QImage programName()
{
    QImage img(313, 68, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, 68);
    g.setColorAt(0, kNavy.lighter(135));
    g.setColorAt(1, kNavy.darker(130));
    p.fillRect(img.rect(), g);
    drop(p, QRectF(14, 8, 34, 50));
    p.setPen(Qt::white);
    p.setFont(font(40, true, true));
    p.drawText(QRect(60, 2, 250, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kolmira"));
    p.setPen(QColor(0xdd, 0xe6, 0xf5));
    p.setFont(font(12, false));
    p.drawText(QRect(62, 46, 250, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("rejestr tankowań"));
    return img;
}

QImage makerLogo()
{
    QImage img(89, 23, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 19, 89, 3), QColor(0xc8, 0x1e, 0x1e));
    p.setPen(kNavy);
    p.setFont(font(15, true));
    p.drawText(QRect(0, 0, 89, 19), Qt::AlignCenter, QStringLiteral("KALVORT"));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    out.mkpath(QStringLiteral("icons"));
    programName().save(out.filePath(QStringLiteral("kolmira.jpg")), "JPG", 92);
    makerLogo().save(out.filePath(QStringLiteral("kalvort.png")));

    const auto save = [&](const char *name, const std::function<void(QPainter &)> &draw) {
        icon(draw).save(out.filePath(QStringLiteral("icons/%1.png").arg(QLatin1String(name))));
    };
    save("zamknij", [](QPainter &p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(QColor(0x8a, 0x5a, 0x2b));
        p.drawRect(QRectF(5.5, 3.5, 15, 25));
        p.setBrush(QColor(0x3a, 0x26, 0x12));
        p.drawPolygon(QPolygonF({{5.5, 3.5}, {13.5, 6.5}, {13.5, 30.5}, {5.5, 28.5}}));
        arrow(p, {16, 16}, {29, 16}, QColor(0xc8, 0x1e, 0x1e));
    });
    save("klucz", [](QPainter &p) {
        sheet(p, QRectF(12.5, 12.5, 18, 18));
        QRadialGradient g(QPointF(8, 8), 9, QPointF(5, 5));
        g.setColorAt(0, QColor(0xf4, 0xf4, 0xf4));
        g.setColorAt(1, QColor(0x80, 0x86, 0x90));
        p.setPen(QPen(QColor(0x50, 0x55, 0x5c), 1));
        p.setBrush(g);
        p.drawEllipse(QPointF(9, 9), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(9, 9), 5, 5);
        arrow(p, {15, 15}, {23, 23}, kBlue);
    });
    save("plik", [](QPainter &p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({{3.5, 1.5}, {13.5, 1.5}, {18.5, 6.5}, {18.5, 21.5}, {3.5, 21.5}}));
        p.drawPolyline(QPolygonF({{13.5, 1.5}, {13.5, 6.5}, {18.5, 6.5}}));
        sheet(p, QRectF(12.5, 12.5, 18, 18));
        arrow(p, {10, 12}, {22, 24}, kBlue);
    });
    save("korekta", [](QPainter &p) {
        sheet(p, QRectF(1.5, 4.5, 22, 22));
        p.fillRect(QRectF(2, 13, 21, 5), QColor(0x80, 0x80, 0x80));
        badge(p, {23, 22}, QColor(0x60, 0x60, 0x60), [](QPainter &q) {
            q.setPen(QPen(Qt::white, 2));
            q.drawEllipse(QPointF(0, 0), 2.5, 4);
        });
    });
    save("dodaj", [](QPainter &p) {
        sheet(p, QRectF(1.5, 4.5, 22, 22));
        badge(p, {23, 22}, QColor(0x2e, 0x9a, 0x3a), [](QPainter &q) {
            q.drawLine(QPointF(-4, 0), QPointF(4, 0));
            q.drawLine(QPointF(0, -4), QPointF(0, 4));
        });
    });
    save("popraw", [](QPainter &p) {
        sheet(p, QRectF(1.5, 4.5, 22, 22));
        p.save();
        p.translate(20, 16);
        p.rotate(45);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kAmber);
        p.drawRect(QRectF(-3, -11, 6, 18));
        p.setBrush(QColor(0xf0, 0xd0, 0xa0));
        p.drawPolygon(QPolygonF({{-3, 7}, {3, 7}, {0, 13}}));
        p.setBrush(QColor(0xe0, 0x80, 0x90));
        p.drawRect(QRectF(-3, -14, 6, 3));
        p.restore();
    });
    save("usun", [](QPainter &p) {
        sheet(p, QRectF(1.5, 4.5, 22, 22));
        badge(p, {23, 22}, QColor(0xc8, 0x1e, 0x1e), [](QPainter &q) {
            q.drawLine(QPointF(-3, -3), QPointF(3, 3));
            q.drawLine(QPointF(-3, 3), QPointF(3, -3));
        });
    });
    save("raport", [](QPainter &p) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 1.5, 21, 29));
        p.setPen(QPen(QColor(0x9a, 0xa8, 0xbd), 1));
        for (int y = 6; y <= 12; y += 3)
            p.drawLine(9, y, 23, y);
        const int bars[] = {6, 11, 8, 14};
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(9 + i * 4, 27 - bars[i], 3, bars[i]), i == 3 ? kAmber : kBlue);
    });
    save("filtruj", [](QPainter &p) {
        QLinearGradient g(4, 0, 28, 0);
        g.setColorAt(0, kBlue.lighter(140));
        g.setColorAt(1, kBlue);
        p.setPen(QPen(kNavy, 1));
        p.setBrush(g);
        p.drawPolygon(QPolygonF({{3.5, 4.5}, {28.5, 4.5}, {18.5, 16.5}, {18.5, 27.5}, {13.5, 24.5}, {13.5, 16.5}}));
    });
    return 0;
}
