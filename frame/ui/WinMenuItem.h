// The "&Window" menu that every main window carries: "&Cascade", a separator
// and one entry per other open window. `windowsList` knows every such menu, so
// all of them are rebuilt at once when windows come and go, and menus that a
// device put into the windows' menu bars (marked with the device's tag) are
// renamed or removed everywhere.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <vector>

class QAction;

namespace lumora {

// Tags mark the top-level menus a device inserts into menu bars.
void setMenuTag(QAction* action, int tag);
int menuTag(const QAction* action); // 0 when untagged

class TWindowsMenuItem : public QMenu {
    Q_OBJECT
public:
    // Owned by its form; registers itself with `windowsList`. The form inserts
    // it into its menu bar.
    TWindowsMenuItem(QWidget* ownerForm, QMenuBar* mainMenu);
    ~TWindowsMenuItem() override;

    QWidget* ownerForm() const { return ownerForm_; }
    QMenuBar* mainMenu() const { return mainMenu_; }

private:
    QPointer<QWidget> ownerForm_;
    QPointer<QMenuBar> mainMenu_;
};

class TWindowsList : public QObject {
    Q_OBJECT
public:
    TWindowsList();
    ~TWindowsList() override; // deletes the window menus still registered

    void add(TWindowsMenuItem* item);
    void remove(TWindowsMenuItem* item); // without deleting it
    const std::vector<TWindowsMenuItem*>& items() const { return items_; }

    void rebuildWindowMenus();
    void setMenuCaption(int tag, const QString& caption);
    void removeMenus(int tag);
    // Brings back every listed window whose caption matches the entry's.
    void windowItemClick(const QString& entryCaption);
    void cascadeClick();

    // The application's windows, most recently active first.
    QList<QWidget*> forms() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<TWindowsMenuItem*> items_;
    QList<QPointer<QWidget>> activationOrder_; // most recent first
};

extern TWindowsList* windowsList; // made by the desktop at start-up

} // namespace lumora
