#include "graphs/ui/MetafileWriter.h"

#include "graphs/ui/ColorValue.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

class RecordingEngine : public QPaintEngine {
public:
    explicit RecordingEngine(TMetafileRecorder* device)
        : QPaintEngine(QPaintEngine::AllFeatures), device_(device)
    { }

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
    } // pictures stay out of the records

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << points[i];
        emitPolygon(polygon, mode != PolylineMode);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon << QPointF(points[i]);
        emitPolygon(polygon, mode != PolylineMode);
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            emitPolygon(QPolygonF({lines[i].p1(), lines[i].p2()}), false);
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            emitPolygon(QPolygonF({QPointF(lines[i].p1()), QPointF(lines[i].p2())}), false);
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            emitPolygon(QPolygonF(rects[i]), true);
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            emitPolygon(QPolygonF(QRectF(rects[i])), true);
    }
    void drawPoints(const QPointF* points, int count) override
    {
        for (int i = 0; i < count; ++i)
            emitPolygon(QPolygonF({points[i], points[i] + QPointF(1, 0)}), false);
    }
    void drawEllipse(const QRectF& rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
    }
    void drawPath(const QPainterPath& path) override
    {
        const bool filled = painter()->brush().style() != Qt::NoBrush;
        for (const QPolygonF& polygon : path.toSubpathPolygons())
            emitPolygon(polygon, filled && polygon.size() > 2);
    }
    void drawTextItem(const QPointF& p, const QTextItem& textItem) override
    {
        const QTransform t = painter()->combinedTransform();
        TMetaItem item;
        item.kind = TMetaItem::Text;
        item.points << t.map(p).toPoint();
        item.text = textItem.text();
        item.pen = painter()->pen().color();
        const QFont font = textItem.font();
        item.fontFamily = font.family();
        item.fontPixels = font.pixelSize() > 0
            ? font.pixelSize()
            : static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
        item.bold = font.bold();
        const double angle = std::atan2(t.m12(), t.m11()) * 180.0 / M_PI;
        item.escapement = static_cast<int>(std::lround(-angle * 10));
        device_->add(std::move(item));
    }

private:
    void emitPolygon(const QPolygonF& polygon, bool filled)
    {
        if (polygon.size() < 2)
            return;
        const QTransform t = painter()->combinedTransform();
        TMetaItem item;
        item.kind = filled ? TMetaItem::Polygon : TMetaItem::Polyline;
        item.points = t.map(polygon).toPolygon();
        const QPen pen = painter()->pen();
        if (pen.style() != Qt::NoPen && pen.color().alpha() > 0) {
            item.pen = pen.color();
            item.penWidth = std::max(1, static_cast<int>(std::lround(pen.widthF())));
        }
        const QBrush brush = painter()->brush();
        if (filled && brush.style() != Qt::NoBrush && brush.color().alpha() > 0)
            item.brush = brush.color();
        if (!item.pen.isValid() && !item.brush.isValid())
            return;
        if (!filled && !item.pen.isValid())
            return;
        device_->add(std::move(item));
    }

    TMetafileRecorder* device_;
};

int16_t clamp16(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Little-endian record builder.
struct Bytes {
    QByteArray data;
    void u8(uint32_t v) { data.append(static_cast<char>(v & 0xFF)); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i16(int v) { u16(static_cast<uint16_t>(clamp16(v))); }
    void i32(int v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void pad(int to)
    {
        while (data.size() % to)
            u8(0);
    }
};

} // namespace

TMetafileRecorder::TMetafileRecorder(int width, int height)
    : width_(std::max(1, width))
    , height_(std::max(1, height))
    , engine_(std::make_unique<RecordingEngine>(this))
{ }

TMetafileRecorder::~TMetafileRecorder() = default;

QPaintEngine* TMetafileRecorder::paintEngine() const
{
    return engine_.get();
}

int TMetafileRecorder::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return width_;
    case PdmHeight:
        return height_;
    case PdmWidthMM:
        return width_ * 254 / 960;
    case PdmHeightMM:
        return height_ * 254 / 960;
    case PdmNumColors:
        return 0x7FFFFFFF;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    default:
        return 0;
    }
}

QByteArray TMetafileRecorder::wmfBytes() const
{
    Bytes body;
    int maxRecord = 0;
    auto record = [&](uint16_t function, const Bytes& params) {
        const int words = 3 + static_cast<int>(params.data.size() / 2);
        body.u32(static_cast<uint32_t>(words));
        body.u16(function);
        body.data.append(params.data);
        maxRecord = std::max(maxRecord, words);
    };
    auto words = [](std::initializer_list<int> values) {
        Bytes b;
        for (int v : values)
            b.i16(v);
        return b;
    };
    record(0x020B, words({0, 0}));            // SETWINDOWORG y, x
    record(0x020C, words({height_, width_})); // SETWINDOWEXT y, x
    record(0x0102, words({1}));               // SETBKMODE transparent
    record(0x012E, words({0x18}));            // SETTEXTALIGN baseline
    for (const TMetaItem& item : items_) {
        if (item.kind == TMetaItem::Text) {
            Bytes font;
            font.i16(-item.fontPixels);
            font.i16(0);
            font.i16(item.escapement);
            font.i16(item.escapement);
            font.i16(item.bold ? 700 : 400);
            for (int i = 0; i < 8; ++i)
                font.u8(0);
            QByteArray face = item.fontFamily.toLatin1().left(31);
            face.append(QByteArray(32 - face.size(), '\0'));
            font.data.append(face);
            record(0x02FB, font); // CREATEFONTINDIRECT: object 0
            record(0x012D, words({0}));
            Bytes color;
            color.u32(fromQColor(item.pen.isValid() ? item.pen : QColor(Qt::black)));
            record(0x0209, color); // SETTEXTCOLOR
            Bytes text;
            const QByteArray bytes = item.text.toLatin1();
            text.i16(static_cast<int>(bytes.size()));
            text.data.append(bytes);
            text.pad(2);
            text.i16(item.points.first().y());
            text.i16(item.points.first().x());
            record(0x0521, text); // TEXTOUT
            record(0x01F0, words({0}));
            continue;
        }
        Bytes pen;
        pen.u16(item.pen.isValid() ? 0 : 5); // solid or null
        pen.i16(item.penWidth);
        pen.i16(0);
        pen.u32(fromQColor(item.pen.isValid() ? item.pen : QColor(Qt::black)));
        record(0x02FA, pen); // CREATEPENINDIRECT: object 0
        Bytes brush;
        brush.u16(item.brush.isValid() ? 0 : 1); // solid or null
        brush.u32(fromQColor(item.brush.isValid() ? item.brush : QColor(Qt::white)));
        brush.u16(0);
        record(0x02FC, brush); // CREATEBRUSHINDIRECT: object 1
        record(0x012D, words({0}));
        record(0x012D, words({1}));
        Bytes points;
        const int n = std::min(static_cast<int>(item.points.size()), 8000);
        points.i16(n);
        for (int i = 0; i < n; ++i) {
            points.i16(item.points[i].x());
            points.i16(item.points[i].y());
        }
        record(item.kind == TMetaItem::Polygon ? 0x0324 : 0x0325, points);
        record(0x01F0, words({0}));
        record(0x01F0, words({1}));
    }
    record(0x0000, Bytes()); // EOF

    Bytes out;
    // Placeable header: key, handle, bounds, units per inch, reserved, checksum.
    Bytes placeable;
    placeable.u32(0x9AC6CDD7);
    placeable.u16(0);
    placeable.i16(0);
    placeable.i16(0);
    placeable.i16(width_);
    placeable.i16(height_);
    placeable.u16(96);
    placeable.u32(0);
    uint16_t checksum = 0;
    for (int i = 0; i < 20; i += 2)
        checksum ^= static_cast<uint16_t>(
            static_cast<uchar>(placeable.data[i]) | static_cast<uchar>(placeable.data[i + 1]) << 8);
    placeable.u16(checksum);
    out.data.append(placeable.data);
    out.u16(1);      // memory metafile
    out.u16(9);      // header words
    out.u16(0x0300); // version
    out.u32(static_cast<uint32_t>(9 + body.data.size() / 2));
    out.u16(2); // objects at once: a pen and a brush
    out.u32(static_cast<uint32_t>(maxRecord));
    out.u16(0);
    out.data.append(body.data);
    return out.data;
}

QByteArray TMetafileRecorder::emfBytes() const
{
    Bytes body;
    int records = 0;
    auto record = [&](uint32_t type, const Bytes& params) {
        Bytes r;
        r.u32(type);
        r.u32(static_cast<uint32_t>(8 + params.data.size()));
        r.data.append(params.data);
        body.data.append(r.data);
        ++records;
    };
    auto ints = [](std::initializer_list<int> values) {
        Bytes b;
        for (int v : values)
            b.i32(v);
        return b;
    };
    record(18, ints({1}));    // SETBKMODE transparent
    record(22, ints({0x18})); // SETTEXTALIGN baseline
    for (const TMetaItem& item : items_) {
        if (item.kind == TMetaItem::Text) {
            Bytes font;
            font.u32(1);
            font.i32(-item.fontPixels);
            font.i32(0);
            font.i32(item.escapement);
            font.i32(item.escapement);
            font.i32(item.bold ? 700 : 400);
            for (int i = 0; i < 8; ++i)
                font.u8(0);
            const QString face = item.fontFamily.left(31);
            for (int i = 0; i < 32; ++i)
                font.u16(i < face.size() ? face.at(i).unicode() : 0);
            record(82, font);      // EXTCREATEFONTINDIRECTW: handle 1
            record(37, ints({1})); // SELECTOBJECT
            Bytes color;
            color.u32(fromQColor(item.pen.isValid() ? item.pen : QColor(Qt::black)));
            record(24, color); // SETTEXTCOLOR
            const QPoint at = item.points.first();
            const int n = static_cast<int>(item.text.size());
            const int advance = std::max(1, item.fontPixels * 6 / 10);
            Bytes text;
            text.i32(at.x());
            text.i32(at.y() - item.fontPixels);
            text.i32(at.x() + n * advance);
            text.i32(at.y());
            text.u32(1); // graphics mode: compatible
            text.f32(0);
            text.f32(0);
            text.i32(at.x());
            text.i32(at.y());
            text.u32(static_cast<uint32_t>(n));
            const uint32_t offString = 76;
            const uint32_t stringBytes = static_cast<uint32_t>((n * 2 + 3) & ~3);
            text.u32(offString);
            text.u32(0);
            for (int v : {0, 0, -1, -1})
                text.i32(v);
            text.u32(offString + stringBytes);
            for (QChar c : item.text)
                text.u16(c.unicode());
            text.pad(4);
            for (int i = 0; i < n; ++i)
                text.i32(advance);
            record(84, text);      // EXTTEXTOUTW
            record(40, ints({1})); // DELETEOBJECT
            continue;
        }
        Bytes pen;
        pen.u32(1);
        pen.u32(item.pen.isValid() ? 0 : 5);
        pen.i32(item.penWidth);
        pen.i32(0);
        pen.u32(fromQColor(item.pen.isValid() ? item.pen : QColor(Qt::black)));
        record(38, pen); // CREATEPEN: handle 1
        Bytes brush;
        brush.u32(2);
        brush.u32(item.brush.isValid() ? 0 : 1);
        brush.u32(fromQColor(item.brush.isValid() ? item.brush : QColor(Qt::white)));
        brush.u32(0);
        record(39, brush); // CREATEBRUSHINDIRECT: handle 2
        record(37, ints({1}));
        record(37, ints({2}));
        const QRect bounds = item.points.boundingRect();
        Bytes points;
        for (int v : {bounds.left(), bounds.top(), bounds.right(), bounds.bottom()})
            points.i32(v);
        points.u32(static_cast<uint32_t>(item.points.size()));
        for (const QPoint& p : item.points) {
            points.i16(p.x());
            points.i16(p.y());
        }
        record(item.kind == TMetaItem::Polygon ? 86 : 87, points); // POLYGON16 / POLYLINE16
        record(40, ints({1}));
        record(40, ints({2}));
    }
    Bytes eof;
    eof.u32(0);
    eof.u32(16);
    eof.u32(20);
    record(14, eof);

    Bytes header;
    const uint32_t headerSize = 88;
    header.u32(1);
    header.u32(headerSize);
    for (int v : {0, 0, width_ - 1, height_ - 1})
        header.i32(v);
    // The frame in hundredths of a millimetre, at 96 pixels an inch.
    for (int v : {0, 0, (width_ - 1) * 2540 / 96, (height_ - 1) * 2540 / 96})
        header.i32(v);
    header.u32(0x464D4520);
    header.u32(0x10000);
    header.u32(static_cast<uint32_t>(headerSize + body.data.size()));
    header.u32(static_cast<uint32_t>(records + 1));
    header.u16(3); // handles: the metafile's own, a pen or font, a brush
    header.u16(0);
    header.u32(0);
    header.u32(0);
    header.u32(0);
    header.i32(width_);
    header.i32(height_);
    header.i32(width_ * 254 / 960);
    header.i32(height_ * 254 / 960);
    return header.data + body.data;
}

} // namespace lumora
