// An icon's window without a screen: it records what the icon asks of it
// (caption, placement, action updates) so tests can look.
#pragma once

#include "frame/ItemWindow.h"
#include "platform/RegDef.h"

#include <QRect>
#include <QSize>
#include <QString>

namespace lumora::test {

class FakeItemWindow : public IItemForm, public IPlacedWindow {
public:
    // IItemForm
    QObject* getForm() override { return nullptr; }
    QObject* getMenuItems() override { return hasMenu ? reinterpret_cast<QObject*>(this) : nullptr; }
    void setIcon(TLumIcon* icon) override { owner = icon; }
    TLumIcon* getIcon() const override { return owner; }
    void updateActions() override { ++actionUpdates; }
    void setStorageMode(int mode) override { windowCaption = makeStoringCaption(mode, windowCaption); }
    IPlacedWindow& placement() override { return *this; }
    QString caption() const override { return windowCaption; }
    void setCaption(const QString& caption) override { windowCaption = caption; }
    void closeWindow() override { visible = false; }
    // IPlacedWindow
    QRect placementGeometry() const override { return geometry; }
    void setPlacementGeometry(const QRect& g) override { geometry = g; }
    int placementState() const override { return state; }
    void setPlacementState(int s) override { state = s; }
    bool placementVisible() const override { return visible; }
    void setPlacementVisible(bool v) override { visible = v; }
    QSize screenSize() const override { return {1000, 800}; }

    bool hasMenu = false;
    TLumIcon* owner = nullptr;
    int actionUpdates = 0;
    QString windowCaption;
    QRect geometry;
    int state = 0;
    bool visible = false;
};

} // namespace lumora::test
