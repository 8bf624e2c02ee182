/*
 * Draws the program's own icon pictures with QPainter on a 64-unit grid scaled to any pixel size,
 * and finds picture files whose separators or letter case differ from the disk. TIconImageLists
 * keeps three parallel vectors, large images, small images and QIcons made of both, all indexed
 * alike. buildPictures loads the file or, when it cannot be read, a drawing chosen by the file's
 * name relative to the program folder, and stores plain, framed and framed-with-flash versions at
 * three consecutive indexes, replacing or appending.
 */
#include "frame/ui/IconPictures.h"

#include "base/Global.h"
#include "platform/RegDef.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QScreen>

#include <cmath>

namespace lumora {

namespace {

// A transparent picture with a painter on a 64-unit grid.
struct Canvas {
    // The painter begins on the image here, so finish() must be called before the image is used.
    explicit Canvas(int size) : image(size, size, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 64-unit grid to pixels: at size 32 each unit is half a pixel, at 64 one pixel.
        painter.scale(size / 64.0, size / 64.0);
    }
    QImage finish()
    {
        // Ends painting so the returned image holds every stroke.
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
};

// A horizontal gradient: dark at the left edge, light at 45 percent, and a 30 percent darker shade
// at the right, giving a rounded metal shine.
QLinearGradient metal(qreal left, qreal right, const QColor& dark, const QColor& light)
{
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0.0, dark);
    gradient.setColorAt(0.45, light);
    gradient.setColorAt(1.0, dark.darker(130));
    return gradient;
}

enum class BuiltIn { None, Instrument, Graph };

// The program's own picture files, named relative to the program folder.
BuiltIn builtInPicture(const QString& path)
{
    // Backslashes become slashes first so a Windows-style path compares; the copy is needed
    // because replace changes the string it is called on.
    QString relative
        = QDir(getAppDir()).relativeFilePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // Lower-cased so the letter case of the given path does not matter.
    relative = relative.toLower();
    if (relative == QLatin1String("icons/tervane.bmp")
        || relative == QLatin1String("devices/nereon/nereon2.bmp"))
        return BuiltIn::Instrument;
    if (relative == QLatin1String("icons/graph32.bmp"))
        return BuiltIn::Graph;
    return BuiltIn::None;
}

QImage overlaid(const QImage& picture, const std::initializer_list<QImage>& overlays)
{
    // Converted to a format with alpha so overlays blend; drawImage into result.rect() stretches
    // each overlay to the picture's size.
    QImage result = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    for (const QImage& overlay : overlays)
        painter.drawImage(result.rect(), overlay);
    return result;
}

QImage scaledTo(const QImage& picture, int size)
{
    // IgnoreAspectRatio stretches a non-square file to a square.
    return picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage drawInstrumentPicture(int size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;

    // Sea water behind the instrument.
    QRadialGradient water(24, 18, 44);
    water.setColorAt(0.0, QColor(0x9b, 0xdc, 0xf5));
    water.setColorAt(1.0, QColor(0x17, 0x5e, 0x9c));
    p.setPen(QPen(QColor(0x0e, 0x3f, 0x6b), 1.5));
    p.setBrush(water);
    // A circle of diameter 58 centred on the 64-unit grid, with 3 units of margin.
    p.drawEllipse(QRectF(3, 3, 58, 58));

    // Daylight falling on the collector: what a radiometer measures.
    p.setPen(QPen(QColor(0xff, 0xd8, 0x4a), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 5), QPointF(26, 12));
    p.drawLine(QPointF(32, 1.5), QPointF(32, 8));
    p.drawLine(QPointF(47, 5), QPointF(38, 12));

    const QColor outline(0x1d, 0x27, 0x30);
    p.setPen(QPen(outline, 1.2));
    // Head with the white diffuser on top.
    p.setBrush(metal(20, 44, QColor(0x3c, 0x4a, 0x57), QColor(0xb8, 0xc4, 0xcf)));
    p.drawRoundedRect(QRectF(20, 12, 24, 8), 2, 2);
    p.setBrush(QColor(0xfb, 0xfb, 0xf6));
    p.drawEllipse(QRectF(24, 8.5, 16, 6));
    // Pressure housing with two clamp rings.
    p.setBrush(metal(23, 41, QColor(0x55, 0x66, 0x77), QColor(0xe4, 0xea, 0xf0)));
    p.drawRoundedRect(QRectF(23, 20, 18, 30), 2, 2);
    p.setBrush(QColor(0x2b, 0x36, 0x42));
    p.drawRect(QRectF(22.5, 27, 19, 2.5));
    p.drawRect(QRectF(22.5, 41, 19, 2.5));
    // End cap, connector and the cable up to the ship.
    p.setBrush(metal(20, 44, QColor(0x3c, 0x4a, 0x57), QColor(0xb8, 0xc4, 0xcf)));
    p.drawRoundedRect(QRectF(20, 50, 24, 5), 1.5, 1.5);
    p.setBrush(outline);
    p.drawRect(QRectF(29, 55, 6, 3.5));
    QPainterPath cable;
    cable.moveTo(32, 58.5);
    cable.cubicTo(33, 64, 46, 60, 50, 52);
    cable.cubicTo(53, 46, 52, 40, 55, 34);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf0, 0x8a, 0x24), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    return canvas.finish();
}

QImage drawGraphPicture(int size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;

    // A sheet with a soft shadow.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(7, 9, 53, 49), 4, 4);
    p.setPen(QPen(QColor(0x6b, 0x78, 0x85), 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 6, 53, 49), 4, 4);

    // Grid and axes.
    p.setPen(QPen(QColor(0xd5, 0xdb, 0xe1), 0.8));
    // Vertical grid lines at x 22, 31, 40 and 49; horizontal ones at y 14, 23, 32 and 41.
    for (int x = 22; x <= 50; x += 9)
        p.drawLine(QPointF(x, 11), QPointF(x, 47));
    for (int y = 14; y <= 41; y += 9)
        p.drawLine(QPointF(13, y), QPointF(53, y));
    p.setPen(QPen(QColor(0x26, 0x32, 0x3e), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 10), QPointF(13, 48));
    p.drawLine(QPointF(13, 48), QPointF(54, 48));

    // A spectrum, coloured by wavelength.
    QPainterPath curve;
    // 41 points from x 14 to 54; value sums two bell-shaped peaks at t 0.38 and 0.75, and y = 46 -
    // 33 × value, so value 0 lies just above the axis at 48 and the 0.9 peak reaches about y 16.
    for (int i = 0; i <= 40; ++i) {
        const double x = 14 + i;
        const double t = i / 40.0;
        const double value = 0.9 * std::exp(-std::pow((t - 0.38) / 0.16, 2))
            + 0.45 * std::exp(-std::pow((t - 0.75) / 0.1, 2));
        const double y = 46 - 33 * value;
        if (i == 0)
            curve.moveTo(x, y);
        else
            curve.lineTo(x, y);
    }
    // The gradient spans the same x range as the curve, so its colours run from the curve's first
    // point to its last.
    QLinearGradient rainbow(14, 0, 54, 0);
    rainbow.setColorAt(0.0, QColor(0x7b, 0x2f, 0xbf));
    rainbow.setColorAt(0.25, QColor(0x1e, 0x6f, 0xe0));
    rainbow.setColorAt(0.5, QColor(0x19, 0xa8, 0x4a));
    rainbow.setColorAt(0.72, QColor(0xf0, 0xc0, 0x10));
    rainbow.setColorAt(1.0, QColor(0xe0, 0x30, 0x20));
    p.setPen(QPen(QBrush(rainbow), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    return canvas.finish();
}

QImage drawUnknownPicture(int size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;
    p.setPen(QPen(QColor(0x55, 0x5f, 0x69), 1.5));
    p.setBrush(QColor(0xd9, 0xde, 0xe3));
    p.drawRoundedRect(QRectF(6, 6, 52, 52), 8, 8);
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x55, 0x5f, 0x69));
    // The mark is centred in the same rectangle as the rounded square behind it.
    p.drawText(QRectF(6, 6, 52, 52), Qt::AlignCenter, QStringLiteral("?"));
    return canvas.finish();
}

QImage drawFrameOverlay(int size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;
    p.setBrush(Qt::NoBrush);
    // A wide dark stroke under a narrower light stroke on the same rectangle gives a two-tone
    // border.
    p.setPen(QPen(QColor(0x0f, 0x6e, 0x2e), 5.5));
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 7, 7);
    p.setPen(QPen(QColor(0x3c, 0xd0, 0x60), 3));
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 7, 7);
    return canvas.finish();
}

QImage drawFlashOverlay(int size)
{
    Canvas canvas(size);
    QPainter& p = canvas.painter;
    // The bolt sits in the top-right corner, where it does not hide the middle of the picture.
    const QPointF bolt[] = {{52, 0.5}, {38, 20}, {47, 20}, {40, 37}, {61, 13}, {51, 13}, {60, 0.5}};
    p.setPen(QPen(QColor(0x6b, 0x3a, 0x00), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xff, 0xd6, 0x00));
    p.drawPolygon(bolt, int(std::size(bolt)));
    return canvas.finish();
}

QString findPictureFile(const QString& path)
{
    // An empty path finds nothing.
    if (path.isEmpty())
        return {};
    // cleanPath drops "." parts and doubled slashes and resolves ".."; a path that already names a
    // file is returned at once.
    const QString normalised = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (QFileInfo(normalised).isFile())
        return normalised;
    // Walk down from the root, matching each part without regard to case.
    const bool absolute = normalised.startsWith(QLatin1Char('/'));
    // A relative path is walked from the current directory.
    QDir dir(absolute ? QStringLiteral("/") : QDir::currentPath());
    const QStringList parts = normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        QString match;
        // The exact name is tried first; otherwise the first entry in listing order that matches
        // without letter case wins, looking among folders or, for the last part, among files,
        // hidden ones included.
        if (dir.exists(parts[i])) {
            match = parts[i];
        } else {
            const auto filter = last ? QDir::Files : QDir::Dirs;
            for (const QString& entry : dir.entryList(filter | QDir::NoDotAndDotDot | QDir::Hidden)) {
                if (entry.compare(parts[i], Qt::CaseInsensitive) == 0) {
                    match = entry;
                    break;
                }
            }
        }
        if (match.isEmpty())
            return {};
        if (last) {
            const QString found = dir.filePath(match);
            // The last part must be a file; a folder of that name yields the empty text.
            return QFileInfo(found).isFile() ? found : QString();
        }
        // A folder that cannot be entered ends the search with nothing found.
        if (!dir.cd(match))
            return {};
    }
    // Reached only when there are no parts, as for the path "/".
    return {};
}

TIconImageLists::TIconImageLists()
{
    // Fractions of the screen need a screen; the desktop's is the primary one.
    setScreenSizeSource([] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // An empty size when the application has no screen.
        return screen ? screen->geometry().size() : QSize();
    });
}

bool TIconImageLists::pictureExists(const QString& path) const
{
    // Also true for the built-in names, whether or not their files are on disk.
    return !findPictureFile(path).isEmpty() || builtInPicture(path) != BuiltIn::None;
}

QImage TIconImageLists::loadPicture(const QString& path) const
{
    const QString found = findPictureFile(path);
    // A file that cannot be decoded also gives a null image.
    return found.isEmpty() ? QImage() : QImage(found);
}

int TIconImageLists::buildPictures(int firstIndex, const QString& path, bool& loaded)
{
    QImage large;
    QImage small;
    const QImage file = loadPicture(path);
    // loaded stays true for a readable file and for a built-in drawing; it becomes false only when
    // the unknown picture is drawn.
    loaded = true;
    if (!file.isNull()) {
        large = scaledTo(file, largePictureSize);
        small = scaledTo(file, smallPictureSize);
    } else {
        const BuiltIn builtIn = builtInPicture(path);
        loaded = builtIn != BuiltIn::None;
        // All three drawing functions share one type, so the conditional picks a function pointer.
        auto draw = builtIn == BuiltIn::Instrument ? drawInstrumentPicture
            : builtIn == BuiltIn::Graph            ? drawGraphPicture
                                                   : drawUnknownPicture;
        large = draw(largePictureSize);
        small = draw(smallPictureSize);
    }

    // Plain, framed, framed with the flash: replaced where they are, or appended.
    int first = firstIndex;
    // With no index given, the plain picture is appended and its new index becomes the first of
    // the three.
    if (first < 0) {
        put(-1, large, small);
        first = count() - 1;
    } else {
        put(first, large, small);
    }
    const QImage frameLarge = drawFrameOverlay(largePictureSize);
    const QImage frameSmall = drawFrameOverlay(smallPictureSize);
    // With 6 pictures and firstIndex 3, indexes 3, 4 and 5 are replaced and 3 returned; with
    // firstIndex -1 the three are appended at 6, 7 and 8 and 6 is returned.
    put(count() > first + 1 ? first + 1 : -1, overlaid(large, {frameLarge}), overlaid(small, {frameSmall}));
    // The flash is drawn over the frame, in that order, so it stays on top.
    put(count() > first + 2 ? first + 2 : -1,
        overlaid(large, {frameLarge, drawFlashOverlay(largePictureSize)}),
        overlaid(small, {frameSmall, drawFlashOverlay(smallPictureSize)}));
    return first;
}

void TIconImageLists::put(int index, const QImage& large, const QImage& small)
{
    // The QIcon holds both sizes so an item view can pick the one that fits.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(large));
    icon.addPixmap(QPixmap::fromImage(small));
    // An index outside the list appends to all three vectors, keeping them the same length.
    if (index < 0 || index >= count()) {
        large_.push_back(large);
        small_.push_back(small);
        icons_.push_back(icon);
        return;
    }
    large_[index] = large;
    small_[index] = small;
    icons_[index] = icon;
}

QImage TIconImageLists::largePicture(int index) const
{
    // An index outside the list gives a null image, as do the other two getters.
    return index >= 0 && index < count() ? large_[index] : QImage();
}

QImage TIconImageLists::smallPicture(int index) const
{
    return index >= 0 && index < count() ? small_[index] : QImage();
}

QIcon TIconImageLists::icon(int index) const
{
    return index >= 0 && index < count() ? icons_[index] : QIcon();
}

} // namespace lumora
