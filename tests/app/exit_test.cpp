// File > Exit Lumora ends the program whatever else is open: the event loop
// that the entry point runs returns, and no window of the program is left.
#include "RoadFixture.h"

#include "link/CommandClasses.h"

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
    bool ended = true;
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [&ended] {
        ended = false;
        QCoreApplication::exit(1);
    });
    stuck.start(20000);
    const int code = QApplication::exec();
    stuck.stop();

    EXPECT_TRUE(ended) << "still open: " << shownWindows().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(applicationClosing);
    EXPECT_EQ(shownWindows().join(QLatin1Char('|')).toStdString(), "");
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
        << "the instrument was put to sleep";
}

} // namespace
