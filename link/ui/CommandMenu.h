// A window's "Commands" menu, built from a command table's menu tree. Opening
// it enables the entries only while the device can run commands; a click runs
// the command through the table's owner, or through the window's own handler
// (the script editor inserts commands instead of running them, whatever the
// device's state). When the table
// goes, every menu built from it is taken away.
#pragma once

#include "link/CommandClasses.h"

#include <QMenu>

#include <functional>

namespace lumora {

class TCommandMenu : public QMenu {
public:
    using CommandClick = std::function<void(TCommand* command)>;

    // A menu for `table`'s tree (the script commands only when filtered).
    // Without `onClick`, a click runs the command through the table's owner.
    TCommandMenu(TCommandCollection& table, bool filtered, QWidget* parent, CommandClick onClick = {});
    ~TCommandMenu() override;

    // The device whose table this menu shows (the tag of its top-level item).
    const ICommandOwner* owner() const { return owner_; }

    // Deletes every menu built for that owner's table; the table calls this
    // through `TCommandCollection::setMenuRemover` when it is destroyed.
    static void removeMenus(const ICommandOwner* owner);
    static void installRemover();

private:
    void fill(QMenu* menu, const TCommandMenuItem& item);
    void enableEntries();

    TCommandCollection* table_;
    const ICommandOwner* owner_;
    std::unique_ptr<TCommandMenuItem> tree_;
    CommandClick onClick_;
};

} // namespace lumora
