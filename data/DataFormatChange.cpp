// A data set whose records change in format while a device feeds it: the
// question about the records of the earlier format, and their save.
#include "data/DataClasses.h"

#include "data/DataDialogs.h"
#include "platform/Dialogs.h"

#include <QFileInfo>

namespace lumora {

void TDataSet::askToSaveBeforeFormatChange(TRecord newRecord)
{
    const std::weak_ptr<bool> alive = alive_;
    const QString question = QStringLiteral("Data from ") + source
        + QStringLiteral(" has changed in format. \rPrevious data will be discarded.  Save data so far?");
    if (dialogs().message(question, QStringLiteral("Information"), ButtonsYesNo, MessageIcon::Information)
        != ButtonYes)
        return;
    if (alive.expired())
        return;

    TDataSaveDialog& dialog = dataSaveDialog();
    dialog.enableNormal(true);
    dialog.enableTransposed(canTranspose);
    dialog.enableRaw(false); // nothing here saves a raw capture
    dialog.setRaw(false);
    dialog.loadInitialDir();
    dialog.setFileName(QFileInfo(dataFilePath).fileName());
    for (;;) {
        if (!dialog.execute() || alive.expired())
            break;
        const QString chosen = dialog.fileName();
        // Named once: the files asked about are the files written.
        const QString normalTarget
            = dialog.normal() ? saveTargetName(chosen, QStringLiteral(".DAT")) : QString();
        const QString transposedTarget
            = dialog.transposed() ? saveTargetName(chosen, QStringLiteral(".DTT")) : QString();
        QStringList targets;
        for (const QString& target : {normalTarget, transposedTarget})
            if (!target.isEmpty())
                targets << target;
        bool overwriteAll = true;
        for (const QString& target : std::as_const(targets)) {
            if (!QFileInfo::exists(target))
                continue;
            const QString ask = QStringLiteral("File \"") + target + QStringLiteral("\" exists. Overwrite?");
            if (dialogs().message(ask, QStringLiteral("Information"), ButtonsYesNo, MessageIcon::Information)
                != ButtonYes)
                overwriteAll = false;
            if (alive.expired())
                return;
        }
        if (targets.isEmpty() || !overwriteAll)
            continue;
        // Everything before the record of the new format.
        const int last = static_cast<int>(processedRecords.indexOf(newRecord)) - 1;
        if (last < 0
            || saveTo(normalTarget, transposedTarget, dialog.delimiter(), dialog.maxColumns(), 0, last))
            break;
        if (alive.expired())
            return;
    }
    if (!alive.expired())
        dialog.saveInitialDir();
}

} // namespace lumora
