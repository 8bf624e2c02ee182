// The whole program with a user's clicks: a click in any of the desktop's
// views selects the instrument it lands on, and the device actions act on
// that instrument; a click in any of the explorer's views selects the file,
// and Get File(s) fetches that file.
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include <QMenu>

using namespace lumora;
using namespace lumora::test;

namespace {

// Adds three helpers for the tests below: a click where no icon lies, the device menus the icons'
// popup shows, and an instrument's item window as a widget.
class SelectionRoad : public RoadFixture {
protected:
    // The user clicks where the view shows no item.
    void clickEmptySpace()
    {
        // The point 4 pixels inside the viewport's bottom-right corner is the click target; the
        // assertion stops the test if an icon sits there, since a click on it would select rather
        // than clear.
        QAbstractItemView& view = *desktop().currentView();
        const QPoint corner = view.viewport()->rect().bottomRight() - QPoint(4, 4);
        ASSERT_FALSE(view.indexAt(corner).isValid()) << "no icon in the corner";
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        // The desktop's LumIconViewSelectItem runs after the mouse click, so the checks that
        // follow see the desktop's state after that handler.
        desktop().LumIconViewSelectItem();
    }

    // The command menus the icons' popup shows, by their devices' names.
    QStringList popupDeviceMenus()
    {
        // The popup is built first so its actions are current. Only actions carrying a submenu are
        // counted, by that submenu's title, so plain commands never appear in the list.
        desktop().LumIconPopupMenuPopup();
        QStringList names;
        for (QAction* action : desktop().LumIconPopupMenu->actions())
            if (action->menu())
                names << action->menu()->title();
        return names;
    }

    static QWidget* itemWindow(TDevice& device)
    {
        // Null when the device has no item window or its form is not a QWidget; the tests assert
        // non-null before they hide or show it.
        IItemForm* window = device.getItemWindow();
        return window ? qobject_cast<QWidget*>(window->getForm()) : nullptr;
    }
};

TEST_F(SelectionRoad, AClickOnAnIconSelectsThatInstrumentInEveryDesktopView)
{
    TNereon* first = startConnected();
    ASSERT_NE(first, nullptr);
    // The other instrument is kept alive to the end of the test, while its connection is in use.
    const OtherInstrument other;
    TNereon* second = connectOther(first);
    ASSERT_NE(second, nullptr);
    // Both item windows must exist, because every round of the loop below hides both.
    ASSERT_NE(itemWindow(*first), nullptr);
    ASSERT_NE(itemWindow(*second), nullptr);

    TLumDesktopForm& form = desktop();
    // Each desktop view, with a name for the failure trace and the action that switches to it.
    const struct {
        const char* name;
        QAction* view;
    } views[] = {
        {"large icons", form.Desktop_LargeIcons},
        {"small icons", form.Desktop_SmallIcons},
        {"list", form.Desktop_List},
        {"details", form.Desktop_Details},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        // Switching first means every check in this round runs in this view.
        view.view->trigger();
        // From whatever the last click left, and from both selected.
        for (const bool bothBefore : {false, true})
            for (TNereon* clicked : {first, second}) {
                TNereon* unclicked = clicked == first ? second : first;
                SCOPED_TRACE(clicked->getName().toStdString() + (bothBefore ? " among both" : ""));
                if (bothBefore)
                    form.Desktop_SelectAllDevices->trigger();
                clickIcon(*clicked);
                EXPECT_TRUE(clicked->isSelected());
                EXPECT_FALSE(unclicked->isSelected());
                // With exactly one instrument selected, every device action must be enabled.
                for (QAction* action : {form.Desktop_Disconnect, form.Desktop_AcquireOnce,
                         form.Desktop_AcquireContinuous, form.Desktop_StopCollect, form.Desktop_LumExplorer,
                         form.Desktop_Setup, form.Desktop_DeleteLumIcon, form.Desktop_ShowLumIconWindow})
                    EXPECT_TRUE(action->isEnabled()) << qPrintable(action->text());
                // The popup must show a device menu for the clicked instrument only.
                EXPECT_EQ(popupDeviceMenus(), QStringList(clicked->getName()));

                // Both windows are hidden first, so Show Window is judged only by which window it
                // brings back.
                itemWindow(*first)->hide();
                itemWindow(*second)->hide();
                form.Desktop_ShowLumIconWindow->trigger();
                EXPECT_TRUE(itemWindow(*clicked)->isVisible());
                EXPECT_FALSE(itemWindow(*unclicked)->isVisible());
            }

        // Ctrl and Shift extend the selection, and Ctrl takes an icon out of it.
        clickIcon(*first);
        clickIcon(*second, Qt::ControlModifier);
        EXPECT_TRUE(first->isSelected() && second->isSelected()) << "Ctrl-click adds";
        clickIcon(*first, Qt::ControlModifier);
        EXPECT_FALSE(first->isSelected()) << "Ctrl-click takes out";
        EXPECT_TRUE(second->isSelected());
        clickIcon(*first);
        clickIcon(*second, Qt::ShiftModifier);
        EXPECT_TRUE(first->isSelected() && second->isSelected()) << "Shift-click adds";

        // Empty space clears the selection: with two instruments nothing is
        // then to act on.
        clickEmptySpace();
        EXPECT_FALSE(first->isSelected() || second->isSelected());
        EXPECT_FALSE(form.Desktop_Disconnect->isEnabled());
        EXPECT_TRUE(popupDeviceMenus().isEmpty());
    }

    // A click on the one selected icon still renames it.
    form.Desktop_LargeIcons->trigger();
    // The first click selects the second instrument. The second click lands on the one selected
    // icon and starts the in-place rename, seen as an editor widget on its model index within 3000
    // ms.
    clickIcon(*second);
    clickIcon(*second);
    const QModelIndex secondIndex = form.visibleModel().indexOf(second->getListItem());
    EXPECT_TRUE(waitUntil([&] { return form.currentView()->indexWidget(secondIndex) != nullptr; }, 3000))
        << "the rename started";
    // Nothing is typed into the editor, so moving the click away ends the rename with the name
    // unchanged.
    clickIcon(*first);
    clickIcon(*second);
    EXPECT_EQ(second->getName(), QStringLiteral("NX0043"));

    // Disconnect acts on the clicked instrument only.
    form.Desktop_Disconnect->trigger();
    EXPECT_FALSE(second->isConnected());
    EXPECT_TRUE(first->isConnected());
}

TEST_F(SelectionRoad, AClickOnAFileSelectsItInEveryExplorerView)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    // Two files let a click move between them; each holds "the file " plus its name plus CRLF,
    // checked after the fetch.
    const QStringList files = {QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")};
    for (const QString& file : files)
        nereon.putFile(file, "the file " + file.toLatin1() + "\r\n");
    TLumExplorerForm* explorer = openExplorer(*device, files.last());
    ASSERT_NE(explorer, nullptr);

    // Finds the explorer's action by its caption, mnemonic ampersand included; null when none
    // matches, which the asserts catch.
    const auto action = [explorer](const QString& caption) -> QAction* {
        for (QAction* found : explorer->findChildren<QAction*>())
            if (found->text() == caption)
                return found;
        return nullptr;
    };
    QAction* selectAll = action(QStringLiteral("Select &All"));
    ASSERT_NE(selectAll, nullptr);
    for (const QString& caption : {QStringLiteral("Lar&ge Icons"), QStringLiteral("S&mall Icons"),
             QStringLiteral("&List"), QStringLiteral("&Details")}) {
        SCOPED_TRACE(caption.toStdString());
        QAction* view = action(caption);
        ASSERT_NE(view, nullptr);
        view->trigger();
        for (const QString& file : files) {
            SCOPED_TRACE(file.toStdString());
            // Select All first, so a click on a file that is already selected must narrow the
            // selection to that file.
            selectAll->trigger();
            clickFile(*explorer, file);
            EXPECT_EQ(explorer->selectedNames(), QStringList(file)) << "a click among the selected";
            // The click moves to the other file and back, so the selection must follow both
            // clicks.
            clickFile(*explorer, file == files.first() ? files.last() : files.first());
            clickFile(*explorer, file);
            EXPECT_EQ(explorer->selectedNames(), QStringList(file));

            // A fresh folder each round means the folder listing can hold only the file this round
            // fetched; on failure, the messages shown since `before` are printed.
            TempFolder downloads;
            scripted.answerFolder(downloads.path());
            const std::size_t before = scripted.messages().size();
            explorer->Explorer_GetFile->trigger();
            EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files), QStringList(file))
                << qPrintable(scripted.shownSince(before).join(QStringLiteral(" | ")));
            EXPECT_EQ(readFile(downloads.filePath(file)), "the file " + file.toLatin1() + "\r\n");
        }
    }
}

} // namespace
