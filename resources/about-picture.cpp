// Draws the about box's picture, about.jpg: a radiometer hanging in sunlit sea
// water over a spectrum. Not part of the build; run it again only to change
// the picture:
//
//   g++ -std=c++20 -fPIC resources/about-picture.cpp -o /tmp/about-picture \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/about-picture resources/about.jpg
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr int width = 180;
constexpr int height = 240;

void drawWater(QPainter& p)
{
    QLinearGradient water(0, 0, 0, height);
    water.setColorAt(0.0, QColor(0x7a, 0xd6, 0xf5));
    water.setColorAt(0.35, QColor(0x1f, 0x7c, 0xba));
    water.setColorAt(1.0, QColor(0x05, 0x1d, 0x38));
    p.fillRect(0, 0, width, height, water);

    // Sunlight fanning down from the surface.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        const double top = 20 + i * 28;
        QLinearGradient ray(0, 0, 0, height * 0.8);
        ray.setColorAt(0.0, QColor(255, 250, 220, 90));
        ray.setColorAt(1.0, QColor(255, 250, 220, 0));
        p.setBrush(ray);
        const QPointF beam[]
            = {{top, 0}, {top + 12, 0}, {top * 1.3 - 10, height * 0.8}, {top * 1.3 - 40, height * 0.8}};
        p.drawPolygon(beam, 4);
    }

    // The wavy surface.
    QPainterPath surface;
    surface.moveTo(0, 0);
    for (int x = 0; x <= width; x += 4)
        surface.lineTo(x, 9 + 3 * std::sin(x / 11.0));
    surface.lineTo(width, 0);
    surface.closeSubpath();
    p.setBrush(QColor(0xe6, 0xf8, 0xff, 200));
    p.drawPath(surface);
}

void drawSpectrum(QPainter& p)
{
    QPainterPath curve;
    QPainterPath area;
    area.moveTo(0, height);
    for (int x = 0; x <= width; ++x) {
        const double t = double(x) / width;
        const double value = 0.85 * std::exp(-std::pow((t - 0.4) / 0.17, 2))
            + 0.4 * std::exp(-std::pow((t - 0.78) / 0.09, 2));
        const double y = height - 8 - 46 * value;
        if (x == 0)
            curve.moveTo(x, y);
        else
            curve.lineTo(x, y);
        area.lineTo(x, y);
    }
    area.lineTo(width, height);
    area.closeSubpath();
    QLinearGradient rainbow(0, 0, width, 0);
    rainbow.setColorAt(0.0, QColor(0x8a, 0x3c, 0xd0));
    rainbow.setColorAt(0.25, QColor(0x2a, 0x7c, 0xf0));
    rainbow.setColorAt(0.5, QColor(0x2b, 0xc0, 0x5c));
    rainbow.setColorAt(0.72, QColor(0xf5, 0xcc, 0x20));
    rainbow.setColorAt(1.0, QColor(0xee, 0x3b, 0x2a));
    p.setPen(Qt::NoPen);
    p.setOpacity(0.35);
    p.setBrush(rainbow);
    p.drawPath(area);
    p.setOpacity(1.0);
    p.setPen(QPen(QBrush(rainbow), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

QLinearGradient metal(double left, double right)
{
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0.0, QColor(0x4a, 0x5a, 0x6a));
    gradient.setColorAt(0.42, QColor(0xee, 0xf2, 0xf6));
    gradient.setColorAt(1.0, QColor(0x33, 0x40, 0x4d));
    return gradient;
}

void drawInstrument(QPainter& p)
{
    const double cx = 92;
    // The cable from the ship, slack in the water.
    QPainterPath cable;
    cable.moveTo(cx + 10, 0);
    cable.cubicTo(cx + 30, 30, cx + 26, 50, cx + 14, 74);
    p.setPen(QPen(QColor(0xf0, 0x8a, 0x24), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);

    const QColor outline(0x15, 0x1e, 0x27);
    p.setPen(QPen(outline, 1.4));
    // Diffuser and head.
    p.setBrush(metal(cx - 22, cx + 22));
    p.drawRoundedRect(QRectF(cx - 22, 70, 44, 14), 3, 3);
    QRadialGradient glow(cx, 66, 16);
    glow.setColorAt(0.0, Qt::white);
    glow.setColorAt(1.0, QColor(0xdd, 0xe6, 0xec));
    p.setBrush(glow);
    p.drawEllipse(QRectF(cx - 15, 61, 30, 11));
    // Housing with clamp rings.
    p.setBrush(metal(cx - 17, cx + 17));
    p.drawRoundedRect(QRectF(cx - 17, 84, 34, 78), 3, 3);
    p.setBrush(QColor(0x22, 0x2c, 0x36));
    p.drawRect(QRectF(cx - 18, 100, 36, 5));
    p.drawRect(QRectF(cx - 18, 140, 36, 5));
    // End cap and connector.
    p.setBrush(metal(cx - 22, cx + 22));
    p.drawRoundedRect(QRectF(cx - 22, 162, 44, 10), 3, 3);
    p.setBrush(outline);
    p.drawRect(QRectF(cx - 6, 172, 12, 7));

    // Light reaching the diffuser.
    p.setPen(QPen(QColor(0xff, 0xdc, 0x50), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx - 30, 38), QPointF(cx - 14, 56));
    p.drawLine(QPointF(cx, 30), QPointF(cx, 54));
    p.drawLine(QPointF(cx + 30, 38), QPointF(cx + 14, 56));
}

void drawBubbles(QPainter& p)
{
    p.setPen(QPen(QColor(255, 255, 255, 170), 1.2));
    p.setBrush(QColor(255, 255, 255, 40));
    const QRectF bubbles[]
        = {{40, 120, 7, 7}, {34, 100, 5, 5}, {44, 84, 4, 4}, {140, 150, 6, 6}, {148, 128, 4, 4}};
    for (const QRectF& bubble : bubbles)
        p.drawEllipse(bubble);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawWater(p);
    drawSpectrum(p);
    drawBubbles(p);
    drawInstrument(p);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 92) ? 0 : 1;
}
