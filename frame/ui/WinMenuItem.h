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

    QWidget* ownerForm() const { return m_ownerForm; }
    QMenuBar* mainMenu() const { return m_mainMenu; }

private:
    QPointer<QWidget> m_ownerForm;
    QPointer<QMenuBar> m_mainMenu;
};

class TWindowsList : public QObject {
    Q_OBJECT
public:
    TWindowsList();
    ~TWindowsList() override; // deletes the window menus still registered

    void add(TWindowsMenuItem* item);
    void remove(TWindowsMenuItem* item); // without deleting it
    const std::vector<TWindowsMenuItem*>& items() const { return m_items; }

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
    std::vector<TWindowsMenuItem*> m_items;
    QList<QPointer<QWidget>> m_activationOrder; // most recent first
};

extern TWindowsList* windowsList; // made by the desktop at start-up

} // namespace lumora
