// A folder picker: the user chooses a folder through the dialogs layer, which
// opens with `Directory` selected (the top of the file system when empty).
#pragma once

#include <QObject>
#include <QString>

namespace lumora {

class TBrowseFolders : public QObject {
public:
    explicit TBrowseFolders(QObject* owner = nullptr);

    // True with `Directory` set to the chosen folder; false when cancelled,
    // `Directory` then unchanged.
    bool Execute();

    QString Directory; // in: the folder selected at first; out: the chosen one
    QString Title;     // the instruction shown to the user
};

} // namespace lumora
