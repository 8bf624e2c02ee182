#include "platform/BrowseFolders.h"

#include "platform/Dialogs.h"

namespace lumora {

TBrowseFolders::TBrowseFolders(QObject* owner) : QObject(owner)
{ }

bool TBrowseFolders::Execute()
{
    const QString chosen = dialogs().chooseFolder(Title, Directory);
    if (chosen.isEmpty())
        return false;
    Directory = chosen;
    return true;
}

} // namespace lumora
