// The desktop's icon pictures: two picture lists (large 64 × 64, small
// 32 × 32) holding three pictures per icon: plain, framed (the port is open)
// and framed with a flash (bytes arrived). The program's own picture files
// ("Icons/Tervane.bmp", "Icons/Graph32.bmp", "Devices/Nereon/Nereon2.bmp" in
// the program folder) are drawn here when they are not on disk; a picture
// file on disk always wins.
#pragma once

#include "frame/IconRow.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <vector>

namespace lumora {

inline constexpr int largePictureSize = 64;
inline constexpr int smallPictureSize = 32;

// The pictures, drawn at any size (they are designed on a 64-pixel grid).
QImage drawInstrumentPicture(int size);
QImage drawGraphPicture(int size);
QImage drawUnknownPicture(int size); // when an icon's picture file cannot be read
QImage drawFrameOverlay(int size);   // the port is open
QImage drawFlashOverlay(int size);   // bytes arrived since the last look

// Finds a picture file written as a Windows path: "\" or "/" separators, and
// letter case that may differ from the file on disk. Returns the path of the
// file found, or the empty text.
QString findPictureFile(const QString& path);

class TIconImageLists : public IIconPictures {
public:
    TIconImageLists();

    bool pictureExists(const QString& path) const override;
    int buildPictures(int firstIndex, const QString& path, bool& loaded) override;

    int count() const { return static_cast<int>(large_.size()); }
    QImage largePicture(int index) const;
    QImage smallPicture(int index) const;
    // Both sizes of one picture, for item views (decoration of an icon row).
    QIcon icon(int index) const;

private:
    QImage loadPicture(const QString& path) const; // null when it cannot be read
    void put(int index, const QImage& large, const QImage& small);

    std::vector<QImage> large_;
    std::vector<QImage> small_;
    std::vector<QIcon> icons_;
};

} // namespace lumora
