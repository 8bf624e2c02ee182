#include "link/RawCaptureFile.h"

#include "platform/RegularFile.h"

#include <QFile>

namespace lumora {

namespace {

// A header is a few short lines; anything longer holds bytes.
constexpr qint64 longestHeader = 4096;

} // namespace

bool rawCaptureHoldsBytes(const QString& path)
{
    // The user may name a FIFO or a device as the capture: it is never
    // waited on, and counts as holding bytes, as one that cannot be read.
    QFile file;
    if (!openRegularFile(file, path))
        return true;
    if (file.size() == 0)
        return false;
    if (file.size() > longestHeader)
        return true;
    const QByteArray text = file.readAll();
    static const QByteArray start = "[Header]\r";
    static const QByteArray end = "\r[Raw]\r";
    return !(text.startsWith(start) && text.endsWith(end) && text.indexOf(end) == text.size() - end.size());
}

} // namespace lumora
