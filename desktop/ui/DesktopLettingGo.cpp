// The desktop letting its instruments go: the one road by which the program's
// Exit and another desktop file take everything down, once whatever the
// instruments wait for has ended and every wait has unwound, and the
// shut-down itself.
#include "desktop/ui/DesktopForm.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Waits.h"
#include "data/DataClasses.h"
#include "desktop/Preferences.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ScriptEdit.h"
#include "frame/IconClasses.h"
#include "graphs/GraphClasses.h"
#include "platform/Dialogs.h"
#include "platform/ui/WidgetPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <utility>

namespace lumora {

bool TLumDesktopForm::whenInstrumentsMayGo(const LettingGoQuestion& question, std::function<void()> work)
{
    if (lettingGoQueued_)
        return false; // the road asked for first goes on
    if (shutDownRan_ || applicationClosing)
        return false; // everything is going already
    if (TDevice::anyInUse()) {
        const QString mustEnd = TDevice::everyWorkThatMustEnd();
        const QString text
            = QStringLiteral("An instrument is still busy (a transfer or a firmware upgrade may be "
                             "running). ")
            + (mustEnd.isEmpty() ? question.stopsIt : mustEnd + QLatin1Char('\n') + question.waitsForIt)
            + QStringLiteral("\n\n") + question.ask;
        if (askQuestion(text, QStringLiteral("Lumora"), ButtonsYesNo) != ButtonYes)
            return false;
    }
    // Ended here, inside the waits, so that they unwind; the marks this
    // leaves on the devices go as soon as `work` starts, whatever it does.
    if (isInsideAWait() || TDevice::anyInUse())
        TDevice::endEveryWait();
    lettingGoQueued_ = true;
    whenNoWaitIsOpen([desktop = QPointer<TLumDesktopForm>(this), work = std::move(work)] {
        TDevice::resumeEveryWait();
        if (!desktop)
            return;
        desktop->lettingGoQueued_ = false;
        const bool closeAfter = std::exchange(desktop->closeAfterQueuedRoad_, false);
        if (desktop->shutDownRan_)
            return; // the desktop went meanwhile
        // An instrument still sending the rest of a cancelled transfer would
        // lose whatever goes next (a Stop Script, the Sleep) inside it: its
        // answer comes first, while events are still served to bring it.
        TDevice::letEveryAnswerToCancelCome();
        if (!desktop || desktop->shutDownRan_)
            return;
        // A running script would take whatever goes next (the Sleep) as its
        // own input: it is stopped first, while its answer can still come.
        TDevice::stopEveryRunningScript();
        if (!desktop || desktop->shutDownRan_)
            return;
        work();
        if (closeAfter && desktop && !desktop->shutDownRan_)
            desktop->close();
    });
    return true;
}

bool TLumDesktopForm::askToLetShownDataGo(QList<TDataSet*>* declinedOut)
{
    if (!icons_)
        return true;
    // The questions serve events: a graph may go meanwhile.
    std::vector<TIconGuard<TLumIcon>> graphs;
    for (TLumIcon* icon = icons_->getFirst(iconGraph, false); icon;
         icon = icons_->getNext(icon, iconGraph, false))
        graphs.emplace_back(icon);
    QList<TDataSet*> declined;
    for (const TIconGuard<TLumIcon>& icon : graphs) {
        auto* graph = dynamic_cast<TGraph*>(icon.get());
        if (graph && graph->askBeforeClosing(declined) == TLetGo::Kept) {
            if (dataCollection)
                dataCollection->keepDeclined(declined);
            return false;
        }
    }
    if (declinedOut)
        *declinedOut = declined;
    return true;
}

void TLumDesktopForm::waitForStoppedRuns()
{
    // Beyond this an instrument that keeps sending without answering its
    // Stop is not waited for; what it sends later is asked about as it goes.
    constexpr int limitMs = 5000;
    const auto stillSending = [this] {
        for (TLumIcon* icon = icons_ ? icons_->getFirst(iconDevice, false) : nullptr; icon;
             icon = icons_->getNext(icon, iconDevice, false))
            if (auto* device = dynamic_cast<TDevice*>(icon); device && device->stopUnanswered())
                return true;
        return false;
    };
    if (!stillSending())
        return;
    const TBusyCursor busy;
    QElapsedTimer clock;
    clock.start();
    while (stillSending() && clock.elapsed() < limitMs && !applicationClosing)
        delay(20);
}

void TLumDesktopForm::closeEvent(QCloseEvent* event)
{
    if (shutDownRan_) {
        event->accept();
        hideOtherWindows();
        return;
    }
    // Closed later, by finishClosing, once the instruments may go (at once
    // when nothing waits: then this very event is accepted below).
    event->ignore();
    if (lettingGoQueued_) {
        // Another road waits for the instruments' waits to unwind (another
        // desktop file): the Exit follows once it has run.
        if (!exitQueued_)
            closeAfterQueuedRoad_ = true;
        return;
    }
    exitQueued_ = true;
    const bool queued = whenInstrumentsMayGo({QStringLiteral("Closing now stops it."),
                                                 QStringLiteral("Lumora closes once it has ended; whatever "
                                                                "else runs stops now."),
                                                 QStringLiteral("Close Lumora anyway?")},
        [this] {
            exitQueued_ = false;
            finishClosing();
        });
    if (!queued)
        exitQueued_ = false;
    if (shutDownRan_) {
        event->accept();
        hideOtherWindows();
    }
}

bool TLumDesktopForm::closeScriptEditors()
{
    // Each asks about its unsaved text as it closes; one kept open keeps the program.
    while (scriptEditForms && scriptEditForms->count() > 0) {
        TScriptEditForm* editor = scriptEditForms->at(0);
        if (!editor->close())
            return false;
        delete editor; // not left for a later loop: the list counts it until then
    }
    return true;
}

void TLumDesktopForm::hideOtherWindows()
{
    // The desktop is the program, but its close ends the event loop only
    // when no other window is left open: the data window, which belongs to
    // no desktop, would keep the program running without one. Hidden, not
    // closed: a window's close may ask a question (a script editor's), and a
    // Cancel there must not keep a program without its desktop running.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible())
            window->hide();
}

void TLumDesktopForm::finishClosing()
{
    waitForStoppedRuns();
    // A save cancelled or failed keeps the program as it is, whole.
    if (!closeScriptEditors() || !askToLetShownDataGo())
        return;
    shutDown();
    close(); // inside closeEvent (nothing waited) this does nothing: that event is accepted
}

void TLumDesktopForm::shutDown()
{
    if (shutDownRan_ || applicationClosing)
        return;
    shutDownRan_ = true;
    applicationClosing = true;
    desktopModified.setListener({});
    autoSaveTimer_.stop();
    Timer_LumDesktop.stop();
    if (!started_)
        return;
    // Running commands and threads see the flag and end; `delay` returns at
    // once now, so the events are served here.
    QElapsedTimer clock;
    clock.start();
    {
        // Whatever these events start waits for the shut-down to return.
        const WaitScope pumping;
        while (clock.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(500 - clock.elapsed()));
    }
    writeRegistry();
    saveFormPlacement(this, registrySection);
    config_->saveConfiguration(preferences().saveConfig);
    deleteDeviceMenus();
    icons_->deleteAll();
}

} // namespace lumora
