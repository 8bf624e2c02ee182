// File > Exit Lumora ends the program whatever else is open: the event loop
// that the entry point runs returns, and no window of the program is left.
#include "RoadFixture.h"

#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"
#include "link/CommandClasses.h"

#include <QPointer>

#include <QTimer>

using namespace lumora;
using namespace lumora::test;

namespace {

QStringList shownWindows()
{
    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown << window->windowTitle();
    shown.sort();
    return shown;
}

TEST_F(RoadFixture, ExitEndsTheProgramWhateverWindowIsOpen)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const int sleepsBefore = nereon.sleeps();

    // View > Show Data, File > New Graph, and the instrument's New Script.
    desktop().Desktop_ShowData->trigger();
    desktop().Desktop_NewGraph->trigger();
    TCommand* newScript = device->commandTable->findCommand(QStringLiteral("New Script"));
    ASSERT_NE(newScript, nullptr);
    device->runMenuCommand(newScript);
    const QString open = shownWindows().join(QLatin1Char('|'));
    for (const char* title : {"Lumora Data", "Graph", "Script Editor"})
        ASSERT_TRUE(open.contains(QString::fromLatin1(title))) << open.toStdString();

    // File > Exit Lumora, in the event loop the entry point runs; a loop
    // that does not end is ended here, and the test fails.
    QTimer::singleShot(0, desktop().ExitLumora, &QAction::trigger);
    const auto [ended, code] = runTheProgramsLoop(20000);

    EXPECT_TRUE(ended) << "still open: " << shownWindows().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(applicationClosing);
    EXPECT_EQ(shownWindows().join(QLatin1Char('|')).toStdString(), "");
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
        << "the instrument was put to sleep";
}

// A script editor's unsaved text is asked about as the program goes: Cancel
// keeps the program whole, with the text; No lets it go.
TEST_F(RoadFixture, ExitAsksAboutAScriptsUnsavedTextFirst)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    TScriptEditForm* editor = openScriptEditor(device);
    editor->setText(QStringLiteral("Ver\n"));
    const QPointer<TScriptEditForm> watched(editor);
    ASSERT_TRUE(editor->isModified());

    scripted.answerWhen(QStringLiteral("Save Changes to File"), ButtonCancel);
    desktop().close();
    ASSERT_TRUE(
        waitUntil([&] { return !scripted.shown(QStringLiteral("Save Changes to File")).isEmpty(); }, 5000));
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(applicationClosing) << "Cancel keeps the program";
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->editor()->toPlainText(), QStringLiteral("Ver\n"));
    EXPECT_TRUE(device->isConnected());

    scripted = RoadDialogs();
    scripted.answerWhen(QStringLiteral("Save Changes to File"), ButtonNo);
    desktop().close();
    EXPECT_TRUE(waitUntil([] { return applicationClosing.load(); }, 10000));
    EXPECT_FALSE(watched);
}

} // namespace
