#include "graphs/ui/GraphExport.h"

#include "graphs/ui/MetafileWriter.h"
#include "platform/ReplacingFile.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QImageWriter>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lumora {

namespace {

void put16(QByteArray& out, uint32_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}
void put32(QByteArray& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The 6x6x6 colour cube of the 256-colour and the Netscape palettes.
void appendColorCube(QList<QRgb>& palette)
{
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette << qRgb(r * 51, g * 51, b * 51);
}

// A fixed palette for indexed depths: greys for monochrome pictures, else a
// colour cube (2 levels for 16 colours with the standard greys, 6x6x6 for 256).
QList<QRgb> fixedPalette(int colors, bool monochrome)
{
    QList<QRgb> palette;
    if (monochrome || colors == 2) {
        const int n = colors;
        for (int i = 0; i < n; ++i) {
            const int v = n == 1 ? 0 : i * 255 / (n - 1);
            palette << qRgb(v, v, v);
        }
        return palette;
    }
    if (colors == 16) {
        for (int r : {0, 128})
            for (int g : {0, 128})
                for (int b : {0, 128})
                    palette << qRgb(r, g, b);
        palette << qRgb(192, 192, 192);
        for (int r : {0, 255})
            for (int g : {0, 255})
                for (int b : {0, 255})
                    if (r || g || b)
                        palette << qRgb(r, g, b);
        return palette.mid(0, 16);
    }
    appendColorCube(palette);
    for (int i = 0; palette.size() < 256; ++i)
        palette << qRgb(i * 6 + 8, i * 6 + 8, i * 6 + 8);
    return palette;
}

int nearest(const QList<QRgb>& palette, int r, int g, int b)
{
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < palette.size(); ++i) {
        const long dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
        const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (bestDistance < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Error-diffusion kernels: offsets (dx, dy) with weights over a divisor.
struct Kernel {
    int divisor;
    std::vector<std::array<int, 3>> taps;
};
const Kernel& kernelFor(int dither)
{
    static const Kernel none{1, {}};
    static const Kernel floyd{16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}};
    static const Kernel stucki{42,
        {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1},
            {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}};
    static const Kernel sierra{32,
        {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},
            {1, 2, 2}}};
    static const Kernel jajuni{48,
        {{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3}, {-2, 2, 1},
            {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}};
    static const Kernel stevenson{200,
        {{2, 0, 32}, {-3, 1, 12}, {-1, 1, 26}, {1, 1, 30}, {3, 1, 16}, {-2, 2, 12}, {0, 2, 26}, {2, 2, 12},
            {-3, 3, 5}, {-1, 3, 12}, {1, 3, 12}, {3, 3, 5}}};
    static const Kernel burkes{
        32, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}};
    switch (dither) {
    case gifFloydSteinberg:
        return floyd;
    case gifStucki:
        return stucki;
    case gifSierra:
        return sierra;
    case gifJaJuNi:
        return jajuni;
    case gifSteveArche:
        return stevenson;
    case gifBurkes:
        return burkes;
    default:
        return none;
    }
}

// Maps a picture onto a palette with the kernel's error diffusion.
QImage mapToPalette(const QImage& source, const QList<QRgb>& palette, int dither)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QImage out(w, h, QImage::Format_Indexed8);
    out.setColorTable(palette);
    const Kernel& kernel = kernelFor(dither);
    // The error still to spread, four rows deep (the deepest kernel's reach),
    // reused row by row; each entry is cleared as its pixel takes it up.
    std::vector<std::array<int, 3>> error(static_cast<size_t>(w) * 4);
    auto err = [&](int x, int row) -> std::array<int, 3>& {
        return error[static_cast<size_t>((row % 4) * w + x)];
    };
    QHash<QRgb, int> cache;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* target = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            std::array<int, 3>& e = err(x, y);
            const int r = std::clamp(qRed(line[x]) + e[0], 0, 255);
            const int g = std::clamp(qGreen(line[x]) + e[1], 0, 255);
            const int b = std::clamp(qBlue(line[x]) + e[2], 0, 255);
            e = {0, 0, 0};
            const QRgb key = qRgb(r, g, b);
            auto it = cache.constFind(key);
            const int index = it != cache.constEnd() ? *it : *cache.insert(key, nearest(palette, r, g, b));
            target[x] = static_cast<uchar>(index);
            const int dr = r - qRed(palette[index]), dg = g - qGreen(palette[index]),
                      db = b - qBlue(palette[index]);
            for (const auto& tap : kernel.taps) {
                const int nx = x + tap[0], ny = y + tap[1];
                if (nx < 0 || nx >= w || ny >= h)
                    continue;
                std::array<int, 3>& n = err(nx, ny);
                n[0] += dr * tap[2] / kernel.divisor;
                n[1] += dg * tap[2] / kernel.divisor;
                n[2] += db * tap[2] / kernel.divisor;
            }
        }
    }
    return out;
}

// The most used colours of the picture (5 bits a channel), at most 256.
QList<QRgb> popularColors(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<uint32_t, int> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[(qRed(line[x]) >> 3) << 10 | (qGreen(line[x]) >> 3) << 5 | (qBlue(line[x]) >> 3)];
    }
    std::vector<std::pair<int, uint32_t>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.push_back({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<QRgb> palette;
    for (size_t i = 0; i < sorted.size() && palette.size() < 256; ++i) {
        const uint32_t k = sorted[i].second;
        palette << qRgb(((k >> 10) & 31) * 255 / 31, ((k >> 5) & 31) * 255 / 31, (k & 31) * 255 / 31);
    }
    if (palette.isEmpty())
        palette << qRgb(255, 255, 255);
    return palette;
}

QList<QRgb> reductionPalette(const QImage& image, int reduction)
{
    QList<QRgb> palette;
    switch (reduction) {
    case gifWindows20:
        palette = fixedPalette(16, false);
        palette << qRgb(192, 220, 192) << qRgb(166, 202, 240) << qRgb(255, 251, 240) << qRgb(160, 160, 164);
        return palette;
    case gifWindows256:
        return fixedPalette(256, false);
    case gifWindowsGrey:
        return {qRgb(0, 0, 0), qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 255, 255)};
    case gifMonochrome:
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    case gifGrayScale:
        for (int i = 0; i < 256; ++i)
            palette << qRgb(i, i, i);
        return palette;
    case gifNetscape:
        appendColorCube(palette);
        return palette;
    default:
        return popularColors(image); // None and Quantize: the picture's own colours
    }
}

// A bitmap file at any of the listed depths, bottom-up rows.
QByteArray bitmapBytes(const QImage& source, int bits, bool monochrome)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    if (monochrome)
        image = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QList<QRgb> palette;
    QImage indexed;
    if (bits <= 8) {
        palette = fixedPalette(1 << bits, monochrome || bits == 1);
        indexed = mapToPalette(image, palette, gifNearest);
    }
    const int fileBits = bits == 15 ? 16 : bits; // 15-bit pixels take two bytes
    const int stride = ((w * fileBits + 31) / 32) * 4;
    const bool bitfields = bits == 16;
    const uint32_t headerSize = 40 + (bitfields ? 12 : 0) + static_cast<uint32_t>(palette.size()) * 4;
    const uint32_t offset = 14 + headerSize;
    QByteArray out;
    out.reserve(static_cast<int>(offset) + stride * h);
    out.append("BM", 2);
    put32(out, offset + static_cast<uint32_t>(stride * h));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(w));
    put32(out, static_cast<uint32_t>(h));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(fileBits));
    put32(out, bitfields ? 3 : 0);
    put32(out, static_cast<uint32_t>(stride * h));
    put32(out, 3780);
    put32(out, 3780);
    put32(out, static_cast<uint32_t>(palette.size()));
    put32(out, 0);
    if (bitfields) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    for (QRgb c : palette) {
        out.append(static_cast<char>(qBlue(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qRed(c)));
        out.append('\0');
    }
    QByteArray row(stride, '\0');
    for (int y = h - 1; y >= 0; --y) {
        row.fill('\0');
        auto* p = reinterpret_cast<uchar*>(row.data());
        const auto* rgb = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb[x];
            switch (bits) {
            case 1:
                if (indexed.constScanLine(y)[x])
                    p[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
                break;
            case 4:
                p[x / 2] |= static_cast<uchar>(indexed.constScanLine(y)[x] << (x % 2 ? 0 : 4));
                break;
            case 8:
                p[x] = indexed.constScanLine(y)[x];
                break;
            case 15:
            case 16: {
                const uint16_t v = bits == 15
                    ? static_cast<uint16_t>((qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3))
                    : static_cast<uint16_t>((qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | (qBlue(c) >> 3));
                p[x * 2] = static_cast<uchar>(v & 0xFF);
                p[x * 2 + 1] = static_cast<uchar>(v >> 8);
                break;
            }
            case 24:
                p[x * 3] = static_cast<uchar>(qBlue(c));
                p[x * 3 + 1] = static_cast<uchar>(qGreen(c));
                p[x * 3 + 2] = static_cast<uchar>(qRed(c));
                break;
            default:
                p[x * 4] = static_cast<uchar>(qBlue(c));
                p[x * 4 + 1] = static_cast<uchar>(qGreen(c));
                p[x * 4 + 2] = static_cast<uchar>(qRed(c));
                p[x * 4 + 3] = static_cast<uchar>(0xFF);
                break;
            }
        }
        out.append(row);
    }
    return out;
}

// GIF's LZW codes packed least significant bit first into sub-blocks of at
// most 255 bytes.
class GifCodeWriter {
public:
    explicit GifCodeWriter(QByteArray& out) : out_(out) { }
    void put(int code, int width)
    {
        bits_ |= static_cast<uint32_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            byte(static_cast<char>(bits_ & 0xFF));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void finish()
    {
        if (count_ > 0)
            byte(static_cast<char>(bits_ & 0xFF));
        flushBlock();
        out_.append('\0'); // block terminator
    }

private:
    void byte(char b)
    {
        block_.append(b);
        if (block_.size() == 255)
            flushBlock();
    }
    void flushBlock()
    {
        if (block_.isEmpty())
            return;
        out_.append(static_cast<char>(block_.size()));
        out_.append(block_);
        block_.clear();
    }
    QByteArray& out_;
    QByteArray block_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

// The "RLE" GIF: a valid GIF whose code stream holds every pixel as a literal
// code. A reader adds a table entry for each code after the first and widens
// the codes once the table reaches the next power of two, so a clear code
// comes before that happens and every code keeps the same width.
QByteArray uncompressedGif(const QImage& indexed, const QList<QRgb>& palette, int bits)
{
    const int codeSize = std::max(2, bits); // the smallest LZW code size GIF allows
    const int clear = 1 << codeSize, end = clear + 1, width = codeSize + 1;
    const int literalsPerClear = clear - 2;
    QByteArray out("GIF89a");
    put16(out, static_cast<uint32_t>(indexed.width()));
    put16(out, static_cast<uint32_t>(indexed.height()));
    out.append(static_cast<char>(0x80 | 0x70 | (bits - 1))); // global table, 8-bit colour resolution
    out.append('\0');                                        // background colour index
    out.append('\0');                                        // square pixels
    for (QRgb c : palette) {
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(static_cast<char>(0x2C)); // image descriptor
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(indexed.width()));
    put16(out, static_cast<uint32_t>(indexed.height()));
    out.append('\0'); // no local table, not interlaced
    out.append(static_cast<char>(codeSize));
    GifCodeWriter codes(out);
    int sinceClear = literalsPerClear; // starts with a clear code
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            if (sinceClear == literalsPerClear) {
                codes.put(clear, width);
                sinceClear = 0;
            }
            codes.put(line[x], width);
            ++sinceClear;
        }
    }
    codes.put(end, width);
    codes.finish();
    out.append(static_cast<char>(0x3B)); // trailer
    return out;
}

int gifWrite(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* out = static_cast<QByteArray*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

} // namespace

QByteArray encodeBitmap(const QImage& image, int colors, bool monochrome)
{
    static const int bitsOf[] = {24, 1, 4, 8, 15, 16, 24, 32};
    const int bits = colors >= 0 && colors < 8 ? bitsOf[colors] : 24;
    return bitmapBytes(image, bits, monochrome);
}

QByteArray encodeJpeg(const QImage& image, int quality, bool greyscale)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 1, 100));
    const QImage picture = greyscale ? image.convertToFormat(QImage::Format_Grayscale8)
                                     : image.convertToFormat(QImage::Format_RGB32);
    return writer.write(picture) ? bytes : QByteArray();
}

int pngCompressionRatio(int level)
{
    // Qt's PNG writer takes a ratio of 0 to 100 and hands zlib ratio × 9 / 91
    // (truncated); this is the smallest ratio that gives the level.
    return (std::clamp(level, 0, 9) * 91 + 8) / 9;
}

QByteArray encodePng(const QImage& image, int compression)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(pngCompressionRatio(compression));
    return writer.write(image.convertToFormat(QImage::Format_RGB32)) ? bytes : QByteArray();
}

QImage reduceColors(const QImage& image, int dither, int reduction)
{
    return mapToPalette(image, reductionPalette(image, reduction), dither);
}

QByteArray encodeGif(const QImage& image, int dither, int reduction, bool rle)
{
    const QImage indexed = reduceColors(image, dither, reduction);
    QList<QRgb> palette = indexed.colorTable();
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    while (palette.size() < (1 << bits))
        palette << qRgb(0, 0, 0);
    if (rle)
        return uncompressedGif(indexed, palette, bits); // giflib writes only LZW
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    if (!gif)
        return {};
    std::vector<GifColorType> colors(static_cast<size_t>(palette.size()));
    for (int i = 0; i < palette.size(); ++i)
        colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(qRed(palette[i])),
            static_cast<GifByteType>(qGreen(palette[i])), static_cast<GifByteType>(qBlue(palette[i]))};
    ColorMapObject* map = GifMakeMapObject(palette.size(), colors.data());
    bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(indexed.width()));
    for (int y = 0; ok && y < indexed.height(); ++y) {
        std::copy(indexed.constScanLine(y), indexed.constScanLine(y) + indexed.width(), line.begin());
        ok = EGifPutLine(gif, line.data(), indexed.width()) == GIF_OK;
    }
    if (map)
        GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    return ok ? out : QByteArray();
}

QByteArray encodePcx(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const int bytesPerLine = (w + 1) & ~1;
    QByteArray out;
    out.append(static_cast<char>(0x0A)); // manufacturer
    out.append(static_cast<char>(5));    // version 3.0 and later
    out.append(static_cast<char>(1));    // run-length encoded
    out.append(static_cast<char>(8));    // bits per plane
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(w - 1));
    put16(out, static_cast<uint32_t>(h - 1));
    put16(out, 96);
    put16(out, 96);
    out.append(QByteArray(48, '\0')); // 16-colour palette, unused at 24 bits
    out.append('\0');
    out.append(static_cast<char>(3)); // planes: red, green, blue
    put16(out, static_cast<uint32_t>(bytesPerLine));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(w));
    put16(out, static_cast<uint32_t>(h));
    out.append(QByteArray(54, '\0'));
    QByteArray plane(bytesPerLine, '\0');
    for (int y = 0; y < h; ++y) {
        const auto* rgb = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int channel = 0; channel < 3; ++channel) {
            for (int x = 0; x < w; ++x)
                plane[x] = static_cast<char>(channel == 0 ? qRed(rgb[x])
                        : channel == 1                    ? qGreen(rgb[x])
                                                          : qBlue(rgb[x]));
            for (int x = 0; x < bytesPerLine;) {
                const char value = plane[x];
                int run = 1;
                while (x + run < bytesPerLine && run < 63 && plane[x + run] == value)
                    ++run;
                if (run > 1 || (static_cast<uchar>(value) & 0xC0) == 0xC0)
                    out.append(static_cast<char>(0xC0 | run));
                out.append(value);
                x += run;
            }
        }
    }
    return out;
}

QByteArray chartMetafile(QCustomPlot* chart, bool enhanced)
{
    TMetafileRecorder recorder(chart->width(), chart->height());
    {
        QCPPainter painter(&recorder);
        chart->toPainter(&painter, chart->width(), chart->height());
    }
    return enhanced ? recorder.emfBytes() : recorder.wmfBytes();
}

bool exportChart(QCustomPlot* chart, GraphFormat format, const GraphExportOptions& options,
    const QString& fileName, QString* error)
{
    QByteArray bytes;
    if (format == GraphFormat::Metafile || format == GraphFormat::EnhancedMetafile) {
        bytes = chartMetafile(chart, format == GraphFormat::EnhancedMetafile);
    } else {
        const QImage image = chart->toPixmap(chart->width(), chart->height()).toImage();
        switch (format) {
        case GraphFormat::Bitmap:
            bytes = encodeBitmap(image, options.bmpColors, options.bmpMonochrome);
            break;
        case GraphFormat::Jpeg:
            bytes = encodeJpeg(image, options.jpegQuality, options.jpegGreyscale);
            break;
        case GraphFormat::Png:
            bytes = encodePng(image, options.pngCompression);
            break;
        case GraphFormat::Gif:
            bytes = encodeGif(image, options.gifDither, options.gifReduction, options.gifCompression == 1);
            break;
        default:
            bytes = encodePcx(image);
            break;
        }
    }
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("the image could not be made for ") + fileName;
        return false;
    }
    // Written beside the target and renamed at the end, every write checked:
    // a failure leaves the earlier file.
    FileFailure failure;
    if (!replaceFileContents(fileName, bytes, &failure)) {
        if (error)
            *error = saveTargetText(fileName,
                QStringLiteral("could not write ") + fileName + QStringLiteral(": ") + failureText(failure));
        return false;
    }
    return true;
}

} // namespace lumora
