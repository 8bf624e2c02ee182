// The instrument file explorer on the simulator through the real port: the
// listing, downloads and uploads with their questions, progress and Cancel,
// delete and rename, drag and drop both ways, and listed names that must
// never reach outside the folder the user chose.
#include "ToolsDevice.h"
#include "support/FileSizeLimit.h"
#include "support/PictureFolder.h"
#include "support/ReadFifo.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"
#include "support/WatchedFifo.h"

#include "devices/ExplorerListing.h"
#include "devices/FileFilter.h"
#include "devices/ui/LumExplorer.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"
#include "link/FilePrimitives.h"
#include "platform/RegDef.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Builds one listing entry for the sort checks from a name, a size text and a modified text; the
// type column is filled by fallbackTypeText for that name, and the last field is always false.
TExplorerEntry entry(const QString& name, const QString& size, const QString& modified)
{
    return {name, size, fallbackTypeText(name, false), modified, false};
}

} // namespace

TEST(ExplorerListing, NamesSizesAndOrder)
{
    // A padded name column such as "DATA     BIN" becomes the dotted name "DATA.BIN", while a name
    // with no gap or one that already has its dot passes through unchanged.
    EXPECT_EQ(instrumentFileName("DATA     BIN"), "DATA.BIN");
    EXPECT_EQ(instrumentFileName("README"), "README");
    EXPECT_EQ(instrumentFileName("A.B"), "A.B");
    // sizeWithCommas groups digits in threes and leaves non-numeric sizes such as "<DIR>" as they
    // are; sizeValue reads the grouped form back and gives 0 for text it cannot read.
    EXPECT_EQ(sizeWithCommas("1234567"), "1,234,567");
    EXPECT_EQ(sizeWithCommas("999"), "999");
    EXPECT_EQ(sizeWithCommas("<DIR>"), "<DIR>");
    EXPECT_EQ(sizeValue("1,024"), 1024);
    EXPECT_EQ(sizeValue("junk"), 0);
    EXPECT_EQ(fallbackTypeText("X.ABCD", false), "ABC File");

    // The three entries make each column sort differently. By size, "5" < "999" < "1,024"
    // numerically, which gives c, A, b; as text, "1,024" would come first.
    std::vector<TExplorerEntry> list = {entry("b.txt", "1,024", "26-12-14 10:15"),
        entry("A.TXT", "999", "99-01-01 00:00"), entry("c.txt", "5", "garbled")};
    const auto names = [&list] {
        QStringList out;
        for (const TExplorerEntry& e : list)
            out << e.name;
        return out;
    };
    // The last argument gives the direction: 1 sorts ascending and -1 descending.
    sortEntries(list, columnName, 1);
    EXPECT_EQ(names(), (QStringList{"A.TXT", "b.txt", "c.txt"}));
    sortEntries(list, columnSize, 1);
    EXPECT_EQ(names(), (QStringList{"c.txt", "A.TXT", "b.txt"}));
    // Two-digit years are read as 1999 for "99" and 2026 for "26". The unreadable "garbled" date
    // sorts before both ascending and after both descending.
    sortEntries(list, columnModified, 1); // unreadable first, then 1999, 2026
    EXPECT_EQ(names(), (QStringList{"c.txt", "A.TXT", "b.txt"}));
    sortEntries(list, columnModified, -1);
    EXPECT_EQ(names(), (QStringList{"b.txt", "A.TXT", "c.txt"}));
}

TEST(ExplorerListing, ReceiveTargetsStayInTheFolder)
{
    // Each name must give an empty target: separators of either kind, a drive prefix, dot names,
    // the empty name, a control character and a leading space. Only a plain name is joined onto
    // the chosen folder.
    QTemporaryDir dir;
    for (const char* name : {"../x", "a/b", "a\\b", "C:X", ".", "..", "", "a\x01", " x"})
        EXPECT_EQ(receiveTarget(dir.path(), QString::fromLatin1(name)), QString()) << name;
    EXPECT_EQ(receiveTarget(dir.path(), "DATA.BIN"), QDir(dir.path()).filePath("DATA.BIN"));
}

TEST(FileFilter, NamesWholeExtensionsOnly)
{
    // The filter has a description before "|" and the patterns after it, in the form the device
    // file filters use.
    const QString filter = QStringLiteral("Nereon Command Files (*.cmd,*.ini,*.bat)|*.cmd;*.ini;*.bat");
    const struct {
        const char* name;
        bool named;
    } cases[] = {
        {"RUN.CMD", true},
        {"setup.ini", true},
        {"GO.Bat", true},
        {"X.C", false},    // a piece of ".cmd"
        {"X.BA", false},   // a piece of ".bat"
        {"X.CMDX", false}, // longer than ".cmd"
        {"Files", false},  // no extension
        {"NAME.", false},  // an empty one
        {"X.DAT", false},
    };
    // Matching works on whole extensions and ignores case ("GO.Bat" matches). A shorter or longer
    // extension, no extension or an empty one never matches.
    for (const auto& c : cases)
        EXPECT_EQ(filterHasExtension(filter, QString::fromLatin1(c.name)), c.named) << c.name;
    // A bare pattern list with spaces after ";" still matches. When there is a "|", only the
    // patterns after it count, so "*.raw" in the description does not name A.RAW.
    EXPECT_TRUE(filterHasExtension(QStringLiteral("*.asc; *.bin"), QStringLiteral("A.BIN")));
    EXPECT_FALSE(filterHasExtension(QStringLiteral("Files (*.raw)|*.dat"), QStringLiteral("A.RAW")));
}

namespace {

// A PC file dragged over the explorer's list at `at`; Enter, then Move.
void dragOver(QWidget* viewport, const QPoint& at, const QMimeData& data)
{
    // The events are sent straight to the viewport, with no real drag loop, so the test runs
    // without a mouse. Both events offer copy and move.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

} // namespace

TEST(ExplorerDropTarget, AFolderUnderTheDragIsHighlightedAndNothingElse)
{
    // The form has no device, so the listing is fed in by hand: one file, one "<DIR>" folder and
    // one command file.
    TLumExplorerForm form(nullptr);
    form.setWindowTitle(QStringLiteral("Nereon 0042 Explorer"));
    form.beginListing(QStringLiteral("C:"));
    form.addEntry(QStringLiteral("CAST0001.DAT"), QStringLiteral("123456"), QStringLiteral("12-14-26 09:41"));
    form.addEntry(QStringLiteral("DATA"), QStringLiteral("<DIR>"), QStringLiteral("12-01-26 08:00"));
    form.addEntry(QStringLiteral("PROFILE.CMD"), QStringLiteral("12"), QStringLiteral("11-03-25 09:12"));
    form.endListing(QStringLiteral(" 1,234,567 bytes free"));
    form.resize(620, 330);
    form.show();
    // Processing events lets the views lay out, so visualRect gives real positions for the drag
    // points.
    QApplication::processEvents();
    // The first mime object carries a local file URL. The second has only text and no URLs, so it
    // offers no files.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/IN.TXT"))});
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    // The row in the model is taken to be the same as the position in entries().
    const auto rowOf = [&form](const QString& name) {
        for (size_t i = 0; i < form.entries().size(); ++i)
            if (form.entries()[i].name == name)
                return static_cast<int>(i);
        return -1;
    };
    const int folder = rowOf(QStringLiteral("DATA"));
    ASSERT_GE(folder, 0);

    // The same checks run in details view (3) and large-icon view (0). Each pass finds the visible
    // four-column item view that is not a header.
    for (int style : {3, 0}) { // details, large icons
        SCOPED_TRACE(style);
        form.setViewStyle(style);
        QApplication::processEvents();
        QAbstractItemView* view = nullptr;
        for (QAbstractItemView* v : form.findChildren<QAbstractItemView*>())
            if (v->isVisible() && v->model() && v->model()->columnCount() == 4
                && !qobject_cast<QHeaderView*>(v))
                view = v;
        ASSERT_NE(view, nullptr);
        const auto centre
            = [view](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
        // The folder row should be painted with the form palette's highlight brush, read back
        // through the model's background role for column 0.
        const QBrush highlight = form.palette().brush(QPalette::Highlight);
        const auto painted = [view](int row) {
            return view->model()->index(row, 0).data(Qt::BackgroundRole).value<QBrush>();
        };

        dragOver(view->viewport(), centre(folder), file);
        EXPECT_EQ(form.dropTargetRow(), folder);
        EXPECT_EQ(painted(folder), highlight);
        // Only the details view is saved as a picture, and the save itself must succeed.
        if (style == 3) {
            EXPECT_TRUE(form.grab().save(
                lumora::test::PictureFolder().filePath(QStringLiteral("explorer-drop-target.png"))));
        }
        const int fileRow = rowOf(QStringLiteral("CAST0001.DAT"));
        // Moving onto a file row clears the target and removes the folder's highlight, so only one
        // folder can be highlighted at a time.
        dragOver(view->viewport(), centre(fileRow), file); // a file is no target
        EXPECT_EQ(form.dropTargetRow(), -1);
        EXPECT_EQ(painted(folder).style(), Qt::NoBrush);
        EXPECT_EQ(painted(fileRow).style(), Qt::NoBrush);

        dragOver(view->viewport(), centre(folder), file);
        // Leaving the viewport after hovering the folder must also clear both the target row and
        // the paint.
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
        EXPECT_EQ(form.dropTargetRow(), -1);
        EXPECT_EQ(painted(folder).style(), Qt::NoBrush);

        // A drag with no files never picks a target, even over a folder.
        dragOver(view->viewport(), centre(folder), text); // not files: nothing to drop
        EXPECT_EQ(form.dropTargetRow(), -1);
    }
}

TEST(ExplorerFolderTree, MirrorsTheListingWithPictures)
{
    TLumExplorerForm form(nullptr);
    // Each listing adds the given folders as "<DIR>" entries plus one file, so the tree's children
    // can be checked against the folders alone.
    const auto listing = [&form](const QStringList& folders) {
        form.beginListing(QStringLiteral("C:"));
        for (const QString& folder : folders)
            form.addEntry(folder, QStringLiteral("<DIR>"), QStringLiteral("12-01-26 08:00"));
        form.addEntry(QStringLiteral("CAST0001.DAT"), QStringLiteral("1"), QStringLiteral("12-14-26 09:41"));
        form.endListing(QString());
    };
    listing({QStringLiteral("DATA"), QStringLiteral("LOGS")});
    const auto* tree = form.findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // The tree has a single top item, the drive "C:", with an icon. Each folder is a child with
    // its own icon and an expand indicator; the file adds no child.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem* drive = tree->topLevelItem(0);
    EXPECT_EQ(drive->text(0), "C:");
    EXPECT_FALSE(drive->icon(0).isNull());
    ASSERT_EQ(drive->childCount(), 2);
    for (int i = 0; i < drive->childCount(); ++i) {
        EXPECT_FALSE(drive->child(i)->icon(0).isNull()) << drive->child(i)->text(0).toStdString();
        EXPECT_EQ(drive->child(i)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    }
    // The drive pointer taken before is used again after this listing, so the test relies on the
    // top item surviving a new listing while its children follow it.
    listing({QStringLiteral("LOGS")}); // a folder gone from the instrument goes from the tree
    ASSERT_EQ(drive->childCount(), 1);
    EXPECT_EQ(drive->child(0)->text(0), "LOGS");
}

namespace {

class ExplorerTest : public ToolsOnSimulator {
protected:
    void SetUp() override
    {
        // The resource folder is set before the base SetUp runs, so everything it creates can
        // already see it. TearDown unsets it only after the base teardown.
        qputenv("LUMORA_APP_DIR", QByteArray(LUMORA_SOURCE_DIR "/resources"));
        ToolsOnSimulator::SetUp();
        // The explorer window is registered before connecting, so the listing that opens it finds
        // it.
        registerExplorerWindow();
        ASSERT_TRUE(device->connect(false));
    }
    void TearDown() override
    {
        // Script editors that a test opened are deleted last to first. Counting down stays correct
        // even if each deletion takes its form out of the list.
        for (int i = scriptEditForms ? scriptEditForms->count() - 1 : -1; i >= 0; --i)
            delete scriptEditForms->at(i);
        ToolsOnSimulator::TearDown();
        qunsetenv("LUMORA_APP_DIR");
    }

    // Listings the instrument has ended with its prompt. The prompt follows
    // "bytes free" as plain data; a test that went on before it arrived would
    // find it in front of its next reply, faster than any user could.
    int listings() const
    {
        // This is a two-state count. An idDirFileDone hand-over arms it, and the next hand-over
        // holding the prompt counts one listing and disarms it. For example, done, data, prompt,
        // prompt counts 1, and a prompt with no done before it counts 0.
        int n = 0;
        bool listed = false;
        for (const DeviceHandOver& h : tools->handOvers) {
            if (h.code == idDirFileDone) {
                listed = true;
            } else if (listed && h.bytes.contains("Nereon>")) {
                listed = false;
                ++n;
            }
        }
        return n;
    }
    // Lists the instrument's disk (the explorer's Refresh, or the first listing).
    TLumExplorerForm* list()
    {
        // The count is taken before asking, so a listing that finishes quickly is still seen. The
        // first call has no window yet and sends the directory command itself.
        const int before = listings();
        if (explorer())
            explorer()->Explorer_RefreshExecute();
        else
            device->buildAndSendCommand(device->cmdGetDirectory, QString(), QString(), 0, false);
        EXPECT_TRUE(lumora::test::waitUntil([&] { return listings() > before; }, 5000ms));
        // This can be null if no explorer window was made.
        return explorer();
    }
    // Waits for the listing that an operation asked for.
    void awaitListing(int before)
    {
        EXPECT_TRUE(lumora::test::waitUntil([&] { return listings() > before; }, 5000ms));
    }
    // dynamic_cast gives null when the device holds no form or a form of another type.
    TLumExplorerForm* explorer() const { return dynamic_cast<TLumExplorerForm*>(device->explorerForm.get()); }
    QStringList names() const
    {
        QStringList out;
        for (const TExplorerEntry& e : explorer()->entries())
            out << e.name;
        return out;
    }
    QString local(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ExplorerTest, ListingFillsTheWindow)
{
    // The sizes 999 and 1024 sit on either side of the comma boundary. RUN.CMD gets an old date so
    // the date sort has a clear first entry.
    sim.putFile("DATA.RAW", patternBytes(2500));
    sim.putFile("SMALL.DAT", patternBytes(999));
    sim.putFile("BIG.DAT", patternBytes(1024));
    sim.putFile("RUN.CMD", "id\r");
    sim.setFileDate("RUN.CMD", "99-01-01 00:00");
    TLumExplorerForm* form = list();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // The listing starts sorted by name. DATA.RAW shows its 2500 bytes grouped with a comma, and
    // the three status panels hold the count, nothing, and the free space.
    EXPECT_EQ(names(), (QStringList{"BIG.DAT", "DATA.RAW", "RUN.CMD", "SMALL.DAT"}));
    EXPECT_EQ(form->entries()[1].size, "2,500");
    EXPECT_EQ(form->statusText(0), "4 files");
    EXPECT_EQ(form->statusText(1), "");
    EXPECT_EQ(form->statusText(2), "1,234,567 bytes free");
    // Clicking the size column sorts by size: RUN.CMD (3 bytes), SMALL (999), BIG (1024), DATA
    // (2500). A second click on the same column reverses the order.
    form->ListView1ColumnClick(1);
    EXPECT_EQ(names(), (QStringList{"RUN.CMD", "SMALL.DAT", "BIG.DAT", "DATA.RAW"}));
    form->ListView1ColumnClick(1);
    EXPECT_EQ(names(), (QStringList{"DATA.RAW", "BIG.DAT", "SMALL.DAT", "RUN.CMD"}));
    // In the date column, RUN.CMD's 1999 sorts before the 2026 dates of the others.
    form->ListView1ColumnClick(3);
    EXPECT_EQ(names().first(), "RUN.CMD"); // 1999 before 2026
    // The selection survives a new listing.
    form->selectNames({"BIG.DAT"});
    list();
    EXPECT_EQ(form->selectedNames(), QStringList{"BIG.DAT"});
    // What the instrument cannot do is not offered.
    EXPECT_FALSE(form->Explorer_NewFolder->isVisible());
    EXPECT_TRUE(form->Explorer_NewScript->isVisible());
    // With only a command file selected, the menu offers Run Script but not Open File. The run
    // sends the script's one line, "id", to the simulator.
    form->selectNames({"RUN.CMD"});
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Explorer_RunScript->isVisible());
    EXPECT_FALSE(form->Explorer_OpenFile->isVisible());
    form->Explorer_RunScriptExecute();
    EXPECT_TRUE(lumora::test::waitUntil([this] { return simTools.linesRun() == QStringList{"id"}; }, 5000ms));
    // With a data file selected as well, the command file is still the one that runs.
    form->selectNames({"BIG.DAT", "RUN.CMD"});
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Explorer_RunScript->isVisible());
    EXPECT_TRUE(form->Explorer_OpenFile->isVisible());
    form->Explorer_RunScriptExecute();
    EXPECT_TRUE(lumora::test::waitUntil(
        [this] {
            return simTools.linesRun() == (QStringList{"id", "id"});
        },
        5000ms));
}

TEST_F(ExplorerTest, GetFilesAsksForEachExistingFile)
{
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        sim.putFile(name, QByteArray("new ") + name);
        ASSERT_TRUE(writeFile(local(name), "old"));
    }
    TLumExplorerForm* form = list();
    struct Case {
        const char* name;
        std::vector<int> answers;
        int questions;
        QStringList replaced;
    };
    // Each case lists the answers to queue, how many questions are asked, and which local files
    // end up replaced. Yes To All or No To All stops the asking after that question, and Cancel
    // stops the whole get.
    const Case cases[] = {
        {"yes, no, yes", {ButtonYes, ButtonNo, ButtonYes}, 3, {"A.TXT", "C.TXT"}},
        {"yes to all", {ButtonYesToAll}, 1, {"A.TXT", "B.TXT", "C.TXT"}},
        {"no to all", {ButtonYes, ButtonNoToAll}, 2, {"A.TXT"}},
        {"cancel", {ButtonCancel}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same three "old" local copies, so the replaced files can be
        // told apart by content.
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
            ASSERT_TRUE(writeFile(local(name), "old"));
        const std::size_t shown = scripted.messages().size();
        for (int answer : c.answers)
            scripted.answer(answer);
        scripted.answerFolder(dir.path());
        form->selectNames({"A.TXT", "B.TXT", "C.TXT"});
        form->Explorer_GetFileExecute();
        EXPECT_EQ(scripted.messages().size() - shown, static_cast<std::size_t>(c.questions));
        // The first question is always about A.TXT, so the files are asked about in the order they
        // were selected.
        EXPECT_EQ(scripted.messages()[shown].text,
            "The file " + local("A.TXT") + " already exists.\rOverwrite the File?");
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
            EXPECT_EQ(readFile(local(name)), c.replaced.contains(name) ? QByteArray("new ") + name : "old")
                << name;
    }
    // This is the caption of the folder dialog that picks where the files are saved.
    EXPECT_EQ(scripted.folderCaptions().first(), "Save to Directory...");
}

// Get File asks only about a file it could replace. A read-only file or a
// FIFO at the target is not asked about: the receive refuses it at its
// opening, by counted blocks and by YMODEM alike, in a box that names the
// file and the system's reason, and what stood there stays.
TEST_F(ExplorerTest, GetFileAsksNothingAboutATargetItCannotWrite)
{
    // Each target sits in its own folder under the name the instrument uses, so choosing that
    // folder sends the download straight onto it.
    sim.putFile("A.TXT", "new");
    const QString readOnly = local("read-only/A.TXT");
    ASSERT_TRUE(writeReadOnlyFile(readOnly, "kept"));
    ASSERT_TRUE(QDir().mkpath(local("fifo")));
    const ReadFifo fifo(local("fifo/A.TXT"));
    ASSERT_TRUE(fifo.isMade());
    TLumExplorerForm* form = list();
    const struct {
        const char* what;
        QString folder;
        QString reason;
    } targets[] = {
        {"a read-only file", local("read-only"),
            systemErrorText(EACCES) + '\n' + readOnly + "\nThe file is read-only."},
        {"a FIFO", local("fifo"), "Error: Not a regular file\n" + local("fifo/A.TXT")},
    };
    // Both protocols are tried against both targets by setting useYmodem on the tools device
    // before each get.
    for (const bool ymodem : {false, true}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(testing::Message() << t.what << (ymodem ? " by YMODEM" : " by counted blocks"));
            tools->useYmodem = ymodem;
            const std::size_t before = scripted.messages().size();
            scripted.answerFolder(t.folder);
            form->selectNames({"A.TXT"});
            form->Explorer_GetFileExecute();
            // No message may be an overwrite question, and the first message must be the open
            // error with the system's reason and the path.
            ASSERT_GT(scripted.messages().size(), before);
            for (std::size_t i = before; i < scripted.messages().size(); ++i)
                EXPECT_FALSE(scripted.messages()[i].text.contains("already exists"))
                    << qPrintable(scripted.messages()[i].text);
            EXPECT_EQ(scripted.messages()[before].caption, "System Error: Could Not Open File");
            EXPECT_EQ(scripted.messages()[before].text, t.reason);
        }
    }
    // Once all four tries are done, the read-only file keeps its content and the FIFO is still a
    // FIFO that was never written to.
    EXPECT_EQ(readFile(readOnly), "kept");
    EXPECT_TRUE(fifo.isStillAFifo());
    EXPECT_FALSE(fifo.wasWritten());
}

TEST_F(ExplorerTest, DownloadShowsProgressAndCanBeCancelled)
{
    sim.putFile("DATA.BIN", patternBytes(2500));
    sim.putFile("BIG.BIN", patternBytes(300000));
    TLumExplorerForm* form = list();
    form->selectNames({"DATA.BIN"});
    // A small download succeeds first, so the progress window's Finished result comes from a real
    // transfer.
    ASSERT_TRUE(form->receiveSelected(dir.path(), true));
    EXPECT_EQ(readFile(local("DATA.BIN")), patternBytes(2500));
    EXPECT_EQ(progressWindow().result(), IProgress::Finished);

    // At this line rate, 300000 bytes take about three seconds. The cancel waits until more than
    // 10000 bytes have come (fewer than 290000 remain), so it lands mid-stream.
    sim.setLineRate(100000);
    ToolsDevice* d = tools;
    whenever([d] { return d->sawCode(idMoreFile) && d->transferRemaining < 290000; },
        [] { progressWindow().cancel(); });
    form->selectNames({"BIG.BIN"});
    EXPECT_FALSE(form->receiveSelected(dir.path(), true));
    // A file that is not there reads as size 0, so this holds whether the part was removed or left
    // short.
    EXPECT_LT(QFileInfo(local("BIG.BIN")).size(), 300000);
    EXPECT_TRUE(scripted.messages().empty()); // a cancel is no error
}

TEST_F(ExplorerTest, SendDeleteAndRename)
{
    sim.putFile("OLD.TXT", "1");
    TLumExplorerForm* form = list();
    ASSERT_TRUE(writeFile(local("UP.TXT"), "line one\r\nline two\r\n"));
    // The open dialog is answered with the local file. The CR LF line ends arrive on the
    // instrument as single CRs, and the new listing shows the file.
    scripted.answerOpen({local("UP.TXT")});
    int before = listings();
    form->Explorer_SendFileExecute();
    awaitListing(before);
    EXPECT_EQ(sim.file("UP.TXT"), "line one\rline two\r");
    EXPECT_TRUE(names().contains("UP.TXT"));
    // An existing name asks first; No sends nothing.
    ASSERT_TRUE(writeFile(local("UP.TXT"), "changed\r\n"));
    // When the name already exists on the instrument, a question comes first. Answering No leaves
    // the instrument's copy unchanged.
    scripted.answerOpen({local("UP.TXT")});
    scripted.answer(ButtonNo);
    form->Explorer_SendFileExecute();
    EXPECT_EQ(scripted.messages().back().text, "Overwrite file UP.TXT?");
    EXPECT_EQ(sim.file("UP.TXT"), "line one\rline two\r");

    // Rename: empty or unchanged names do nothing; a new name renames and lists again.
    const int row = static_cast<int>(names().indexOf("OLD.TXT"));
    form->ListView1Edited(row, "");
    form->ListView1Edited(row, "OLD.TXT");
    form->ListView1Edited(row, QString("BAD\x01.TXT"));
    EXPECT_FALSE(sim.commandLines().join('|').contains("Ren"));
    before = listings();
    form->ListView1Edited(row, "NEW.TXT");
    awaitListing(before);
    EXPECT_EQ(sim.fileNames(), (QStringList{"NEW.TXT", "UP.TXT"}));
    EXPECT_EQ(names(), (QStringList{"NEW.TXT", "UP.TXT"}));

    // Both files are deleted after one confirmation. The question's text and caption are checked
    // once the new listing has arrived.
    form->selectNames({"NEW.TXT", "UP.TXT"});
    scripted.answer(ButtonYes);
    before = listings();
    form->Explorer_DeleteExecute();
    awaitListing(before);
    EXPECT_EQ(scripted.messages().back().text, "Delete Selected File(s)?");
    EXPECT_EQ(scripted.messages().back().caption, "Delete Files");
    EXPECT_TRUE(sim.fileNames().isEmpty());
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(ExplorerTest, DragAndDrop)
{
    sim.putFile("OUT.DAT", "outgoing");
    TLumExplorerForm* form = list();
    // In: PC files are sent, folders ignored.
    ASSERT_TRUE(writeFile(local("IN.TXT"), "incoming\r\n"));
    QDir().mkpath(local("folder"));
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(local("IN.TXT")), QUrl::fromLocalFile(local("folder"))});
    int before = listings();
    form->dropData(&dropped, false);
    awaitListing(before);
    EXPECT_EQ(sim.file("IN.TXT"), "incoming\r");
    EXPECT_EQ(names(), (QStringList{"IN.TXT", "OUT.DAT"}));

    // Out: the files come from the instrument only when a drop outside asks for them.
    form->selectNames({"OUT.DAT"});
    // Dragging out makes the mime data without touching the instrument. The target is removed
    // first, so a later read proves a fresh download.
    std::unique_ptr<QMimeData> drag(form->makeDragData());
    const QString target = QDir(form->downloadFolder()).filePath("OUT.DAT");
    QFile::remove(target);
    sim.clearRecord();
    // A drag that ends on the explorer itself downloads nothing and sends no command.
    form->dropData(drag.get(), true); // ends inside the explorer itself
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(sim.commandLines().isEmpty());
    // Reading the URLs is what starts the download into the download folder, as a drop elsewhere
    // would.
    const QList<QUrl> urls = drag->urls(); // a drop elsewhere reads the list
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toLocalFile(), target);
    EXPECT_EQ(readFile(target), "outgoing");
}

// What cannot be sent is told in one box, from the menu and from a drop
// alike: a FIFO (never opened, so it holds nothing up), a file that is gone,
// and one that goes while "Overwrite file ...?" is open. The instrument hears
// of none of them and its files stay as they were; a good file dropped with
// a bad one still goes.
TEST_F(ExplorerTest, AnUploadThatCannotBeSentIsToldOnce)
{
    sim.putFile("UP.TXT", "the instrument's copy");
    TLumExplorerForm* form = list();
    WatchedFifo fifo(local("FIFO.TXT"));
    ASSERT_TRUE(fifo.isMade());
    ASSERT_TRUE(QDir().mkpath(local("FOLDER")));
    // Each drop builds its own mime data from local paths and hands it to the form as a drop
    // coming from outside.
    const auto drop = [form](const QStringList& paths) {
        QMimeData dropped;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        dropped.setUrls(urls);
        form->dropData(&dropped, false);
    };
    const auto gone = [](const QString& path) { return systemErrorText(ENOENT) + "\n" + path; };
    const struct {
        const char* what;
        QString path;
        bool goesWhileAsked;
        QString error;
    } cases[] = {
        {"a FIFO", local("FIFO.TXT"), false, "Error: " + local("FIFO.TXT") + " is not a regular file."},
        {"a folder", local("FOLDER"), false, "Error: " + local("FOLDER") + " is not a regular file."},
        {"a file that is gone", local("GONE.TXT"), false, gone(local("GONE.TXT"))},
        {"a file that goes while asked", local("UP.TXT"), true, gone(local("UP.TXT"))},
    };
    for (const bool dropped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(dropped ? "drop: " : "menu: ") + c.what);
            // For a file that goes while asked, the local file is written, Yes is queued, and the
            // file is removed while the overwrite question is showing. So the file is missing only
            // between the question and the open.
            if (c.goesWhileAsked) {
                ASSERT_TRUE(writeFile(c.path, "new\r\n"));
                scripted.answer(ButtonYes);
                const QString path = c.path;
                scripted.whileShown = [path](const ShownMessage& m) {
                    if (m.text.startsWith("Overwrite file"))
                        QFile::remove(path);
                };
            }
            sim.clearRecord();
            const size_t before = scripted.messages().size();
            const int listed = listings();
            if (dropped) {
                drop({c.path});
            } else {
                scripted.answerOpen({c.path});
                form->Explorer_SendFileExecute();
            }
            scripted.whileShown = nullptr;
            // A drop relists afterwards, and so does the confirmed send. The other menu cases are
            // not waited on for a listing.
            if (dropped || c.goesWhileAsked)
                awaitListing(listed);
            // The vanishing-file case gives two messages, the question and then the error. Every
            // other case gives only the error.
            EXPECT_EQ(scripted.messages().size(), before + (c.goesWhileAsked ? 2 : 1));
            if (scripted.messages().size() > before) {
                EXPECT_EQ(scripted.messages().back().text, c.error);
            }
            // In every case the instrument never receives Capture, and it keeps only its own
            // UP.TXT, unchanged.
            EXPECT_FALSE(sim.received().contains("Capture")) << "the instrument heard of it";
            EXPECT_EQ(sim.fileNames(), QStringList{"UP.TXT"});
            EXPECT_EQ(sim.file("UP.TXT"), "the instrument's copy");
        }
    }
    EXPECT_FALSE(fifo.wasOpenedForReading());

    // A mixed drop reports the missing file once and still stores the good one, with its CR LF
    // turned into CR.
    ASSERT_TRUE(writeFile(local("NEW.TXT"), "new\r\n"));
    const size_t before = scripted.messages().size();
    const int listed = listings();
    drop({local("GONE.TXT"), local("NEW.TXT")});
    awaitListing(listed);
    EXPECT_EQ(scripted.messages().size(), before + 1);
    EXPECT_EQ(sim.file("NEW.TXT"), "new\r");
}

TEST_F(ExplorerTest, ListedNamesNeverReachOutsideTheChosenFolder)
{
    sim.putFile("GOOD.TXT", "good");
    // Name columns the listing parser takes whole (they begin with a letter).
    sim.addListingLine("a/b", "5", "26-12-14 10:15");
    sim.addListingLine("x\\..\\..\\evi", "5", "26-12-14 10:15");
    sim.addListingLine("a/../x", "5", "26-12-14 10:15");
    QDir().mkpath(local("chosen"));
    TLumExplorerForm* form = list();
    // Only GOOD.TXT is listed, and a single message names all three refused names.
    EXPECT_EQ(names(), QStringList{"GOOD.TXT"});
    ASSERT_EQ(scripted.messages().size(), 1u);
    for (const char* name : {"a/b", "x\\..\\..\\evi", "a/../x"})
        EXPECT_TRUE(scripted.messages()[0].text.contains(name)) << name;
    // Whatever parser lists them, the window refuses them too.
    form->beginListing("C:");
    form->addEntry("../x", "5", "26-12-14 10:15");
    form->addEntry(".        .", "5", "26-12-14 10:15"); // the column of ".."
    form->addEntry("GOOD     TXT", "4", "26-12-14 10:15");
    form->endListing("1 bytes free");
    EXPECT_EQ(names(), QStringList{"GOOD.TXT"});
    ASSERT_EQ(scripted.messages().size(), 2u);
    EXPECT_TRUE(scripted.messages()[1].text.contains("../x"));
    form->selectNames(names());
    // Receiving everything listed writes only GOOD.TXT inside "chosen", and the temporary folder
    // holds nothing but "chosen".
    EXPECT_TRUE(form->receiveSelected(local("chosen"), true));
    EXPECT_EQ(readFile(local("chosen/GOOD.TXT")), "good");
    EXPECT_EQ(QDir(local("chosen")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList{"GOOD.TXT"});
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"chosen"});
}

// The download's own message says why it ended; the explorer adds none. By
// the time it shows, the instrument has been told and the part is gone, by
// counted blocks and by YMODEM alike.
TEST_F(ExplorerTest, ADownloadOntoAFullDiskIsReportedOnce)
{
    sim.putFile("RUN.CMD", patternBytes(2500));
    TLumExplorerForm* form = list();
    for (const bool ymodem : {false, true}) {
        SCOPED_TRACE(ymodem ? "YMODEM" : "counted blocks");
        tools->useYmodem = ymodem;
        form->selectNames({"RUN.CMD"});
        const size_t before = scripted.messages().size();
        // These are the cancel bytes the simulator should receive for each protocol. The count
        // before the download lets a new cancel be spotted.
        const QByteArray cancel = ymodem ? QByteArray("\x18\x18") : QByteArray("\x03");
        const qsizetype cancelsBefore = sim.received().count(cancel);
        bool cancelledWhileShown = false;
        QStringList partsWhileShown;
        const QString folder = form->downloadFolder();
        // While the single message is showing, this waits up to two seconds for a new cancel. It
        // also lists any part of RUN.CMD, hidden dot-prefixed copies included.
        scripted.whileShown = [&](const ShownMessage&) {
            cancelledWhileShown
                = sim.waitFor([&] { return sim.received().count(cancel) > cancelsBefore; }, 2000ms);
            partsWhileShown = QDir(folder).entryList({"RUN.CMD*", ".RUN.CMD*"}, QDir::Files | QDir::Hidden);
        };
        {
            // The 1500-byte limit is scoped, so it is lifted before the checks run. Opening the
            // 2500-byte RUN.CMD as a script downloads it and hits the limit.
            FileSizeLimit disk(1500);
            ASSERT_TRUE(disk.isActive());
            form->Explorer_OpenScriptExecute();
        }
        scripted.whileShown = nullptr;
        ASSERT_EQ(scripted.messages().size(), before + 1);
        EXPECT_EQ(scripted.messages().back().caption, "System Error: Could Not Write to File");
        EXPECT_TRUE(scripted.messages().back().text.contains(
            "The download of " + QDir(folder).filePath("RUN.CMD") + " has ended"))
            << qPrintable(scripted.messages().back().text);
        EXPECT_TRUE(cancelledWhileShown) << "the instrument is told before the message";
        EXPECT_EQ(partsWhileShown, QStringList()) << "the part is gone before the message";
        // A download that broke opens no script editor.
        EXPECT_TRUE(!scriptEditForms || scriptEditForms->count() == 0) << "no editor for a broken download";
    }
}

TEST_F(ExplorerTest, CommandFilesOpenInTheScriptEditor)
{
    sim.putFile("RUN.CMD", "id\rver\r");
    // HUGE.CMD's 40000 bytes make it too big for the editor.
    sim.putFile("HUGE.CMD", QByteArray(40000, 'x'));
    TLumExplorerForm* form = list();
    form->selectNames({"HUGE.CMD", "RUN.CMD"});
    form->Explorer_OpenScriptExecute();
    // Only the too-big file is refused, with one message. RUN.CMD still opens, its CR line ends
    // shown as newlines, and no copy of it is left in the download folder.
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "HUGE.CMD too big for Script Editor");
    ASSERT_EQ(scriptEditForms->count(), 1);
    TScriptEditForm* editor = scriptEditForms->at(0);
    EXPECT_EQ(editor->windowTitle(), "Script Editor - RUN.CMD");
    EXPECT_EQ(editor->editor()->toPlainText(), "id\nver\n");
    EXPECT_FALSE(QFile::exists(QDir(form->downloadFolder()).filePath("RUN.CMD")));
}

TEST_F(ExplorerTest, StoredViewValuesOutOfRangeFallBack)
{
    {
        // The registry object is scoped, so the stored values are written out before the form
        // reads them.
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, "DeviceExplorer"), true));
        reg.writeInteger("ViewStyle", 7);
        reg.writeInteger("MaxPartition", 40);
    }
    TLumExplorerForm form(device.get());
    // The out-of-range view style 7 falls back to 3, and the out-of-range partition 40 falls back
    // to 0.
    EXPECT_EQ(form.viewStyle(), 3);
    EXPECT_EQ(form.maxPartition(), 0);
    // A style chosen before close is stored, so a new form opens with it.
    form.setViewStyle(1);
    form.close();
    TLumExplorerForm again(device.get());
    EXPECT_EQ(again.viewStyle(), 1);
}

TEST_F(ExplorerTest, DownloadByYmodemWithCancel)
{
    tools->useYmodem = true;
    sim.putFile("CAST.BIN", patternBytes(5000));
    sim.putFile("LONG.BIN", patternBytes(1000000));
    TLumExplorerForm* form = list();
    form->selectNames({"CAST.BIN"});
    ASSERT_TRUE(form->receiveSelected(dir.path(), true));
    EXPECT_EQ(readFile(local("CAST.BIN")), patternBytes(5000));
    // YMODEM sends 1024-byte blocks, so 5000 bytes take 4 full blocks and 1 partial block, 5 in
    // all. The command line used is "YS".
    EXPECT_EQ(simTools.ymodemBlocksSent(), 5);
    EXPECT_EQ(progressWindow().result(), IProgress::Finished);
    EXPECT_TRUE(sim.commandLines().contains("YS CAST.BIN"));

    SimulatorTools* tools = &simTools;
    // The block counter runs across both downloads. Twenty blocks means the cancel comes 15 blocks
    // into LONG.BIN.
    whenever([tools] { return tools->ymodemBlocksSent() >= 20; }, [] { progressWindow().cancel(); });
    form->selectNames({"LONG.BIN"});
    EXPECT_FALSE(form->receiveSelected(dir.path(), true));
    ASSERT_TRUE(lumora::test::waitUntil([tools] { return tools->ymodemCancelled(); }, 5000ms));
    // Without the cancel, both files would take 5 + 977 blocks, since 1000000 / 1024 rounds up to
    // 977. Fewer than that shows the cancel stopped the sender.
    EXPECT_LT(simTools.ymodemBlocksSent(), 5 + 977);
    // The receiver reports the cancel itself, so no "Error Recieving" message may be added on top.
    for (const ShownMessage& shown : scripted.messages()) // the receiver says so; no error on top
        EXPECT_FALSE(shown.text.startsWith("Error Recieving")) << qPrintable(shown.text);
}
