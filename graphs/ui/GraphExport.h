// Writing a chart to an image file in one of the seven formats the save
// dialog offers: the two metafiles as vector records, the raster formats from
// a picture of the chart at its size on the screen.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QCustomPlot;

namespace lumora {

enum class GraphFormat { Metafile, EnhancedMetafile, Bitmap, Jpeg, Png, Gif, Pcx };

// Colour depths of the bitmap list, in its order.
enum BitmapColors { bmpDefault, bmp1Bit, bmp4Bit, bmp8Bit, bmp15Bit, bmp16Bit, bmp24Bit, bmp32Bit };
enum GifDither { gifNearest, gifFloydSteinberg, gifStucki, gifSierra, gifJaJuNi, gifSteveArche, gifBurkes };
enum GifReduction {
    gifNone,
    gifWindows20,
    gifWindows256,
    gifWindowsGrey,
    gifMonochrome,
    gifGrayScale,
    gifNetscape,
    gifQuantize
};

// A window's export settings; each graph window keeps its own.
struct GraphExportOptions {
    int bmpColors = bmpDefault;
    bool bmpMonochrome = false;
    int jpegQuality = 95; // percent, 1 to 100
    bool jpegGreyscale = false;
    int pngCompression = 5; // 0 to 9
    int gifDither = gifNearest;
    int gifReduction = gifNone;
    int gifCompression = 0; // 0 LZW, 1 RLE
};

// Encoders over a picture (exposed for the tests of each depth).
QByteArray encodeBitmap(const QImage& image, int colors, bool monochrome);
QByteArray encodeJpeg(const QImage& image, int quality, bool greyscale);
QByteArray encodePng(const QImage& image, int compression); // zlib's level, 0 to 9
// The compression ratio Qt's PNG writer turns into zlib's level `level`.
int pngCompressionRatio(int level);
QByteArray encodeGif(const QImage& image, int dither, int reduction, bool rle);
QByteArray encodePcx(const QImage& image);
// The picture a GIF stores: at most 256 colours, dithered as asked.
QImage reduceColors(const QImage& image, int dither, int reduction);

// Vector records of the chart, drawn at its size on the screen.
QByteArray chartMetafile(QCustomPlot* chart, bool enhanced);

// Writes the chart as `format` to `fileName`, replacing the file only once the
// whole image is written. False with a message in `error` on any failure;
// nothing is left behind then.
bool exportChart(QCustomPlot* chart, GraphFormat format, const GraphExportOptions& options,
    const QString& fileName, QString* error);

} // namespace lumora
