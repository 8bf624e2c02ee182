#include "base/Waits.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <deque>

namespace lumora {

namespace {

int openScopes = 0;

// The application's own loop runs at level 1 (none at all in a tool or a test
// that drives the program directly): a loop above it belongs to a wait.
constexpr int applicationLoopLevel = 1;

std::deque<std::function<void()>>& queued()
{
    static std::deque<std::function<void()>> work;
    return work;
}

// Polls while work is queued: a wait ends by returning, which tells no one,
// and a dialog's loop ends likewise.
QTimer& poller()
{
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(10);
        QObject::connect(t, &QTimer::timeout, [] {
            if (isInsideAWait())
                return;
            poller().stop();
            // Taken whole: an item may queue more, which waits for the next round.
            std::deque<std::function<void()>> now;
            now.swap(queued());
            for (auto& work : now)
                work();
        });
        return t;
    }();
    return *timer;
}

} // namespace

WaitScope::WaitScope()
{
    ++openScopes;
}

WaitScope::~WaitScope()
{
    --openScopes;
}

bool isInsideAWait()
{
    if (openScopes > 0)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread()->loopLevel() > applicationLoopLevel;
}

int waitDepth()
{
    QCoreApplication* app = QCoreApplication::instance();
    return openScopes + (app ? app->thread()->loopLevel() : 0);
}

void whenNoWaitIsOpen(std::function<void()> work)
{
    if (!work)
        return;
    if (!isInsideAWait() || !QCoreApplication::instance()) {
        work();
        return;
    }
    queued().push_back(std::move(work));
    poller().start();
}

int queuedUntilNoWait()
{
    return static_cast<int>(queued().size());
}

} // namespace lumora
