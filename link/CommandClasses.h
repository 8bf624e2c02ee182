// Instrument commands and lists of them. A `TCommandCollection` plays two
// roles: a device's command table (with the description of its "Commands"
// menu) and a port's queue of commands that still await their replies. The
// interfaces through which the link talks to its users live here too.
#pragma once

#include "link/MatchClasses.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class TCommand;

// Command flag bits.
enum CommandFlag : uint8_t {
    cmdSend = 1,       // written to the port
    cmdBuild = 2,      // bytes composed by the handler (`ICommandHandler::buildCommand`)
    cmdExecute = 4,    // the handler's own action (`ICommandHandler::executeCommand`)
    cmdParameters = 8, // filled in by the user first; menu caption gets "..."
    cmdHelp = 16,      // the parameter form opens with the help shown
    cmdScript = 64,    // kept in the script editor's filtered menu
};

// Hand-over codes besides a positive reply id and a negated command id.
inline constexpr int codePlainData = 0;
inline constexpr int codeReplayEnded = -3;

// The receiver of bytes handed over from a port, on the main thread. Codes:
// 0 plain data no pattern claimed; a reply id; a negated command id with no
// bytes (that command timed out); -3 with no bytes (a replayed file ended).
class IDataHandler {
public:
    virtual ~IDataHandler() = default;
    virtual void handleData(const uint8_t* bytes, int length, int code) = 0;
};

// The owner of a range of command ids, which composes and performs them.
class ICommandHandler {
public:
    virtual ~ICommandHandler() = default;
    virtual void executeCommand(TCommand* command) = 0;
    // Bytes to send for the command from up to two texts and a number; sets
    // *length to their count (0 with nothing to build) and may change *number.
    virtual QByteArray buildCommand(
        TCommand* command, const QString& argument1, const QString& argument2, int* number, int* length)
        = 0;
    virtual int getFirstCommandId() const = 0;
    virtual int getLastCommandId() const = 0;

    bool ownsCommandId(int id) const { return id >= getFirstCommandId() && id <= getLastCommandId(); }
};

// Told when a queued command completes (its id) or times out (its id
// negated). Called on the reader thread under the port's lock: store, don't act.
class ICommandOwner {
public:
    virtual ~ICommandOwner() = default;
    virtual void commandFinished(int id) = 0;
};

// The device behind a command table's menu.
class ICommandMenuOwner : public ICommandOwner {
public:
    virtual bool isConnected() const = 0;
    virtual bool isBusy() const = 0;
    virtual int runMenuCommand(TCommand* command) = 0;
};

class TCommand {
public:
    TCommand(const QString& name, const QByteArray& command, int id, uint8_t flags, int timeoutMs);
    TCommand(const QString& name, const uint8_t* bytes, int length, int id, uint8_t flags, int timeoutMs);
    ~TCommand();
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;

    // Adds a reply pattern; false when the pattern is empty or malformed.
    bool addMatch(const QByteArray& pattern, int replyId, bool final);
    bool addMatch(const uint8_t* pattern, int length, int replyId, bool final);

    int checkMatch(uint8_t c)
    {
        lastResult_ = patterns_.match(c);
        // A listener (unnamed) starts over after each reply or failure so it can match again.
        if (lastResult_ != 0 && lastResult_ != TMatchInfo::InProgress && !isNamed())
            patterns_.resetAll();
        return lastResult_;
    }
    // Bytes the reply in progress only absorbs, taken in one step.
    int absorb(const uint8_t* bytes, int n) { return patterns_.absorb(bytes, n); }
    bool isTimedOut(int elapsedMs) const { return elapsedMs - timeout_ > 0; }
    bool isComplete() const { return !hasReplyPatterns() || patterns_.isComplete(); }
    bool hasReplyPatterns() const { return patterns_.count() > 0; }
    bool isNamed() const { return !name_.isEmpty(); }

    void resetMatches();       // every pattern back to the start
    void clearFailedMatches(); // re-enable failed patterns
    // Gives up the reply in progress as a failure (see `TMatchData::failCurrent`).
    void failMatchInProgress();

    const QString& name() const { return name_; }
    const QByteArray& bytes() const { return bytes_; }
    int length() const { return static_cast<int>(bytes_.size()); }
    int id() const { return id_; }
    uint8_t flags() const { return flags_; }
    bool hasFlag(uint8_t flag) const { return (flags_ & flag) != 0; }
    int timeout() const { return timeout_; }
    void setTimeout(int timeoutMs) { timeout_ = timeoutMs; }
    // The reply patterns; none when the command expects no reply.
    TMatchData* patterns() { return hasReplyPatterns() ? &patterns_ : nullptr; }
    const TMatchData* patterns() const { return hasReplyPatterns() ? &patterns_ : nullptr; }
    int lastResult() const { return lastResult_; }

private:
    QString name_;
    QByteArray bytes_;
    int id_ = 0;
    uint8_t flags_ = 0;
    int timeout_ = 0;
    int lastResult_ = 0;
    TMatchData patterns_; // held in place: the reader thread reaches it for every byte
};

// One entry of a command menu: a command item, a submenu or a separator
// ("-"). The collection keeps the tree; a window builds its own menu from it.
struct TCommandMenuItem {
    QString caption;
    bool visible = true;
    bool enabled = true;
    std::vector<std::unique_ptr<TCommandMenuItem>> children;

    bool isSeparator() const { return caption == QStringLiteral("-"); }
    TCommandMenuItem* addChild(const QString& childCaption);
};

class TCommandCollection {
public:
    explicit TCommandCollection(ICommandOwner* owner = nullptr);
    ~TCommandCollection();
    TCommandCollection(const TCommandCollection&) = delete;
    TCommandCollection& operator=(const TCommandCollection&) = delete;

    ICommandOwner* owner() const { return owner_; }

    // ---- command table and its menu (main thread)
    // Appends the command (not owned) and its menu item under the submenu
    // named by menuPath (the root when empty).
    TCommand* addCommand(const QString& menuPath, TCommand* command);
    // These create the command; the collection owns the ones it creates.
    TCommand* addCommand(const QString& menuPath, const QString& name, uint8_t commandByte, int id,
        uint8_t flags, int timeoutMs);
    TCommand* addCommand(const QString& menuPath, const QString& name, const QByteArray& command, int id,
        uint8_t flags, int timeoutMs);
    TCommand* addCommand(const QString& menuPath, const QString& name, const uint8_t* bytes, int length,
        int id, uint8_t flags, int timeoutMs);
    void addSeparator(const QString& menuPath);
    // Adds a reply pattern to a listed command; an unknown name or id shows
    // "No Command ..." and adds nothing.
    bool addMatch(const QString& commandName, const QByteArray& pattern, int replyId, bool final);
    bool addMatch(int commandId, const QByteArray& pattern, int replyId, bool final);

    int count() const { return static_cast<int>(list_.size()); }
    TCommand* getCommand(int index) const;
    TCommand* findCommand(const QString& text) const; // "&" marks ignored; "name..." finds name
    TCommand* findCommandById(int id) const;
    TCommand* findCommandForMenuItem(const TCommandMenuItem* item) const;

    // The "Commands" tree; none until a command is added with an owner.
    const TCommandMenuItem* rootMenu() const { return root_.get(); }
    TCommandMenuItem* rootMenu() { return root_.get(); }
    // A copy of the tree for another window; filtered keeps what scripts use.
    std::unique_ptr<TCommandMenuItem> buildMenu(bool filtered) const;
    // Opening the root (or a copy): its entries enabled only while the owner
    // is connected and not busy.
    void rootMenuClick(TCommandMenuItem& root) const;
    bool commandsEnabled() const;
    // A command item clicked: the owner runs its command. Result as
    // `ICommandMenuOwner::runMenuCommand`, 0 when nothing ran.
    int commandMenuClick(const TCommandMenuItem* item) const;

    // Windows show menus built from a table's tree; they are told when the
    // table goes so they take those menus away (tag = the owner).
    using MenuRemover = void (*)(const ICommandOwner* tag);
    static void setMenuRemover(MenuRemover remover);

    // ---- queue of pending commands (under the port's lock)
    void addUnique(TCommand* command);
    bool contains(const TCommand* command) const;
    // A command that awaits its reply is queued (listeners aside).
    bool hasNamedCommands() const;
    int checkMatch(uint8_t c);
    // Inside a reply: the leading bytes its pattern only absorbs, taken in one
    // step with the outcome of `checkMatch` byte by byte; 0 otherwise.
    int absorb(const uint8_t* bytes, int n)
    {
        return lastResult_ == TMatchInfo::InProgress && current_ ? current_->absorb(bytes, n) : 0;
    }
    int checkTimeout(int elapsedMs);
    void clearFailedMatches();
    void clear();
    int lastResult() const { return lastResult_; }
    TCommand* current() const { return current_; }

private:
    TCommand* takeOwnership(std::unique_ptr<TCommand> command);
    TCommandMenuItem* findOrCreateSubmenu(const QString& path);
    ICommandMenuOwner* menuOwner() const;
    bool hasScriptFlag(const QString& caption) const;
    void expire(TCommand* command);
    void remove(TCommand* command);

    ICommandOwner* owner_ = nullptr;
    std::vector<TCommand*> list_;
    std::vector<std::unique_ptr<TCommand>> created_;
    std::unique_ptr<TCommandMenuItem> root_;
    int lastResult_ = 0;
    TCommand* current_ = nullptr;
};

} // namespace lumora
