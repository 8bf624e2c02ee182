#include "devices/FileFilter.h"

#include <QRegularExpression>

namespace lumora {

QStringList fileDialogFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // The description's own pattern list uses commas, which the dialog
        // would read as one pattern: the patterns after the bar replace it.
        description.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

bool filterHasExtension(const QString& filter, const QString& fileName)
{
    const int dot = static_cast<int>(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot < 0 || dot == fileName.size() - 1)
        return false;
    return filter.toLower().contains(fileName.mid(dot).toLower());
}

} // namespace lumora
