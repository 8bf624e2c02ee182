#include "link/ui/CommandMenu.h"

#include <QAction>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

// Every command menu alive (main thread only), so a table that goes can take
// its menus away from all windows.
std::vector<TCommandMenu*>& liveMenus()
{
    static std::vector<TCommandMenu*> menus;
    return menus;
}

} // namespace

TCommandMenu::TCommandMenu(TCommandCollection& table, bool filtered, QWidget* parent, CommandClick onClick)
    : QMenu(parent)
    , table_(&table)
    , owner_(table.owner())
    , tree_(table.buildMenu(filtered))
    , onClick_(std::move(onClick))
{
    setTitle(tree_->caption);
    fill(this, *tree_);
    // A menu with a handler of its own (the script editor's Insert Command)
    // runs nothing on the device, so it does not follow the device's state.
    if (!onClick_)
        connect(this, &QMenu::aboutToShow, this, &TCommandMenu::enableEntries);
    liveMenus().push_back(this);
    installRemover();
}

TCommandMenu::~TCommandMenu()
{
    auto& menus = liveMenus();
    menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
}

void TCommandMenu::fill(QMenu* menu, const TCommandMenuItem& item)
{
    for (const auto& child : item.children) {
        if (!child->visible)
            continue;
        if (child->isSeparator()) {
            menu->addSeparator();
            continue;
        }
        if (!child->children.empty()) {
            fill(menu->addMenu(child->caption), *child);
            continue;
        }
        const TCommandMenuItem* entry = child.get();
        QAction* action = menu->addAction(child->caption);
        connect(action, &QAction::triggered, this, [this, entry] {
            if (!table_)
                return; // the table is gone; this menu is on its way out
            if (onClick_) {
                if (TCommand* command = table_->findCommandForMenuItem(entry))
                    onClick_(command);
            } else {
                table_->commandMenuClick(entry);
            }
        });
    }
}

void TCommandMenu::enableEntries()
{
    if (!table_)
        return;
    table_->rootMenuClick(*tree_);
    // The menu's top-level actions are the tree's visible children, in order.
    const QList<QAction*> entries = actions();
    qsizetype index = 0;
    for (const auto& child : tree_->children) {
        if (!child->visible)
            continue;
        if (index >= entries.size())
            break;
        entries[index++]->setEnabled(child->enabled);
    }
}

void TCommandMenu::removeMenus(const ICommandOwner* owner)
{
    for (TCommandMenu* menu : liveMenus()) {
        if (menu->owner_ != owner || !menu->table_)
            continue;
        menu->table_ = nullptr;
        menu->menuAction()->setVisible(false);
        menu->deleteLater(); // may be called from one of its own clicks
    }
}

void TCommandMenu::installRemover()
{
    TCommandCollection::setMenuRemover(&TCommandMenu::removeMenus);
}

} // namespace lumora
