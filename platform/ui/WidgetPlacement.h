// Window placement for widgets: the placement functions of RegDef.h applied
// to a top-level QWidget. The position is that of the window's frame, title
// bar included, the size that of its inside; every kept window (the desktop,
// the item windows, the explorer, the script editors, the wizard) is placed
// and saved here, so what is saved is exactly what is restored.
//
// Under Wayland a program cannot place its own top-level windows: sizes,
// states and visibility come back, positions are left to the compositor.
#pragma once

#include "platform/RegDef.h"

#include <QPointer>
#include <QWidget>

namespace lumora {

class TWidgetPlacement : public IPlacedWindow {
public:
    explicit TWidgetPlacement(QWidget* widget);

    QRect placementGeometry() const override;
    void setPlacementGeometry(const QRect& geometry) override;
    int placementState() const override;
    void setPlacementState(int state) override;
    bool placementVisible() const override;
    void setPlacementVisible(bool visible) override;
    QSize screenSize() const override;

private:
    QPointer<QWidget> widget_;
};

void saveFormPlacement(QWidget* form, const QString& section);
void restoreFormPlacement(QWidget* form, const QString& section, bool withStateAndVisible, bool withSize);

} // namespace lumora
