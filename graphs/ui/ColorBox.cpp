#include "graphs/ui/ColorBox.h"

#include "graphs/ui/ColorValue.h"

#include <QColorDialog>
#include <QIcon>
#include <QPixmap>

namespace lumora {

namespace {

struct NamedColor {
    const char* name;
    uint32_t value; // 0x00BBGGRR
};
const NamedColor kColors[] = {
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0},
    {"Sky Blue", 0xF0CAA6},
    {"Cream", 0xF0FBFF},
    {"Medium Gray", 0xA4A0A0},
};

QIcon swatch(uint32_t value)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(toQColor(value));
    return QIcon(pixmap);
}

} // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent)
{
    for (const NamedColor& c : kColors)
        addItem(swatch(c.value), QString::fromLatin1(c.name), c.value);
    addItem(swatch(0xFFFFFF), QStringLiteral("Custom..."), 0xFFFFFFu);
    connect(this, &QComboBox::activated, this, &TColorBox::itemActivated);
}

void TColorBox::setColor(uint32_t color)
{
    lastColor_ = color;
    const int index = findData(color);
    if (index >= 0 && index != customIndex())
        setCurrentIndex(index);
    else
        setCustomColor(color);
}

uint32_t TColorBox::color() const
{
    return currentData().toUInt();
}

void TColorBox::setCustomColor(uint32_t color)
{
    setItemData(customIndex(), color);
    setItemIcon(customIndex(), swatch(color));
    setCurrentIndex(customIndex());
}

void TColorBox::itemActivated(int index)
{
    if (index != customIndex()) {
        lastColor_ = color();
        return;
    }
    uint32_t chosen = lastColor_;
    bool ok = false;
    if (chooseColor) {
        ok = chooseColor(this, chosen);
    } else {
        const QColor picked = QColorDialog::getColor(toQColor(chosen), window(), QStringLiteral("Color"));
        ok = picked.isValid();
        if (ok)
            chosen = fromQColor(picked);
    }
    if (ok)
        lastColor_ = chosen;
    // A cancelled choice keeps the colour shown before.
    setColor(lastColor_);
}

} // namespace lumora
