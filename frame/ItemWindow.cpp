/*
 * Drops any ", Storing" suffix already in the caption, then adds the display-only suffix for
 * acquisition mode 2 alone.
 */
#include "frame/ItemWindow.h"

namespace lumora {

QString makeStoringCaption(int acquisitionMode, const QString& caption)
{
    const qsizetype storing = caption.indexOf(QLatin1String(", Storing"));
    const QString base = storing < 0 ? caption : caption.left(storing);
    if (acquisitionMode == 2)
        return base + QStringLiteral(", Storing to DISPLAY Only.");
    return base;
}

} // namespace lumora
