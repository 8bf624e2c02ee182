#include "devices/FileFilter.h"

#include <QStringList>

namespace lumora {

bool filterHasExtension(const QString& filter, const QString& fileName)
{
    const int dot = static_cast<int>(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot < 0 || dot == fileName.size() - 1)
        return false;
    // Whole patterns only: ".b" is not in "*.bin", nor is a description's text
    // a pattern. A filter without bars is one pattern list.
    const QString wanted = QLatin1Char('*') + fileName.mid(dot);
    const QStringList parts = filter.split(QLatin1Char('|'));
    const int step = parts.size() > 1 ? 2 : 1; // descriptions and patterns alternate
    for (int i = step - 1; i < parts.size(); i += step)
        for (const QString& pattern : parts[i].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (pattern.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace lumora
