// The file filters a device family gives ("Nereon Files (*.asc,*.bin)|*.asc;*.bin"):
// which files they name. The file dialogs read them with dataDialogFilters
// (data/DataDialogs.h).
#pragma once

#include <QString>

namespace lumora {

// One of the filter's patterns is "*" and the file's extension, letter case
// ignored (descriptions are not patterns).
bool filterHasExtension(const QString& filter, const QString& fileName);

} // namespace lumora
