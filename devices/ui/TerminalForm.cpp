#include "devices/ui/TerminalForm.h"

#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "frame/ui/WinMenuItem.h"
#include "link/PortClasses.h"
#include "link/ui/CommandMenu.h"
#include "platform/Dialogs.h"
#include "platform/ui/FlowLayout.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

constexpr int viewLimit = 20000;
constexpr int trimStep = 5000;

int viewLength(const QPlainTextEdit* view)
{
    return view->document()->characterCount() - 1;
}

void removeHead(QPlainTextEdit* view, int count)
{
    if (count <= 0)
        return;
    QTextCursor cursor(view->document());
    cursor.setPosition(0);
    cursor.setPosition(count, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void appendAtEnd(QPlainTextEdit* view, const QString& text)
{
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    view->setTextCursor(cursor);
}

QPlainTextEdit* makeView(QWidget* parent, const QString& name)
{
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true); // nothing typed or dropped lands in it
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setUndoRedoEnabled(false);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(15);
    view->setFont(font);
    return view;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

enum EditKind { editCut, editCopy, editDelete, editSelectAll };

} // namespace

TTerminalHooks& terminalHooks()
{
    static TTerminalHooks hooks;
    return hooks;
}

TTerminalForm::TTerminalForm(QWidget* owner, const QString& caption) : QMainWindow(owner), placement_(this)
{
    setObjectName(QStringLiteral("TerminalForm"));
    setWindowTitle(caption);
    // The tool bar wraps its buttons onto a second row in a narrow window
    // rather than hiding them behind an overflow arrow.
    auto* central = new QWidget(this);
    ToolBar1 = new QWidget(central);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* flow = new FlowLayout(ToolBar1, 0);
    flow->setContentsMargins(2, 2, 2, 2);
    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Memo_Hex = makeView(Splitter1, QStringLiteral("Memo_Hex"));
    Memo_Text = makeView(Splitter1, QStringLiteral("Memo_Text"));
    Splitter1->addWidget(Memo_Hex);
    Splitter1->addWidget(Memo_Text);
    Splitter1->setChildrenCollapsible(false);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(ToolBar1);
    column->addWidget(Splitter1, 1);
    setCentralWidget(central);
    flushTimer_ = new QTimer(this);
    flushTimer_->setSingleShot(true);
    flushTimer_->setInterval(flushIntervalMs);
    QObject::connect(flushTimer_, &QTimer::timeout, this, [this] { flushViews(); });
    Memo_Hex->installEventFilter(this);
    Memo_Text->installEventFilter(this);
    QObject::connect(Splitter1, &QSplitter::splitterMoved, this, [this](int pos, int) {
        if (Splitter1->width() > 0)
            updateLayout(static_cast<float>(pos) / static_cast<float>(Splitter1->width()));
    });

    buildActions();
    buildMenus();
    for (QPlainTextEdit* view : {Memo_Hex, Memo_Text})
        QObject::connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            // The view under the mouse becomes the one the edit actions work on.
            raise();
            activateWindow();
            view->setFocus();
            PopupMenu1->exec(view->mapToGlobal(at));
        });
    resize(640, 420);
    updateLayout(0);
    updateActions();
}

TTerminalForm::~TTerminalForm()
{
    // The command menu belongs to the device's table: it may already be gone.
    delete commandMenu_.data();
}

QAction* TTerminalForm::action(const QString& caption) const
{
    for (QAction* a : actions_)
        if (a->text() == caption)
            return a;
    return nullptr;
}

void TTerminalForm::buildActions()
{
    const auto make = [this](const char* caption, std::function<void()> run, const QKeySequence& keys = {}) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // Every action may wait (a command, a file read into a graph): the
        // instrument, and with it this window, stays until it has returned.
        QObject::connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
            const TWindowWait wait(this);
            run();
        });
        actions_.push_back(a);
        return a;
    };
    const auto withDevice = [this](std::function<void(TDevice*)> run) {
        return [this, run = std::move(run)] {
            if (TDevice* d = device())
                run(d);
        };
    };
    const auto hook = [this](auto member) {
        return [this, member] {
            if (device() && terminalHooks().*member)
                (terminalHooks().*member)(device());
        };
    };
    const auto plainHook = [this](auto member) {
        return [this, member] {
            if (device() && terminalHooks().*member)
                (terminalHooks().*member)();
        };
    };

    make("New Graph", hook(&TTerminalHooks::newGraph));
    make("New Live Data File", [this] { Terminal_NewDiskMemoryExecute(); });
    make("Open Data File", [this] { openDataFile(); });
    make("Save Collected Data...", withDevice([](TDevice* d) {
        if (d->getDataSets())
            d->getDataSets()->save(false);
    }));
    make("&Connect to Instrument", withDevice([this](TDevice* d) {
        if (d->getPort())
            connect(true);
    }));
    make("&Reconnect to Instrument", withDevice([this](TDevice* d) {
        if (d->getPort() && !d->getPort()->isComOpen())
            connect(false);
    }));
    make("&Disconnect from Instrument", withDevice([this](TDevice* d) {
        // The device's own Disconnect, as the desktop's: the instrument is put
        // to sleep, what was collected is saved, and a Connect waiting for the
        // instrument meanwhile knows it was overtaken. (One under way is left
        // to end as it would.) Its waits serve events: this window may go.
        const QPointer<TTerminalForm> self(this);
        d->disconnect();
        if (self)
            updateActions();
    }));
    make("Acquire One Sample", [this] { runNamed(QStringLiteral("Acquire Once"), idAcquireOnce, true); });
    make("Acquire Continuous Samples",
        [this] { runNamed(QStringLiteral("Acquire Continuously"), idAcquireContinuously, true); });
    make("Log One Sample", [this] { runNamed(QStringLiteral("Log Once"), idLogOnce, true); });
    make("Log Continuous Samples",
        [this] { runNamed(QStringLiteral("Log Continuously"), idLogContinuously, true); });
    make("Stop Sampling", [this] { runNamed(QStringLiteral("Stop Collection"), idStopCollection, false); });
    make("Open Device Explorer", withDevice([this](TDevice* d) {
        if (d->getPort() && reconnected() && device())
            device()->buildAndSendCommand(device()->cmdGetDirectory, QString(), QString(), 0, false);
    }));
    make("&Setup Acquisition", withDevice([this](TDevice* d) {
        if (d->getPort() && reconnected() && device())
            device()->Setup();
    }));
    make("Calibration Files...", plainHook(&TTerminalHooks::calibrationFiles));
    make("Close", [this] { close(); });

    make(
        "Cu&t", [this] { editFocused(editCut); }, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    make(
        "&Copy", [this] { editFocused(editCopy); }, QKeySequence(Qt::CTRL | Qt::Key_Insert));
    make(
        "&Paste", [this] { paste(); }, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    make(
        "&Delete", [this] { editFocused(editDelete); }, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    make(
        "Select &All", [this] { editFocused(editSelectAll); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
    make(
        "&Find...", [this] { find(false); }, QKeySequence(Qt::CTRL | Qt::Key_F));
    make(
        "Find &Next", [this] { find(true); }, QKeySequence(Qt::Key_F3));
    make("Lumora &Preferences...", plainHook(&TTerminalHooks::preferences));

    viewGroup_ = new QActionGroup(this);
    for (auto [caption, proportion] :
        {std::pair{"View &Hex", 1.0f}, {"View Hex &and Text", 0.5f}, {"View &Text", 0.0f}}) {
        QAction* a = make(caption, [this, p = proportion] { updateLayout(p); });
        a->setCheckable(true);
        viewGroup_->addAction(a);
    }
    make("Change &Font", [this] { changeFont(); });
    make("Change Hex &Wrap", [this] { changeHexWrap(); });
    make("View Graph(s)", [this] { viewGraphs(); });
    make("Show &Data", hook(&TTerminalHooks::showData));
    make("&About Lumora", [] {
        if (terminalHooks().about)
            terminalHooks().about();
    });
}

void TTerminalForm::buildMenus()
{
    const auto fill = [this](QMenu* menu, std::initializer_list<const char*> captions) {
        for (const char* caption : captions) {
            if (QLatin1String(caption) == QLatin1String("-"))
                menu->addSeparator();
            else
                menu->addAction(action(QString::fromLatin1(caption)));
        }
    };
    QMenuBar* bar = menuBar();
    fill(bar->addMenu(QStringLiteral("&File")),
        {"New Graph", "New Live Data File", "Open Data File", "Save Collected Data...", "-",
            "&Connect to Instrument", "&Reconnect to Instrument", "&Disconnect from Instrument", "-",
            "Acquire One Sample", "Acquire Continuous Samples", "Log One Sample", "Log Continuous Samples",
            "Stop Sampling", "Open Device Explorer", "&Setup Acquisition", "-", "Calibration Files...",
            "Close"});
    fill(bar->addMenu(QStringLiteral("&Edit")),
        {"Cu&t", "&Copy", "&Paste", "&Delete", "-", "Select &All", "-", "&Find...", "Find &Next",
            "Lumora &Preferences..."});
    fill(bar->addMenu(QStringLiteral("&View")),
        {"View &Hex", "View Hex &and Text", "View &Text", "Change &Font", "Change Hex &Wrap", "-",
            "View Graph(s)", "Show &Data"});
    helpMenu_ = bar->addMenu(QStringLiteral("&Help"));
    fill(helpMenu_, {"&About Lumora"});

    PopupMenu1 = new QMenu(this);
    fill(PopupMenu1, {"Cu&t", "&Copy", "&Paste", "&Delete", "-", "Select &All"});

    // Tool buttons carry short names; the hint gives the whole caption.
    const auto tool = [this](std::initializer_list<std::pair<const char*, const char*>> entries) {
        if (ToolBar1->layout()->count() > 0) {
            auto* separator = new QFrame(ToolBar1);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->setFixedWidth(8);
            ToolBar1->layout()->addWidget(separator);
        }
        for (const auto& [caption, name] : entries) {
            QAction* a = action(QString::fromLatin1(caption));
            a->setIconText(QString::fromLatin1(name));
            auto* button = new QToolButton(ToolBar1);
            button->setDefaultAction(a);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::NoFocus);
            ToolBar1->layout()->addWidget(button);
        }
    };
    tool({{"Close", "Close"}, {"Open Data File", "Open"}});
    tool({{"&Connect to Instrument", "Connect"}, {"&Reconnect to Instrument", "Reconnect"},
        {"&Disconnect from Instrument", "Disconnect"}});
    tool({{"Acquire One Sample", "Acquire"}, {"Acquire Continuous Samples", "Continuous"},
        {"Stop Sampling", "Stop"}, {"Open Device Explorer", "Explorer"}, {"&Setup Acquisition", "Setup"}});
    tool({{"Cu&t", "Cut"}, {"&Copy", "Copy"}, {"&Paste", "Paste"}, {"&Delete", "Delete"}});
    tool({{"View Graph(s)", "Graphs"}, {"Show &Data", "Data"}});
    for (QAction* a : actions_)
        a->setToolTip(QString(a->text()).remove(QLatin1Char('&')));
}

// ---------------------------------------------------------------- data

void TTerminalForm::setupViews(int hexWrapCount, const QString& wrapText)
{
    updateLayout(0);
    setHexWrapCount(hexWrapCount);
    applyHexWrap(wrapText);
}

void TTerminalForm::addData(const uint8_t* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    // A hidden view is not kept up to date: what arrives meanwhile never shows.
    if (viewProportion_ < 1)
        addText(bytes, length);
    if (viewProportion_ > 0)
        addHex(bytes, length);
    if (!flushTimer_->isActive())
        flushTimer_->start();
}

void TTerminalForm::addText(const uint8_t* bytes, int length)
{
    TTextChunk chunk = text_.convert(bytes, length);
    // Backspaces take what is waiting first, then what is shown.
    const int fromPending = std::min(chunk.erase, static_cast<int>(pendingText_.size()));
    pendingText_.chop(fromPending);
    pendingErase_ += chunk.erase - fromPending;
    pendingText_ += chunk.text;
    if (pendingText_.size() > viewLimit)
        pendingText_ = pendingText_.right(viewLimit);
}

void TTerminalForm::addHex(const uint8_t* bytes, int length)
{
    pendingHex_ += hex_.convert(bytes, length);
    if (pendingHex_.size() > viewLimit)
        pendingHex_ = pendingHex_.right(viewLimit);
}

void TTerminalForm::flushViews()
{
    flushTimer_->stop();
    if (pendingErase_ > 0) {
        QTextCursor cursor(Memo_Text->document());
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, pendingErase_);
        cursor.removeSelectedText();
        pendingErase_ = 0;
    }
    if (!pendingText_.isEmpty()) {
        const int added = static_cast<int>(pendingText_.size());
        removeHead(Memo_Text, terminalTrimCount(viewLength(Memo_Text), added, viewLimit, trimStep));
        appendAtEnd(Memo_Text, pendingText_);
        pendingText_.clear();
    }
    if (!pendingHex_.isEmpty()) {
        appendAtEnd(Memo_Hex, pendingHex_);
        removeHead(Memo_Hex, terminalTrimCount(viewLength(Memo_Hex), 0, viewLimit, trimStep));
        Memo_Hex->moveCursor(QTextCursor::End);
        pendingHex_.clear();
    }
}

// ---------------------------------------------------------------- layout

void TTerminalForm::updateLayout(float proportion)
{
    flushViews(); // what arrived before the change shows in the views it arrived for
    QAction* chosen = nullptr;
    if (proportion > 0.9f) {
        Memo_Text->hide();
        Memo_Hex->show();
        viewProportion_ = 100;
        chosen = action(QStringLiteral("View &Hex"));
    } else if (proportion >= 0.1f) {
        Memo_Hex->show();
        Memo_Text->show();
        const int width = std::max(Splitter1->width(), 1);
        const int hexWidth = static_cast<int>(static_cast<float>(width) * proportion);
        const QSignalBlocker quiet(Splitter1);
        Splitter1->setSizes({hexWidth, width - hexWidth});
        viewProportion_ = proportion;
        chosen = action(QStringLiteral("View Hex &and Text"));
    } else {
        Memo_Hex->hide();
        Memo_Text->show();
        viewProportion_ = 0;
        chosen = action(QStringLiteral("View &Text"));
    }
    if (chosen)
        chosen->setChecked(true);
}

void TTerminalForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    updateLayout(viewProportion_);
}

// ---------------------------------------------------------------- keys

bool TTerminalForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Memo_Text && watched != Memo_Hex)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The views claim no keys: the window's shortcuts come first.
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        watched == Memo_Text ? textKey(key) : hexKey(key);
        return true; // nothing typed reaches the view, not even the caret keys
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTerminalForm::textKey(QKeyEvent* key)
{
    const int code = key->key();
    if (key->modifiers() & Qt::ControlModifier) {
        if (code >= 64 && code <= 95)
            send(static_cast<uint8_t>(code - 64));
        return;
    }
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        send(13);
        return;
    }
    if (code == Qt::Key_Delete) {
        send(8);
        return;
    }
    if (code == Qt::Key_Backspace) {
        send(8);
        return;
    }
    const QString text = key->text();
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() <= 126)
        send(static_cast<uint8_t>(text[0].unicode()));
}

void TTerminalForm::hexKey(QKeyEvent* key)
{
    const int code = key->key();
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        send(13);
        return;
    }
    if (code == Qt::Key_Delete) {
        pendingHexDigit_ = 0;
        return;
    }
    const QString text = key->text();
    if (text.size() != 1 || !isHexDigit(text[0]) || (key->modifiers() & Qt::ControlModifier) || !device())
        return;
    const char digit = static_cast<char>(text[0].toUpper().unicode());
    if (!pendingHexDigit_) {
        pendingHexDigit_ = digit;
        return;
    }
    const char pair[3] = {pendingHexDigit_, digit, 0};
    pendingHexDigit_ = 0;
    send(static_cast<uint8_t>(QByteArray(pair).toInt(nullptr, 16)));
}

void TTerminalForm::send(uint8_t byte)
{
    if (device() && port_)
        device()->writeTyped(reinterpret_cast<const char*>(&byte), 1);
}

void TTerminalForm::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty() || !device() || !port_ || !port_->isComOpen())
        return;
    const QByteArray bytes = text.toLatin1();
    device()->writeTyped(bytes.constData(), static_cast<int>(bytes.size()));
}

QPlainTextEdit* TTerminalForm::focusedView() const
{
    if (Memo_Hex->hasFocus() && Memo_Hex->isVisible())
        return Memo_Hex;
    return Memo_Text->isVisible() ? Memo_Text : Memo_Hex;
}

void TTerminalForm::editFocused(int what)
{
    flushViews();
    QPlainTextEdit* view = focusedView();
    QTextCursor cursor = view->textCursor();
    switch (what) {
    case editSelectAll:
        view->selectAll();
        break;
    case editCopy:
        view->copy();
        break;
    case editCut:
        view->copy();
        cursor.removeSelectedText();
        break;
    case editDelete:
        cursor.removeSelectedText();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- actions

void TTerminalForm::changeHexWrap()
{
    QString count = QString::number(hex_.wrapCount());
    if (!dialogs().askText(QStringLiteral("Set Hex Wrap"),
            QStringLiteral("Select the number of bytes to show per line (0=Off)."), count))
        return;
    bool ok = false;
    const int typed = count.trimmed().toInt(&ok);
    if (ok)
        hex_.setWrapCount(typed);
    QString wrap = hex_.wrapText();
    if (!dialogs().askText(QStringLiteral("Set Hex Wrap String"),
            QStringLiteral("Lines will wrap after the specified Hex bytes"), wrap))
        return;
    if (!hex_.applyWrap(wrap))
        plainMessage(QStringLiteral("\"") + wrap
            + QStringLiteral("\" is not a string of hexadecimal digits; the wrap string stays ")
            + (hex_.wrapText().isEmpty() ? QStringLiteral("off.") : hex_.wrapText() + QStringLiteral(".")));
}

void TTerminalForm::changeFont()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, Memo_Text->font(), this);
    if (!ok)
        return;
    Memo_Text->setFont(font);
    Memo_Hex->setFont(font);
}

void TTerminalForm::find(bool again)
{
    if (!again || findText_.isEmpty()) {
        QString text = findText_;
        if (!dialogs().askText(QStringLiteral("Find"), QStringLiteral("Find what:"), text) || text.isEmpty())
            return;
        findText_ = text;
    }
    flushViews();
    QPlainTextEdit* view = focusedView();
    if (!view->find(findText_)) {
        // From the top once more before giving up.
        view->moveCursor(QTextCursor::Start);
        if (!view->find(findText_))
            view->moveCursor(QTextCursor::End);
    }
}

void TTerminalForm::viewGraphs()
{
    TDevice* d = device();
    if (!d)
        return;
    int shown = 0;
    if (d->graphs)
        for (IGraph* graph : *d->graphs) {
            auto* icon = dynamic_cast<TLumIcon*>(graph);
            IItemForm* form = icon ? icon->getItemForm() : nullptr;
            if (auto* window = form ? qobject_cast<QWidget*>(form->getForm()) : nullptr) {
                window->show();
                window->raise();
                window->activateWindow();
                ++shown;
            }
        }
    if (shown == 0 && terminalHooks().newGraph)
        terminalHooks().newGraph(d);
}

void TTerminalForm::Terminal_NewDiskMemoryExecute()
{
    TDevice* d = device();
    if (!d)
        return;
    if (d->getDataSets() && !d->getDataSets()->promptSave())
        return;
    if (device())
        device()->setAcquisitionMode(0);
}

void TTerminalForm::openDataFile()
{
    TDevice* d = device();
    if (!d)
        return;
    const QStringList list = TDevice::openDataFilesDialog(d, false);
    if (list.size() <= 2)
        return;
    const QString type = list.front().trimmed();
    TDevice* reader = !type.isEmpty() && Form_Connect ? Form_Connect->createDevice(type) : nullptr;
    if (!reader) {
        plainMessage(type.isEmpty() ? QStringLiteral("The data file does not name its instrument type.")
                                    : QStringLiteral("Unknown instrument type \"") + type
                    + QStringLiteral("\" in the data file."));
        return;
    }
    reader->dataFileReader = true;
    reader->openDataFiles(list, nullptr);
    delete reader;
}

bool TTerminalForm::reconnected()
{
    TDevice* d = device();
    if (!d || !d->getPort())
        return false;
    if (!d->getPort()->isComOpen())
        connect(false);
    d = device();
    return d && d->getPort() && d->getPort()->isComOpen();
}

void TTerminalForm::runNamed(const QString& name, int id, bool reconnect)
{
    TDevice* d = device();
    if (!d || !d->getPort())
        return;
    if (reconnect ? !reconnected() : !d->getPort()->isComOpen())
        return;
    d = device();
    TCommand* command = d->commandTable ? d->commandTable->findCommand(name) : nullptr;
    if (!command)
        command = d->baseCommand(id);
    if (command)
        d->runMenuCommand(command);
}

bool TTerminalForm::connect(bool showDialog)
{
    if (!Form_Connect)
        return false;
    const auto run = [showDialog] {
        if (showDialog)
            Form_Connect->exec();
        else
            Form_Connect->Button_ConnectClick();
        return Form_Connect->modalResult() == TForm_Connect::resultOk;
    };
    if (TDevice* d = device()) {
        TPort* oldPort = d->getPort();
        const int oldBaud = oldPort ? oldPort->baud() : 0;
        Form_Connect->setDevice(d, this);
        const bool ok = run();
        d = device();
        if (!ok || !d)
            return false;
        if (terminalHooks().addMenusToDesktop)
            terminalHooks().addMenusToDesktop(d);
        if (d->getPort() != oldPort || (d->getPort() && d->getPort()->baud() != oldBaud))
            desktopModified = true;
        updateActions();
        return true;
    }
    Form_Connect->setDevice(nullptr, this);
    if (!run())
        return false;
    TDevice* made = Form_Connect->getDevice();
    if (!made)
        return false;
    made->setItemForm(this);
    setIcon(made);
    if (terminalHooks().addMenusToDesktop)
        terminalHooks().addMenusToDesktop(made);
    desktopModified = true;
    updateActions();
    return true;
}

// ---------------------------------------------------------------- item window

QObject* TTerminalForm::getMenuItems()
{
    return menuBar();
}

void TTerminalForm::setIcon(TLumIcon* icon)
{
    icon_ = icon;
    device_ = dynamic_cast<TDevice*>(icon);
    port_ = device() ? device()->getPort() : nullptr;
    pendingHexDigit_ = 0;
    placeCommandMenu();
    updateActions();
}

void TTerminalForm::placeCommandMenu()
{
    TDevice* d = device();
    TCommandCollection* table = d ? d->commandTable.get() : nullptr;
    if (commandMenu_ && (!table || commandMenu_->owner() != table->owner()))
        delete commandMenu_.data();
    if (!table || commandMenu_)
        return;
    commandMenu_ = new TCommandMenu(*table, false, this);
    // Between the window's own menus and its "&Window" and "&Help" menus.
    QAction* before = windowMenuItem_ ? windowMenuItem_->menuAction() : helpMenu_->menuAction();
    menuBar()->insertMenu(before, commandMenu_);
}

void TTerminalForm::updateActions()
{
    TDevice* d = device();
    const bool open = d && d->getPort() && d->getPort()->isComOpen();
    const bool busy = d && d->isBusy();
    const auto enable = [this](std::initializer_list<const char*> captions, bool on) {
        for (const char* caption : captions)
            if (QAction* a = action(QString::fromLatin1(caption)))
                a->setEnabled(on);
    };
    enable({"New Live Data File", "&Disconnect from Instrument"}, open && !busy && !d->isDisconnecting());
    enable({"&Reconnect to Instrument"}, !open && !busy);
    enable({"Save Collected Data...", "&Connect to Instrument", "Acquire One Sample",
               "Acquire Continuous Samples", "Log One Sample", "Log Continuous Samples",
               "Open Device Explorer", "&Setup Acquisition", "Show &Data"},
        !busy);
    enable({"Stop Sampling"}, open);
    if (terminalHooks().updateDesktopActions)
        terminalHooks().updateDesktopActions();
}

void TTerminalForm::setStorageMode(int acquisitionMode)
{
    setWindowTitle(makeStoringCaption(acquisitionMode, windowTitle()));
}

void TTerminalForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!windowMenuItem_) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar());
        menuBar()->insertMenu(helpMenu_->menuAction(), windowMenuItem_);
    }
    if (windowsList)
        windowsList->rebuildWindowMenus();
    updateLayout(viewProportion_);
}

void TTerminalForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void registerTerminalWindows()
{
    setTerminalFactory([](TDevice* device) -> IItemForm* {
        return new TTerminalForm(nullptr, device ? device->getName() : QStringLiteral("New Device"));
    });
}

} // namespace lumora
