// A desktop icon's row and the list that holds it, as the icons see them. The
// desktop's list models implement these; tests use fakes.
#pragma once

#include <QString>

namespace lumora {

class TLumIcon;

class IIconRow {
public:
    static constexpr int subItemCount = 3;

    virtual ~IIconRow() = default;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual QString subItem(int index) const = 0; // 0 to subItemCount - 1
    virtual void setSubItem(int index, const QString& text) = 0;
    virtual int imageIndex() const = 0; // -1: no picture
    virtual void setImageIndex(int index) = 0;
    virtual int stateIndex() const = 0;
    virtual void setStateIndex(int index) = 0;
    virtual bool isSelected() const = 0;
    virtual void setSelected(bool selected) = 0;
    virtual int index() const = 0; // position in its list
    // The icon the row shows; null while the icon is being deleted.
    virtual TLumIcon* icon() const = 0;
    virtual void setIcon(TLumIcon* icon) = 0;
};

class IIconView {
public:
    virtual ~IIconView() = default;
    virtual IIconRow* addRow(const QString& caption) = 0; // appended; the view owns it
    virtual void deleteRow(IIconRow* row) = 0;            // ignores rows of other views
    virtual bool holdsRow(const IIconRow* row) const = 0;
    virtual int count() const = 0;
    virtual IIconRow* rowAt(int index) const = 0;
    // Rows of that whole caption, letter case ignored.
    int countCaption(const QString& caption) const
    {
        int matches = 0;
        for (int i = 0; i < count(); ++i)
            matches += rowAt(i)->caption().compare(caption, Qt::CaseInsensitive) == 0;
        return matches;
    }
};

// Builds and keeps the three pictures of each icon (plain, framed for an open
// port, framed with a flash for bytes received) in the desktop's two picture
// lists, side by side from a multiple of 3.
class IIconPictures {
public:
    virtual ~IIconPictures() = default;
    // Whether a picture file of that path can be found (on disk or built in).
    virtual bool pictureExists(const QString& path) const = 0;
    // Builds the pictures from the file, replacing those at firstIndex when it
    // is 0 or more, else appending them. Returns the first index; `loaded` is
    // false when the file could not be read and the fallback picture was used.
    virtual int buildPictures(int firstIndex, const QString& path, bool& loaded) = 0;
};

} // namespace lumora
