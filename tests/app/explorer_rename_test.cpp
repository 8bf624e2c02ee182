// The explorer's Rename on a user's road, against the simulated instrument,
// in each of the explorer's views: the name is edited in place, Enter renames
// the instrument's file, Escape leaves it as it was.
#include "RoadFixture.h"

#include <QLineEdit>

using namespace lumora;
using namespace lumora::test;

namespace {

class ExplorerRename : public RoadFixture {
protected:
    static QAction* viewEntry(const TLumExplorerForm& explorer, const QString& caption)
    {
        for (QAction* action : explorer.findChildren<QAction*>())
            if (action->text() == caption)
                return action;
        return nullptr;
    }

    // The in-place editor open on the view as it shows now; null when none is.
    static QLineEdit* nameEditor(const TLumExplorerForm& explorer)
    {
        for (QLineEdit* editor : explorer.listView()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    // The user selects the file, chooses Rename and types `typed` over the
    // name; the editor that opened, or null with the test failed.
    QLineEdit* typeNewName(TLumExplorerForm& explorer, const QString& name, const QString& typed)
    {
        clickFile(explorer, name);
        explorer.Explorer_Rename->trigger();
        QLineEdit* editor = nullptr;
        if (!waitUntil([&] { return (editor = nameEditor(explorer)) != nullptr; }, 2000)) {
            ADD_FAILURE() << "Rename opened an editor on the name";
            return nullptr;
        }
        EXPECT_EQ(editor->text(), name) << "the editor holds the old name";
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        return editor;
    }

    int renameCommands() const
    {
        int count = 0;
        for (const QString& line : sim.commandLines())
            count += line.startsWith(QStringLiteral("Ren "), Qt::CaseInsensitive) ? 1 : 0;
        return count;
    }

    // The listing as the view shows it.
    static bool lists(const TLumExplorerForm& explorer, const QString& name)
    {
        const QAbstractItemModel& model = *explorer.listView()->model();
        return !model
                    .match(model.index(0, 0), Qt::DisplayRole, name, 1,
                        Qt::MatchFixedString | Qt::MatchCaseSensitive)
                    .isEmpty();
    }
};

} // namespace

TEST_F(ExplorerRename, RenameEditsTheNameInPlaceInEveryView)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    QString name = QStringLiteral("LISTED.TXT");
    int view = 0;
    for (const QString& caption : {QStringLiteral("Lar&ge Icons"), QStringLiteral("S&mall Icons"),
             QStringLiteral("&List"), QStringLiteral("&Details")}) {
        SCOPED_TRACE(caption.toStdString());
        QAction* shown = viewEntry(*explorer, caption);
        ASSERT_NE(shown, nullptr);
        shown->trigger();

        // Escape: the old name stays, on the instrument and in the listing.
        const int before = renameCommands();
        QLineEdit* editor = typeNewName(*explorer, name, QStringLiteral("KEPT.TXT"));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Escape);
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(nameEditor(*explorer), nullptr) << "the editor closed";
        EXPECT_EQ(renameCommands(), before) << "nothing was sent";
        EXPECT_TRUE(lists(*explorer, name));
        EXPECT_TRUE(sim.hasFile(name));

        // Enter: the instrument renames the file and the listing shows it.
        const QString renamed = QStringLiteral("VIEW%1.TXT").arg(view++);
        editor = typeNewName(*explorer, name, renamed);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        const QString command = QStringLiteral("Ren ") + name + QLatin1Char(' ') + renamed;
        EXPECT_TRUE(waitUntil([&] { return sim.commandLines().contains(command); }, 5000))
            << "the instrument was sent " << command.toStdString();
        EXPECT_TRUE(waitUntil([&] { return lists(*explorer, renamed) && !lists(*explorer, name); }, 5000))
            << "the listing shows the new name";
        waitUntil([] { return false; }, 500); // the listing settles
        EXPECT_TRUE(sim.hasFile(renamed));
        EXPECT_EQ(renameCommands(), before + 1) << "one rename went out";
        name = renamed;
    }
}

// A listing that arrives while a name is edited replaces the rows the editor
// was on: the edit ends with it, nothing is renamed, and Delete is the
// shortcut again.
TEST_F(ExplorerRename, AListingThatArrivesMeanwhileEndsTheEdit)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    const QString name = QStringLiteral("LISTED.TXT");
    ASSERT_NE(typeNewName(*explorer, name, QStringLiteral("LATE.TXT")), nullptr);
    EXPECT_TRUE(explorer->Explorer_Delete->shortcut().isEmpty()) << "Delete belongs to the editor";
    explorer->Explorer_Refresh->trigger(); // F5 from elsewhere, or a listing another window asked for
    EXPECT_TRUE(waitUntil([&] { return nameEditor(*explorer) == nullptr; }, 5000)) << "the editor closed";
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(explorer->Explorer_Delete->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(renameCommands(), 0);
    EXPECT_TRUE(lists(*explorer, name));
}
