// An icon list held only in memory: the rows of icons that no desktop shows
// (devices made to read data files) and of tests without a desktop.
#pragma once

#include "frame/IconRow.h"

#include <QString>

#include <memory>
#include <vector>

namespace lumora {

// Every field is a plain value held in the row itself; only index() depends on the list it belongs
// to.
class TMemoryIconRow : public IIconRow {
public:
    // list is the owning view's vector, which the row reads but does not own; it must outlive the
    // row.
    TMemoryIconRow(const QString& caption, const std::vector<std::unique_ptr<TMemoryIconRow>>* list);
    QString caption() const override { return caption_; }
    void setCaption(const QString& caption) override { caption_ = caption; }
    QString subItem(int index) const override;
    void setSubItem(int index, const QString& text) override;
    int imageIndex() const override { return image_; }
    void setImageIndex(int index) override { image_ = index; }
    int stateIndex() const override { return state_; }
    void setStateIndex(int index) override { state_ = index; }
    bool isSelected() const override { return selected_; }
    void setSelected(bool selected) override { selected_ = selected; }
    int index() const override;
    TLumIcon* icon() const override { return icon_; }
    void setIcon(TLumIcon* icon) override { icon_ = icon; }

private:
    QString caption_;
    QString subItems_[subItemCount];
    // Starts at -1, the "no picture" value of IIconRow.
    int image_ = -1;
    int state_ = 0;
    bool selected_ = false;
    // Not owned: the row only stores whatever icon is set, null until then.
    TLumIcon* icon_ = nullptr;
    // Read only by index(), which searches this vector for the row's own address.
    const std::vector<std::unique_ptr<TMemoryIconRow>>* list_;
};

// Owns every row it adds; each row is its own heap object, so pointers returned by addRow stay
// valid while later rows are added or other rows deleted.
class TMemoryIconView : public IIconView {
public:
    IIconRow* addRow(const QString& caption) override;
    void deleteRow(IIconRow* row) override;
    bool holdsRow(const IIconRow* row) const override;
    int count() const override { return static_cast<int>(rows_.size()); }
    IIconRow* rowAt(int index) const override;

private:
    // The vector's order is the row order, so rowAt(i) and the row's index() agree.
    std::vector<std::unique_ptr<TMemoryIconRow>> rows_;
};

} // namespace lumora
