/*
 * Keeps instrument commands, their reply patterns and the lists that hold them. As a device's
 * table, a collection appends commands (owning those it builds in `created_`) and, once an owner
 * is set, mirrors them in a two-level "Commands" menu tree that windows copy and click through. As
 * a port's queue, it takes commands by `addUnique`, feeds each received byte to them through
 * `checkMatch`, and retires named commands when their reply completes or `checkTimeout` expires
 * them, telling the owner by id or negated id. `current_` and `lastResult_` carry the reply in
 * progress from one byte or timeout check to the next.
 */
#include "link/CommandClasses.h"

#include "base/Global.h"
#include "platform/Dialogs.h"

#include <algorithm>
#include <atomic>

namespace lumora {

namespace {

// Shared by every collection; set once through `setMenuRemover` and read when a table with a menu
// is destroyed.
std::atomic<TCommandCollection::MenuRemover> menuRemover{nullptr};

bool debugging()
{
    return debugEnabled.load(std::memory_order_relaxed);
}

} // namespace

// ------------------------------------------------------------------ TCommand

TCommand::TCommand(const QString& name, const QByteArray& command, int id, uint8_t flags, int timeoutMs)
    : name_(name), bytes_(command), id_(id), flags_(flags), timeout_(timeoutMs)
{ }

// A null pointer or a length of 0 or less leaves the command with no bytes.
TCommand::TCommand(
    const QString& name, const uint8_t* bytes, int length, int id, uint8_t flags, int timeoutMs)
    : name_(name)
    , bytes_(bytes && length > 0 ? QByteArray(reinterpret_cast<const char*>(bytes), length) : QByteArray())
    , id_(id)
    , flags_(flags)
    , timeout_(timeoutMs)
{ }

TCommand::~TCommand() = default;

bool TCommand::addMatch(const QByteArray& pattern, int replyId, bool final)
{
    return addMatch(reinterpret_cast<const uint8_t*>(pattern.constData()), static_cast<int>(pattern.size()),
        replyId, final);
}

bool TCommand::addMatch(const uint8_t* pattern, int length, int replyId, bool final)
{
    return patterns_.addMatch(pattern, length, replyId, final);
}

void TCommand::resetMatches()
{
    patterns_.resetAll();
    lastResult_ = 0;
}

void TCommand::clearFailedMatches()
{
    patterns_.clearFailed();
}

void TCommand::failMatchInProgress()
{
    // A command with no reply patterns has nothing in progress, so it and its last result stay as
    // they are.
    if (!hasReplyPatterns())
        return;
    patterns_.failCurrent();
    // A listener (unnamed) starts over from scratch so it can match the next reply; a named
    // command keeps its other patterns' progress.
    if (!isNamed())
        patterns_.resetAll();
    lastResult_ = TMatchInfo::Failed;
}

// --------------------------------------------------------- TCommandMenuItem

TCommandMenuItem* TCommandMenuItem::addChild(const QString& childCaption)
{
    auto child = std::make_unique<TCommandMenuItem>();
    child->caption = childCaption;
    children.push_back(std::move(child));
    return children.back().get();
}

// -------------------------------------------------------- TCommandCollection

TCommandCollection::TCommandCollection(ICommandOwner* owner) : owner_(owner)
{ }

TCommandCollection::~TCommandCollection()
{
    // Only a table that built a menu tree has menus in other windows to take away.
    if (owner_ && root_) {
        if (MenuRemover remover = menuRemover.load())
            remover(owner_);
    }
}

void TCommandCollection::setMenuRemover(MenuRemover remover)
{
    menuRemover.store(remover);
}

TCommand* TCommandCollection::takeOwnership(std::unique_ptr<TCommand> command)
{
    created_.push_back(std::move(command));
    return created_.back().get();
}

TCommand* TCommandCollection::addCommand(const QString& menuPath, TCommand* command)
{
    if (!command)
        return nullptr;
    // The menu tree exists only for a collection with an owner, so a port's queue (no owner) never
    // builds one.
    if (owner_ && !root_) {
        root_ = std::make_unique<TCommandMenuItem>();
        root_->caption = QStringLiteral("Commands");
    }
    // Every command is listed, even one with an empty name that gets no menu item.
    list_.push_back(command);

    QString caption = command->name();
    if (command->hasFlag(cmdParameters))
        caption += QStringLiteral("...");
    if (!caption.isEmpty() && root_) {
        // A menu path is a single caption, not a nested path: "Setup" finds or creates the submenu
        // "Setup".
        TCommandMenuItem* parent = menuPath.isEmpty() ? root_.get() : findOrCreateSubmenu(menuPath);
        parent->addChild(caption);
    }
    return command;
}

TCommand* TCommandCollection::addCommand(
    const QString& menuPath, const QString& name, uint8_t commandByte, int id, uint8_t flags, int timeoutMs)
{
    return addCommand(menuPath, name, &commandByte, 1, id, flags, timeoutMs);
}

TCommand* TCommandCollection::addCommand(const QString& menuPath, const QString& name,
    const QByteArray& command, int id, uint8_t flags, int timeoutMs)
{
    return addCommand(
        menuPath, takeOwnership(std::make_unique<TCommand>(name, command, id, flags, timeoutMs)));
}

TCommand* TCommandCollection::addCommand(const QString& menuPath, const QString& name, const uint8_t* bytes,
    int length, int id, uint8_t flags, int timeoutMs)
{
    return addCommand(
        menuPath, takeOwnership(std::make_unique<TCommand>(name, bytes, length, id, flags, timeoutMs)));
}

void TCommandCollection::addSeparator(const QString& menuPath)
{
    if (!root_)
        return;
    TCommandMenuItem* parent = menuPath.isEmpty() ? root_.get() : findOrCreateSubmenu(menuPath);
    // Without a root (no owner) a separator is silently dropped.
    parent->addChild(QStringLiteral("-"));
}

TCommandMenuItem* TCommandCollection::findOrCreateSubmenu(const QString& path)
{
    // Looks two levels deep, at the root's entries and their children, and takes the first caption
    // equal to path; with none, a new submenu is appended to the root.
    for (const auto& child : root_->children) {
        if (child->caption == path)
            return child.get();
        for (const auto& grandChild : child->children)
            if (grandChild->caption == path)
                return grandChild.get();
    }
    return root_->addChild(path);
}

bool TCommandCollection::addMatch(
    const QString& commandName, const QByteArray& pattern, int replyId, bool final)
{
    TCommand* command = findCommand(commandName);
    if (!command) {
        showMessage(QStringLiteral("No Command ") + commandName);
        return false;
    }
    return command->addMatch(pattern, replyId, final);
}

bool TCommandCollection::addMatch(int commandId, const QByteArray& pattern, int replyId, bool final)
{
    TCommand* command = findCommandById(commandId);
    if (!command) {
        showMessage(QStringLiteral("No Command #") + QString::number(commandId));
        return false;
    }
    return command->addMatch(pattern, replyId, final);
}

TCommand* TCommandCollection::getCommand(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return list_[static_cast<size_t>(index)];
}

TCommand* TCommandCollection::findCommand(const QString& text) const
{
    // Menu captions carry "&" accelerator marks and a "..." suffix for parameter commands;
    // "&Read..." becomes "Read..." and matches a command named "Read" through the second test.
    QString wanted = text;
    wanted.remove(QLatin1Char('&'));
    // The first listed command wins when two share a name.
    for (TCommand* command : list_) {
        const QString& name = command->name();
        if (name == wanted || name + QStringLiteral("...") == wanted)
            return command;
    }
    return nullptr;
}

TCommand* TCommandCollection::findCommandById(int id) const
{
    for (TCommand* command : list_)
        if (command->id() == id)
            return command;
    return nullptr;
}

TCommand* TCommandCollection::findCommandForMenuItem(const TCommandMenuItem* item) const
{
    // A menu item finds its command by caption, so this works on copies from `buildMenu` as well
    // as on the tree itself.
    return item ? findCommand(item->caption) : nullptr;
}

bool TCommandCollection::hasScriptFlag(const QString& caption) const
{
    const TCommand* command = findCommand(caption);
    return command && command->hasFlag(cmdScript);
}

std::unique_ptr<TCommandMenuItem> TCommandCollection::buildMenu(bool filtered) const
{
    // With no tree, the copy is an empty root with no caption.
    auto copy = std::make_unique<TCommandMenuItem>();
    if (!root_)
        return copy;
    copy->caption = root_->caption;
    for (const auto& child : root_->children) {
        // A top-level entry survives filtering when it is a script command, a separator or a
        // submenu; hidden entries are dropped in both modes.
        const bool qualifies
            = hasScriptFlag(child->caption) || child->isSeparator() || !child->children.empty();
        if (!child->visible || (filtered && !qualifies))
            continue;
        TCommandMenuItem* childCopy = copy->addChild(child->caption);
        for (const auto& grandChild : child->children) {
            if (!grandChild->visible || (filtered && !hasScriptFlag(grandChild->caption)))
                continue;
            childCopy->addChild(grandChild->caption);
        }
        // A submenu whose children were all filtered or hidden stays in the copy but is hidden, so
        // no empty submenu shows.
        if (!child->children.empty() && childCopy->children.empty())
            childCopy->visible = false;
    }
    return copy;
}

ICommandMenuOwner* TCommandCollection::menuOwner() const
{
    // Only an owner that is also a menu owner can run menu commands; any other owner yields null
    // and disables the menu.
    return dynamic_cast<ICommandMenuOwner*>(owner_);
}

bool TCommandCollection::commandsEnabled() const
{
    const ICommandMenuOwner* device = menuOwner();
    return device && device->isConnected() && !device->isBusy();
}

void TCommandCollection::rootMenuClick(TCommandMenuItem& root) const
{
    const bool enabled = commandsEnabled();
    // Only the direct entries are set; submenu children keep their own flags.
    for (const auto& child : root.children)
        child->enabled = enabled;
}

int TCommandCollection::commandMenuClick(const TCommandMenuItem* item) const
{
    TCommand* command = findCommandForMenuItem(item);
    ICommandMenuOwner* device = menuOwner();
    if (!command || !device)
        return 0;
    return device->runMenuCommand(command);
}

// ---- queue

void TCommandCollection::addUnique(TCommand* command)
{
    // A command already queued keeps its progress; queuing it again does nothing.
    if (!command || contains(command))
        return;
    // A command starts every wait from a clean state, whatever it matched before.
    command->resetMatches();
    command->clearFailedMatches();
    list_.push_back(command);
}

bool TCommandCollection::contains(const TCommand* command) const
{
    return std::find(list_.begin(), list_.end(), command) != list_.end();
}

bool TCommandCollection::hasNamedCommands() const
{
    return std::any_of(
        list_.begin(), list_.end(), [](const TCommand* command) { return command->isNamed(); });
}

void TCommandCollection::remove(TCommand* command)
{
    // Removes every occurrence and drops `current_` when it goes, so no pointer to a removed
    // command stays in use.
    list_.erase(std::remove(list_.begin(), list_.end(), command), list_.end());
    if (current_ == command)
        current_ = nullptr;
}

int TCommandCollection::checkMatch(uint8_t c)
{
    if (list_.empty())
        return 0;

    // While a reply is in progress, only the command that claimed it sees the byte, so another
    // command cannot start on bytes in the middle of that reply.
    if (lastResult_ == TMatchInfo::InProgress && current_) {
        lastResult_ = current_->checkMatch(c);
    } else {
        // Newest first: a command just sent sees each byte before older ones.
        lastResult_ = 0;
        current_ = nullptr;
        // The first command giving a nonzero result claims the byte; the others never see it.
        for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
            const int result = (*it)->checkMatch(c);
            if (result != 0) {
                current_ = *it;
                lastResult_ = result;
                break;
            }
        }
    }

    // A positive result is a reply id; only a finished reply of a named command retires it. A
    // listener stays queued, since `TCommand::checkMatch` already reset it for the next reply.
    if (lastResult_ > 0 && current_->isComplete()) {
        TCommand* done = current_;
        if (done->isNamed()) {
            done->resetMatches();
            // The owner is told before removal, while the command is still valid in the list.
            if (owner_)
                owner_->commandFinished(done->id());
            remove(done);
        }
        current_ = nullptr;
    }

    if (lastResult_ > 0 && debugging())
        debugLog(QStringLiteral("In TCommandCollection::checkMatch(")
            + QChar::fromLatin1(static_cast<char>(c)) + QStringLiteral(" --> ")
            + QString::number(lastResult_));
    return lastResult_;
}

void TCommandCollection::expire(TCommand* command)
{
    command->resetMatches();
    // The negated id tells a timeout apart from a reply: command 12 reports -12 to the owner and
    // as the result.
    lastResult_ = -command->id();
    if (owner_)
        owner_->commandFinished(lastResult_);
    remove(command);
    current_ = nullptr;
    if (debugging())
        debugLog(QStringLiteral("Timeout #") + QString::number(lastResult_));
}

// Two cases: a reply in progress is judged only by its own command; otherwise the newest timed-out
// named command expires, at most one per call. Listeners never expire when idle.
int TCommandCollection::checkTimeout(int elapsedMs)
{
    if (lastResult_ == TMatchInfo::InProgress && current_) {
        // Timed out only when elapsedMs exceeds the timeout: at 500 ms with a 500 ms timeout the
        // command still waits.
        if (!current_->isTimedOut(elapsedMs))
            return lastResult_;
        if (current_->isNamed()) {
            expire(current_);
        } else {
            // A listener that falls silent mid-reply fails like a broken
            // reply, so the reader thread re-feeds the held bytes.
            current_->failMatchInProgress();
            current_ = nullptr;
            lastResult_ = TMatchInfo::Failed;
        }
        return lastResult_;
    }

    lastResult_ = 0;
    for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
        if ((*it)->isNamed() && (*it)->isTimedOut(elapsedMs)) {
            expire(*it);
            break;
        }
    }
    return lastResult_;
}

void TCommandCollection::clearFailedMatches()
{
    for (TCommand* command : list_)
        command->clearFailedMatches();
}

void TCommandCollection::clear()
{
    // Every queued command is reset so a later `addUnique` or table use finds it clean; the owner
    // is not told of the dropped commands.
    for (TCommand* command : list_) {
        command->resetMatches();
        command->clearFailedMatches();
    }
    list_.clear();
    lastResult_ = 0;
    current_ = nullptr;
}

} // namespace lumora
