// The "Commands" menu that windows build from a device's command table.
#include "link/ui/CommandMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumora {
namespace {

class MenuOwner : public ICommandMenuOwner {
public:
    void commandFinished(int) override { }
    bool isConnected() const override { return connected; }
    bool isBusy() const override { return false; }
    int runMenuCommand(TCommand* command) override
    {
        ran.push_back(command->name());
        return command->id();
    }
    std::vector<QString> ran;
    bool connected = true;
};

struct CommandMenuFixture : ::testing::Test {
    MenuOwner owner;
    std::unique_ptr<TCommandCollection> table = std::make_unique<TCommandCollection>(&owner);
    QWidget window;

    void SetUp() override
    {
        table->addCommand("", "Get Directory", QByteArray("DIR\r"), 1001, cmdSend, 5000);
        table->addSeparator("");
        table->addCommand(
            "Files", "Type", QByteArray("TYPE "), 1005, cmdSend | cmdParameters | cmdScript, 5000);
        table->addCommand("Files", "Delete", QByteArray("DEL "), 1004, cmdSend | cmdParameters, 5000);
    }

    static QStringList texts(const QMenu& menu)
    {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
};

TEST_F(CommandMenuFixture, MirrorsTheTreeAndRunsClicksThroughTheOwner)
{
    TCommandMenu menu(*table, false, &window);
    EXPECT_EQ(menu.title(), "Commands");
    EXPECT_EQ(texts(menu), (QStringList{"Get Directory", "-", "Files"}));
    QMenu* files = menu.actions()[2]->menu();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(texts(*files), (QStringList{"Type...", "Delete..."}));

    files->actions()[1]->trigger();
    EXPECT_EQ(owner.ran, std::vector<QString>{"Delete"});
}

TEST_F(CommandMenuFixture, EntriesEnabledOnlyWhileConnected)
{
    TCommandMenu menu(*table, false, &window);
    owner.connected = false;
    emit menu.aboutToShow();
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    owner.connected = true;
    emit menu.aboutToShow();
    EXPECT_TRUE(menu.actions()[0]->isEnabled());
}

TEST_F(CommandMenuFixture, FilteredCopyGoesToTheWindowsOwnHandler)
{
    std::vector<int> inserted;
    TCommandMenu menu(*table, true, &window, [&inserted](TCommand* c) { inserted.push_back(c->id()); });
    EXPECT_EQ(texts(menu), (QStringList{"-", "Files"}));
    // Inserting into a script needs no instrument.
    owner.connected = false;
    emit menu.aboutToShow();
    EXPECT_TRUE(menu.actions()[1]->isEnabled());
    QMenu* files = menu.actions()[1]->menu();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(texts(*files), QStringList{"Type..."});
    files->actions()[0]->trigger();
    EXPECT_EQ(inserted, std::vector<int>{1005});
    EXPECT_TRUE(owner.ran.empty());
}

TEST_F(CommandMenuFixture, DestroyingTheTableTakesItsMenusAway)
{
    QPointer<TCommandMenu> menu = new TCommandMenu(*table, false, &window);
    QPointer<TCommandMenu> other;
    MenuOwner otherOwner;
    TCommandCollection otherTable(&otherOwner);
    otherTable.addCommand("", "Wake", uint8_t{3}, 1, cmdSend, 100);
    other = new TCommandMenu(otherTable, false, &window);

    QAction* entry = menu->actions()[0];
    table.reset();
    entry->trigger(); // before the deferred delete: must not reach the gone table
    EXPECT_TRUE(owner.ran.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
    EXPECT_FALSE(other.isNull()) << "another device's menu stays";
}

} // namespace
} // namespace lumora
