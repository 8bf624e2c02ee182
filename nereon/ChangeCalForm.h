// Associations of calibration files with instruments (device type and serial
// number), kept in the settings store under
// "\SOFTWARE\Tervane\Lumora\Calibrations\<type>\<serial>", value "CalFile".
// `TCalAssociations` reads and writes them; `TCalAssociationList` is the
// editable list behind the "Change Calibration Associations" dialog.
#pragma once

#include "nereon/Calibration.h"

#include <QList>
#include <QString>

#include <functional>

namespace lumora {

struct TCalAssociation {
    QString deviceType;
    QString serial;
    QString calFile;
};

class TCalAssociations : public ICalibrationAssociations {
public:
    static const QString baseKey; // "\SOFTWARE\Tervane\Lumora\Calibrations"

    QString getCalFile(const QString& deviceType, const QString& serial) override;
    // Reloads the calibrations of that serial from the file and re-processes
    // their data, then stores the association for the current user. A file
    // that does not load is not stored (false): the earlier association stays.
    bool setCalAssociation(const QString& deviceType, const QString& serial, const QString& fileName);
    QString selectCalFile(const QString& deviceType, const QString& serial, const QString& current) override;

    // Every association, read where `getCalFile` reads.
    QList<TCalAssociation> readAll() const;
    // Whether the association of another instrument than this type and
    // serial names `file`.
    bool isNamedByAnother(const QString& deviceType, const QString& serial, const QString& file) const;
    // Deletes the `deleted` associations (and device-type keys left empty),
    // then writes `entries`, all for the current user.
    void write(const QList<TCalAssociation>& deleted, const QList<TCalAssociation>& entries) const;

    // Device types and serials are key components: these characters would
    // nest keys or break the store, so they are stored escaped and refused
    // in what the user types.
    static bool isValidKeyComponent(const QString& text);
    static QString escapeKeyComponent(const QString& text);
    static QString unescapeKeyComponent(const QString& text);
    static QString associationKey(const QString& deviceType, const QString& serial);
};

// The store the calibration list uses unless another is installed.
TCalAssociations& defaultCalAssociations();

// The dialog's model: the associations shown, plus those deleted in this
// program run (applied before the shown ones are written back on OK).
class TCalAssociationList {
public:
    // Asks for a text in a one-line box; false when cancelled.
    using AskText = std::function<bool(const QString& caption, const QString& prompt, QString& text)>;

    explicit TCalAssociationList(TCalAssociations& store) : store(store) { }

    void load(); // what showing the dialog does
    int count() const { return int(entries.size()); }
    const QList<TCalAssociation>& items() const { return entries; }
    const QList<TCalAssociation>& deletedItems() const { return deleted; }

    // Edits entry `index` (asking type and serial first when one is empty,
    // then the file); true when the entry changed.
    bool edit(int index, const AskText& ask);
    // Appends an entry and edits it; the entry is dropped again when it ends
    // without a file. True when one was added.
    bool add(const AskText& ask);
    void remove(int index);
    void commit() const { store.write(deleted, entries); }

private:
    // Asks until the text is a valid key component or the user cancels.
    bool askComponent(const AskText& ask, const QString& caption, const QString& prompt, QString& text) const;

    TCalAssociations& store;
    QList<TCalAssociation> entries;
    QList<TCalAssociation> deleted;
};

} // namespace lumora
