// The file filters a device family gives ("Nereon Files (*.asc,*.bin)|*.asc;*.bin"):
// which files they name, and the same filters as the file dialogs take them.
#pragma once

#include "data/DataDialogs.h"

#include <QString>
#include <QStringList>

namespace lumora {

// "Description (*.a *.b)" for each description and pattern pair: the data
// dialogs' reading of such filters, so every dialog offers them alike.
inline QStringList fileDialogFilters(const QString& filter)
{
    return dataDialogFilters(filter);
}

// The file's extension, lower-cased with its dot, occurs in the filter.
bool filterHasExtension(const QString& filter, const QString& fileName);

} // namespace lumora
