// A paint device that records what is drawn on it (lines, polylines, filled
// polygons, text) and writes the records as a Windows metafile (WMF, with the
// placeable header) or an enhanced metafile (EMF), so that a chart drawn onto
// it stays vector graphics in other programs.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPolygon>
#include <QString>

#include <memory>
#include <vector>

namespace lumora {

struct TMetaItem {
    enum Kind { Polyline, Polygon, Text } kind = Polyline;
    QPolygon points; // device pixels
    QColor pen;      // invalid: no pen
    int penWidth = 1;
    QColor brush; // invalid: no fill
    QString text;
    QString fontFamily;
    int fontPixels = 12;
    bool bold = false;
    int escapement = 0; // tenths of a degree, counter-clockwise
};

class TMetafileRecorder : public QPaintDevice {
public:
    TMetafileRecorder(int width, int height);
    ~TMetafileRecorder() override;

    QPaintEngine* paintEngine() const override;
    const std::vector<TMetaItem>& items() const { return items_; }
    void add(TMetaItem item) { items_.push_back(std::move(item)); }

    QByteArray wmfBytes() const;
    QByteArray emfBytes() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int width_;
    int height_;
    std::unique_ptr<QPaintEngine> engine_;
    std::vector<TMetaItem> items_;
};

} // namespace lumora
