// Draws the graph window's tool bar pictures, resources/graph-tools/*.png, at
// 16 pixels and at twice that for high-density screens (the "@2x" files). Not
// part of the build; run it again only to change the pictures:
//
//   g++ -std=c++20 -fPIC resources/graph-tool-pictures.cpp -o /tmp/graph-tool-pictures \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/graph-tool-pictures resources/graph-tools
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QColor ink(0x20, 0x28, 0x38);
const QColor paper(0xfb, 0xfb, 0xf6);
const QColor blue(0x1f, 0x6f, 0xc0);
const QColor green(0x1c, 0x8c, 0x32);
const QColor red(0xc8, 0x24, 0x1c);
const QColor amber(0xe0, 0x9a, 0x10);
const QColor grey(0x8a, 0x90, 0x98);

QPen pen(const QColor& colour, double width = 1.2)
{
    QPen p(colour, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Every picture is drawn on a 16 by 16 grid.
void page(QPainter& p, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(pen(ink, 1));
    p.setBrush(paper);
    p.drawPath(path);
}

void plus(QPainter& p, QPointF c, double half, const QColor& colour)
{
    p.setPen(pen(colour, 2));
    p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
}

void spectrum(QPainter& p, QRectF r, const QColor& colour)
{
    QPainterPath path;
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        const double y = std::exp(-std::pow((t - 0.45) / 0.22, 2));
        const QPointF point(r.left() + t * r.width(), r.bottom() - y * r.height());
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(pen(colour, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void chart(QPainter& p, QRectF r)
{
    p.setPen(pen(ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    spectrum(p, r.adjusted(1.5, 2, -1.5, -1.5), blue);
}

void floppy(QPainter& p, QRectF r, const QColor& body)
{
    p.setPen(pen(ink, 1));
    p.setBrush(body);
    p.drawRoundedRect(r, 1, 1);
    p.setBrush(paper);
    p.drawRect(QRectF(r.left() + 3, r.top(), r.width() - 6, r.height() * 0.38));
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawRect(QRectF(r.left() + 2.5, r.bottom() - r.height() * 0.4, r.width() - 5, r.height() * 0.4));
}

void plug(QPainter& p, QPointF tip, bool right, const QColor& colour)
{
    const double d = right ? 1 : -1;
    p.setPen(pen(ink, 1));
    p.setBrush(colour);
    p.drawRect(QRectF(QPointF(tip.x() - d * 5, tip.y() - 3), QPointF(tip.x() - d * 1.5, tip.y() + 3)));
    p.setPen(pen(ink, 1.2));
    p.drawLine(QPointF(tip.x() - d * 1.5, tip.y() - 1.5), QPointF(tip.x(), tip.y() - 1.5));
    p.drawLine(QPointF(tip.x() - d * 1.5, tip.y() + 1.5), QPointF(tip.x(), tip.y() + 1.5));
    p.setPen(pen(ink, 1.5));
    p.drawLine(QPointF(tip.x() - d * 5, tip.y()), QPointF(tip.x() - d * 7.5, tip.y()));
}

void play(QPainter& p, QPointF at, double size, const QColor& colour)
{
    QPolygonF triangle;
    triangle << at << QPointF(at.x() + size * 0.9, at.y() + size / 2) << QPointF(at.x(), at.y() + size);
    p.setPen(pen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawPolygon(triangle);
}

void copies(QPainter& p)
{
    page(p, QRectF(1.5, 1.5, 8, 10));
    page(p, QRectF(6.5, 4.5, 8, 10));
}

void magnifier(QPainter& p, const std::function<void(QPainter&)>& sign)
{
    p.setPen(pen(ink, 2.2));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(pen(ink, 1.2));
    p.setBrush(QColor(0xe4, 0xf1, 0xfb));
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    sign(p);
}

void arrowHead(QPainter& p, QPointF tip, double angleDegrees, const QColor& colour)
{
    const double a = angleDegrees * M_PI / 180;
    const QPointF back(std::cos(a), std::sin(a));
    const QPointF side(-back.y(), back.x());
    QPolygonF head;
    head << tip << tip - back * 3 + side * 2 << tip - back * 3 - side * 2;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(head);
}

const std::map<QString, std::function<void(QPainter&)>> pictures = {
    {"add-data",
        [](QPainter& p) {
            page(p, QRectF(2.5, 1.5, 10, 13));
            spectrum(p, QRectF(4, 5, 7, 5), blue);
            plus(p, QPointF(12, 12), 3, green);
        }},
    {"save-data", [](QPainter& p) { floppy(p, QRectF(1.5, 1.5, 13, 13), blue); }},
    {"save-graph",
        [](QPainter& p) {
            chart(p, QRectF(1.5, 1.5, 11, 9));
            floppy(p, QRectF(8.5, 8.5, 7, 7), blue);
        }},
    {"print",
        [](QPainter& p) {
            page(p, QRectF(4.5, 1.5, 7, 6));
            p.setPen(pen(ink, 1));
            p.setBrush(QColor(0xb8, 0xbe, 0xc6));
            p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
            p.setBrush(paper);
            p.drawRect(QRectF(4.5, 10.5, 7, 4));
            p.setPen(pen(green, 1.5));
            p.drawPoint(QPointF(12.5, 8.5));
        }},
    {"connect",
        [](QPainter& p) {
            plug(p, QPointF(8, 8), true, green);
            plug(p, QPointF(8, 8), false, green);
        }},
    {"reconnect",
        [](QPainter& p) {
            p.setPen(pen(green, 1.8));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
            arrowHead(p, QPointF(11.2, 1.8), -20, green);
        }},
    {"disconnect",
        [](QPainter& p) {
            plug(p, QPointF(6, 8), true, grey);
            plug(p, QPointF(10, 8), false, grey);
            p.setPen(pen(red, 1.6));
            p.drawLine(QPointF(6.5, 2), QPointF(9.5, 14));
        }},
    {"acquire-once", [](QPainter& p) { play(p, QPointF(4, 2.5), 11, green); }},
    {"acquire-continuous",
        [](QPainter& p) {
            play(p, QPointF(1, 3), 10, green);
            play(p, QPointF(7, 3), 10, green);
        }},
    {"stop",
        [](QPainter& p) {
            p.setPen(pen(red.darker(140), 1));
            p.setBrush(red);
            p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        }},
    {"explorer",
        [](QPainter& p) {
            p.setPen(pen(ink, 1));
            p.setBrush(amber.darker(115));
            p.drawRect(QRectF(1.5, 3.5, 6, 3));
            p.setBrush(amber);
            p.drawRect(QRectF(1.5, 5.5, 13, 9));
        }},
    {"copy-bitmap",
        [](QPainter& p) {
            copies(p);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const QColor colours[] = {blue, green, red};
                    p.fillRect(QRectF(8 + 2 * i, 7 + 2 * j, 2, 2), colours[(i + j) % 3]);
                }
        }},
    {"copy-metafile",
        [](QPainter& p) {
            copies(p);
            spectrum(p, QRectF(8, 7, 6, 6), blue);
        }},
    {"crop",
        [](QPainter& p) {
            p.setPen(pen(ink, 1.8));
            p.drawLine(QPointF(4, 1), QPointF(4, 12));
            p.drawLine(QPointF(4, 12), QPointF(15, 12));
            p.drawLine(QPointF(1, 4), QPointF(12, 4));
            p.drawLine(QPointF(12, 4), QPointF(12, 15));
        }},
    {"delete",
        [](QPainter& p) {
            p.setPen(pen(red, 2.4));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        }},
    {"clear",
        [](QPainter& p) {
            page(p, QRectF(2.5, 1.5, 10, 13));
            p.setPen(pen(red, 1.8));
            p.drawLine(QPointF(4.5, 12.5), QPointF(14.5, 2.5));
            p.drawEllipse(QPointF(9.5, 7.5), 5, 5);
        }},
    {"setup-graph",
        [](QPainter& p) {
            chart(p, QRectF(1.5, 1.5, 11, 9));
            p.setPen(pen(ink, 1));
            p.setBrush(grey);
            QPainterPath gear;
            const QPointF c(11.5, 11.5);
            for (int i = 0; i < 16; ++i) {
                const double a = i * M_PI / 8;
                const double r = (i % 2 == 0) ? 4.2 : 3.0;
                const QPointF point = c + QPointF(std::cos(a), std::sin(a)) * r;
                if (i == 0)
                    gear.moveTo(point);
                else
                    gear.lineTo(point);
            }
            gear.closeSubpath();
            gear.addEllipse(c, 1.3, 1.3);
            p.drawPath(gear);
        }},
    {"zoom-in", [](QPainter& p) { magnifier(p, [](QPainter& q) { plus(q, QPointF(6.5, 6.5), 2.5, ink); }); }},
    {"zoom-out",
        [](QPainter& p) {
            magnifier(p, [](QPainter& q) {
                q.setPen(pen(ink, 2));
                q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
            });
        }},
    {"zoom-previous",
        [](QPainter& p) {
            magnifier(p, [](QPainter& q) {
                q.setPen(pen(blue, 1.4));
                q.setBrush(Qt::NoBrush);
                q.drawArc(QRectF(4, 4, 5, 5), 90 * 16, -240 * 16);
                arrowHead(q, QPointF(4.4, 5.2), 200, blue);
            });
        }},
    {"autoscale",
        [](QPainter& p) {
            p.setPen(pen(ink, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setPen(pen(blue, 1.4));
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawLine(QPointF(11, 5), QPointF(5, 11));
            arrowHead(p, QPointF(3.5, 3.5), 225, blue);
            arrowHead(p, QPointF(12.5, 12.5), 45, blue);
            arrowHead(p, QPointF(12.5, 3.5), -45, blue);
            arrowHead(p, QPointF(3.5, 12.5), 135, blue);
        }},
    {"show-terminal",
        [](QPainter& p) {
            p.setPen(pen(ink, 1));
            p.setBrush(QColor(0x18, 0x20, 0x2c));
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1, 1);
            p.setPen(pen(QColor(0x7c, 0xe0, 0x7c), 1.3));
            p.drawLine(QPointF(4, 6), QPointF(6.5, 8));
            p.drawLine(QPointF(6.5, 8), QPointF(4, 10));
            p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
        }},
    {"show-data",
        [](QPainter& p) {
            p.setPen(pen(ink, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.fillRect(QRectF(2, 3, 12, 2.5), QColor(0xc8, 0xdc, 0xf0));
            p.setPen(pen(grey, 1));
            for (double y : {5.5, 8.5, 11.0})
                p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            for (double x : {6.0, 10.5})
                p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
        }},
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("graph-tools");
    QDir().mkpath(folder);
    for (const auto& [name, draw] : pictures)
        for (int scale : {1, 2}) {
            QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            draw(painter);
            painter.end();
            const QString file = folder + QLatin1Char('/') + name + (scale == 2 ? "@2x.png" : ".png");
            if (!image.save(file))
                return 1;
        }
    return 0;
}
