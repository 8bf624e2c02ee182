/*
 * Keeps a register of every "&Window" menu and, through an application-wide event filter, the
 * order in which top-level forms were last activated. rebuildWindowMenus refills each menu with
 * Cascade and one entry for every visible, enabled form other than the menu's owner; choosing an
 * entry brings forward the forms with that caption. Main-menu actions carry an integer tag in a
 * dynamic property, so entries can be renamed or removed by tag across all main menus.
 */
#include "frame/ui/WinMenuItem.h"

#include "platform/RegDef.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenuBar>

#include <algorithm>

namespace lumora {

TWindowsList* windowsList = nullptr;

namespace {

// The dynamic property name under which an action's tag is stored.
const char tagProperty[] = "lumoraMenuTag";

// Captions compare without letter case and without "&" hot-key marks.
QString plainCaption(QString caption)
{
    // For example "&Data" and "DATA" both become "data".
    return caption.remove(QLatin1Char('&')).toLower();
}

bool isForm(const QWidget* widget)
{
    // A popped-up menu is a window too, so menus are excluded; only plain windows and dialogs
    // count as forms.
    if (!widget->isWindow() || qobject_cast<const QMenu*>(widget))
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

void setMenuTag(QAction* action, int tag)
{
    action->setProperty(tagProperty, tag);
}

int menuTag(const QAction* action)
{
    // A null action or one never tagged reads as 0.
    return action ? action->property(tagProperty).toInt() : 0;
}

TWindowsMenuItem::TWindowsMenuItem(QWidget* ownerForm, QMenuBar* mainMenu)
    : QMenu(QStringLiteral("&Window"), ownerForm), ownerForm_(ownerForm), mainMenu_(mainMenu)
{
    // Registers only when the list exists; a menu made before the list is never tracked.
    if (windowsList)
        windowsList->add(this);
}

TWindowsMenuItem::~TWindowsMenuItem()
{
    if (windowsList)
        windowsList->remove(this);
}

TWindowsList::TWindowsList()
{
    // A filter on the application sees the events of every object, which is what catches each
    // window's WindowActivate.
    qApp->installEventFilter(this);
}

TWindowsList::~TWindowsList()
{
    qApp->removeEventFilter(this);
    // The list owns the menus still in it; each one takes itself out as it goes.
    while (!items_.empty())
        delete items_.back();
}

void TWindowsList::add(TWindowsMenuItem* item)
{
    // Adding a menu twice keeps a single entry.
    if (std::find(items_.begin(), items_.end(), item) == items_.end())
        items_.push_back(item);
}

void TWindowsList::remove(TWindowsMenuItem* item)
{
    std::erase(items_, item);
}

bool TWindowsList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isForm(widget)) {
            // Moved to the front, so the list runs from most to least recently activated; its
            // pointers become null when their windows are destroyed.
            activationOrder_.removeAll(widget);
            activationOrder_.prepend(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

QList<QWidget*> TWindowsList::forms() const
{
    QList<QWidget*> ordered;
    const QList<QWidget*> topLevel = QApplication::topLevelWidgets();
    // Activation order first, skipping destroyed windows and those no longer top-level; then every
    // other form in the order of topLevelWidgets.
    for (const QPointer<QWidget>& widget : activationOrder_)
        if (widget && topLevel.contains(widget.data()))
            ordered << widget.data();
    for (QWidget* widget : topLevel)
        if (isForm(widget) && !ordered.contains(widget))
            ordered << widget;
    return ordered;
}

void TWindowsList::rebuildWindowMenus()
{
    const QList<QWidget*> allForms = forms();
    for (TWindowsMenuItem* item : items_) {
        item->clear();
        item->addAction(QStringLiteral("&Cascade"), this, &TWindowsList::cascadeClick);
        item->addSeparator();
        for (QWidget* form : allForms) {
            if (!form->isVisible() || !form->isEnabled() || form == item->ownerForm())
                continue;
            const QString caption = form->windowTitle();
            // "&" is doubled so the title shows a literal ampersand rather than a hot-key mark;
            // the lambda keeps the original title.
            QAction* entry = item->addAction(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
            // The entry finds its window by caption, not by pointer, so every form with that title
            // answers it.
            connect(entry, &QAction::triggered, this, [this, caption] { windowItemClick(caption); });
        }
    }
}

void TWindowsList::setMenuCaption(int tag, const QString& caption)
{
    for (TWindowsMenuItem* item : items_) {
        if (!item->mainMenu())
            continue;
        // Only the top-level actions of each main menu bar are searched.
        for (QAction* action : item->mainMenu()->actions())
            if (menuTag(action) == tag)
                action->setText(caption);
    }
}

void TWindowsList::removeMenus(int tag)
{
    for (TWindowsMenuItem* item : items_) {
        QMenuBar* bar = item->mainMenu();
        if (!bar)
            continue;
        for (QAction* action : bar->actions()) {
            if (menuTag(action) != tag)
                continue;
            // actions() returns a list by value, so removing actions from the bar does not disturb
            // the loop.
            bar->removeAction(action);
            // Later, so a menu can be removed from inside one of its own entries.
            if (QMenu* menu = action->menu())
                menu->deleteLater();
            else
                action->deleteLater();
        }
    }
}

void TWindowsList::windowItemClick(const QString& entryCaption)
{
    const QString wanted = plainCaption(entryCaption);
    for (QWidget* form : forms()) {
        // Captions compare through plainCaption, and every matching form is brought up, not only
        // the first.
        if (!form->isVisible() || !form->isEnabled() || plainCaption(form->windowTitle()) != wanted)
            continue;
        // A minimised or maximised form is only restored to normal size.
        if (form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
            form->showNormal();
        } else {
            form->show();
            form->raise();
            form->activateWindow();
        }
    }
}

void TWindowsList::cascadeClick()
{
    // A copy: showing and focusing the windows reorders the activation list.
    const QList<QWidget*> snapshot = forms();
    const int screenWidth = currentScreenSize().width();
    int step = 0;
    // Walks from least to most recently active, so the most recent form is raised last and ends on
    // top; on a 1920-pixel-wide screen the forms move to (0, 0), (60, 60), (120, 120) and so on.
    for (auto it = snapshot.crbegin(); it != snapshot.crend(); ++it) {
        QWidget* form = *it;
        if (!form->isVisible() || !form->isEnabled())
            continue;
        form->setWindowState(Qt::WindowNoState);
        // Both steps use the screen width, so windows step down in equal steps.
        const int offset = screenWidth * step / 32;
        form->move(offset, offset);
        form->raise();
        form->activateWindow();
        ++step;
    }
}

} // namespace lumora
