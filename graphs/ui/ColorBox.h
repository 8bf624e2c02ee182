// A drop-down list of colours with their names: the standard colours, the
// extended ones and, last, "Custom..." which asks for any colour.
#pragma once

#include <QComboBox>

#include <cstdint>
#include <functional>

namespace lumora {

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    // Selects the colour (0x00BBGGRR); one that is not in the list becomes
    // the custom colour.
    void setColor(uint32_t color);
    uint32_t color() const;
    int customIndex() const { return count() - 1; }

    // Asks for a colour starting from `color`; false when the user cancels.
    // Tests put their own answer here; unset, the colour dialog asks.
    static inline std::function<bool(QWidget* parent, uint32_t& color)> chooseColor;

private:
    void itemActivated(int index);
    void setCustomColor(uint32_t color);

    uint32_t lastColor_ = 0;
};

} // namespace lumora
