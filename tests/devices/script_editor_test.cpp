// The script editor window: saving and loading on the PC, the questions that
// guard a changed text, saving into the instrument and running the script
// there, and a device that goes away under an open window.
#include "ToolsDevice.h"
#include "support/FileSizeLimit.h"
#include "support/TempFiles.h"

#include "base/Global.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class ScriptEditorTest : public ToolsOnSimulator {
protected:
    void SetUp() override
    {
        // The variable points at the source tree's resources. It is set before the base SetUp and
        // before the editor opens, so both see it, and it is removed only after the base teardown.
        qputenv("LUMORA_APP_DIR", QByteArray(LUMORA_SOURCE_DIR "/resources"));
        ToolsOnSimulator::SetUp();
        // form is a QPointer, so a test that closes the window and so deletes it leaves form null
        // rather than dangling.
        form = openScriptEditor(device.get());
    }
    void TearDown() override
    {
        // Deleting the data of a null QPointer does nothing, so teardown also works after a test
        // has already closed and deleted the window. The window goes before the base fixture is
        // torn down.
        delete form.data();
        ToolsOnSimulator::TearDown();
        qunsetenv("LUMORA_APP_DIR");
    }
    // Local script files live in the per-test QTemporaryDir, which is removed when the fixture is
    // destroyed.
    QString local(const QString& name) const { return dir.filePath(name); }
    // SetText replaces the whole text and marks the editor modified, as the first test checks
    // right after typing.
    void type(const QString& text) { form->editor()->SetText(text); }

    QTemporaryDir dir;
    QPointer<TScriptEditForm> form;
    // Answers of the name box, in order (none left: Cancel).
    void answerNames(const QStringList& names)
    {
        for (const QString& name : names)
            scripted.answerText(name);
    }
    // The name box's questions so far: "caption|prompt|proposed".
    QStringList queries() const
    {
        QStringList asked;
        // Each entry joins three fields with '|'. For example, the Save & Run test expects "Save
        // File to device|FileName:|" followed by the 8.3 form of Untitled.cmd.
        for (const TextQuestion& q : scripted.textQuestions())
            asked << q.caption + QLatin1Char('|') + q.prompt + QLatin1Char('|') + q.proposed;
        return asked;
    }
};

} // namespace

TEST_F(ScriptEditorTest, NewScriptSavesThroughSaveAsAndLoadsBack)
{
    form->Script_FileNewExecute();
    EXPECT_EQ(form->windowTitle(), "Script Editor - Untitled.cmd");
    type("dir\nid\n");
    EXPECT_TRUE(form->isModified());
    // The save answer is queued before Save runs. An untitled script cannot be saved in place, so
    // Save turns into Save As and proposes Untitled.cmd.
    scripted.answerSave(local("TEST.CMD"));
    EXPECT_TRUE(form->Script_FileSaveExecute());
    ASSERT_EQ(scripted.fileRequests().size(), 1u);
    EXPECT_EQ(scripted.fileRequests()[0].caption, "Save Script As");
    EXPECT_EQ(scripted.fileRequests()[0].fileName, "Untitled.cmd");
    EXPECT_EQ(scripted.fileRequests()[0].filters, QStringList{"Nereon Command Files (*.cmd *.ini *.bat)"});
    // Lines are written with CR LF endings: "dir\nid\n" is 7 characters and becomes the 9 bytes
    // "dir\r\nid\r\n".
    EXPECT_EQ(readFile(local("TEST.CMD")), "dir\r\nid\r\n");
    EXPECT_FALSE(form->isModified());
    EXPECT_EQ(form->windowTitle(), "Script Editor - " + local("TEST.CMD"));

    ASSERT_TRUE(writeFile(local("OTHER.CMD"), "ver\r\n"));
    scripted.answerOpen({local("OTHER.CMD")});
    form->Script_FileOpenExecute();
    // Loading turns CR LF back into "\n", so the 5 bytes "ver\r\n" read as "ver\n" and the editor
    // is not modified.
    EXPECT_EQ(form->editor()->toPlainText(), "ver\n");
    EXPECT_EQ(form->fileName(), local("OTHER.CMD"));
    EXPECT_FALSE(form->isModified());
    EXPECT_TRUE(scripted.messages().empty());
}

TEST_F(ScriptEditorTest, ChangedTextIsNeverLostToAFailedSave)
{
    form->Script_FileNewExecute();
    type("keep me");
    // Yes, then Save As cancelled: New does not go on.
    scripted.answer(ButtonYes);
    form->Script_FileNewExecute();
    // With Yes answered and no file name queued, the Save As box is cancelled, so New stops and
    // the text stays.
    EXPECT_EQ(form->editor()->toPlainText(), "keep me");
    // Open: the file is chosen first; Cancel on the question keeps text and name.
    ASSERT_TRUE(writeFile(local("OTHER.CMD"), "ver\r\n"));
    scripted.answerOpen({local("OTHER.CMD")});
    scripted.answer(ButtonCancel);
    // Open shows the file box before the save question, so answerOpen is used first and Cancel
    // then answers the question.
    form->Script_FileOpenExecute();
    EXPECT_EQ(form->editor()->toPlainText(), "keep me");
    EXPECT_EQ(form->fileName(), "Untitled.cmd");
    EXPECT_EQ(scripted.messages().back().text, "Save Changes to Existing File?");
    // Closing: Cancel keeps the window, No closes and deletes it.
    scripted.answer(ButtonCancel);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(scripted.messages().back().text, "Save Changes to File \"Untitled.cmd\"?");
    scripted.answer(ButtonNo);
    EXPECT_TRUE(form->close());
    // Closing only schedules the deletion. Sending the posted DeferredDelete events performs it,
    // and only then does the QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(scriptEditForms->count(), 0);
}

TEST_F(ScriptEditorTest, AFailedSaveKeepsTheEarlierFileAndTheChanges)
{
    // The old file is 100 × 5 = 500 bytes. The new text is 200 × "dir\n", which is 1000 bytes once
    // written with CR LF, and the limit of 200 lies below both sizes.
    const QByteArray earlier = QByteArray("ver\r\n").repeated(100);
    ASSERT_TRUE(writeFile(local("OLD.CMD"), earlier));
    scripted.answerOpen({local("OLD.CMD")});
    form->Script_FileOpenExecute();
    type(QStringLiteral("dir\n").repeated(200));
    ASSERT_TRUE(form->isModified());
    {
        // The limit is active only inside this block, so the second Save after it has room.
        const FileSizeLimit fullDisk(200);
        ASSERT_TRUE(fullDisk.isActive());
        EXPECT_FALSE(form->Script_FileSaveExecute());
    }
    EXPECT_EQ(readFile(local("OLD.CMD")), earlier);
    EXPECT_TRUE(form->isModified());
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_TRUE(scripted.messages()[0].text.startsWith("Can not write " + local("OLD.CMD") + ": "));
    EXPECT_EQ(scripted.messages()[0].icon, MessageIcon::Error);
    // The failed write leaves neither a partial nor a temporary file next to OLD.CMD.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"OLD.CMD"}); // nothing left beside it

    // With room again the same Save goes through.
    EXPECT_TRUE(form->Script_FileSaveExecute());
    // The expected bytes are built the way the editor writes them: Latin-1 text with "\n" turned
    // into "\r\n".
    EXPECT_EQ(readFile(local("OLD.CMD")), form->editor()->toPlainText().toLatin1().replace("\n", "\r\n"));
    EXPECT_FALSE(form->isModified());
}

TEST_F(ScriptEditorTest, ScriptFromTheInstrumentSavesUnderItsNameWhereTheUserSays)
{
    ASSERT_TRUE(writeFile(local("FROMDEV.CMD"), "id\r\n"));
    // loadFromText takes a file received from the instrument. It deletes that file after reading
    // it and titles the window with the bare name.
    ASSERT_TRUE(form->loadFromText(local("FROMDEV.CMD")));
    EXPECT_FALSE(QFile::exists(local("FROMDEV.CMD"))); // the received copy is gone
    EXPECT_EQ(form->windowTitle(), "Script Editor - FROMDEV.CMD");
    // The name has no folder on the PC, so Save goes through Save As proposing FROMDEV.CMD. The
    // target folder is created before the save runs.
    scripted.answerSave(local("saved/FROMDEV.CMD"));
    QDir().mkpath(local("saved"));
    EXPECT_TRUE(form->Script_FileSaveExecute());
    EXPECT_EQ(scripted.fileRequests().back().fileName, "FROMDEV.CMD");
    EXPECT_EQ(readFile(local("saved/FROMDEV.CMD")), "id\r\n");
}

TEST_F(ScriptEditorTest, SavesToTheInstrumentAndRunsItLineByLine)
{
    ASSERT_TRUE(device->connect(false));
    form->Script_FileNewExecute();
    type("ver\nid\nbatt\n");
    answerNames({"RUNME.CMD"});
    // Save & Run first asks for a name on the instrument, proposing the 8.3 form of the current
    // name, and only then sends and runs the script.
    form->Script_SaveRunExecute();
    ASSERT_EQ(queries().size(), 1);
    EXPECT_EQ(queries()[0], "Save File to device|FileName:|" + to83FileName("Untitled.cmd"));
    ASSERT_TRUE(sim.waitFor([this] { return sim.hasFile("RUNME.CMD"); }, 5000ms));
    // On the instrument lines end with a bare CR, so "ver\nid\nbatt\n" arrives as
    // "ver\rid\rbatt\r".
    EXPECT_EQ(sim.file("RUNME.CMD"), "ver\rid\rbatt\r");
    ASSERT_TRUE(sim.waitFor([this] { return simTools.linesRun().size() == 3; }, 5000ms));
    EXPECT_EQ(simTools.linesRun(), (QStringList{"ver", "id", "batt"}));
    EXPECT_TRUE(sim.commandLines().contains("RUNME.CMD"));
}

// The line goes away while the script is sent: the sending ends there with
// one message, and the script counts as not saved, so it is not run.
TEST_F(ScriptEditorTest, ALineLostWhileSavingEndsTheSaveWithOneMessage)
{
    ASSERT_TRUE(device->connect(false));
    QStringList script;
    for (int i = 0; i < 300; ++i)
        script << QStringLiteral("ver");
    type(script.join(QLatin1Char('\n')));
    answerNames({"RUNME.CMD"});
    // The lambdas capture plain pointers to the simulator and the port. The port closes as soon as
    // ten lines have arrived.
    InstrumentSimulator* s = &sim;
    TPort* line = port;
    whenever([s] { return s->received().count("ver\r") >= 10; }, [line] { line->close(); });
    // An empty result means nothing was saved, which is how every failed path in these tests
    // reports.
    EXPECT_EQ(form->saveToDevice(), QString());
    // The wait lets events queued by the closing arrive, so a second message would still be
    // counted.
    delay(100); // anything posted by the closing comes in now
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text,
        "Error: The port Com9 closed during the transfer of RUNME.CMD.\rThe transfer was cancelled.");
    // Fewer than the 300 lines reached the instrument, showing that the sending stopped at the
    // close.
    EXPECT_LT(sim.received().count("ver\r"), 300);
}

TEST_F(ScriptEditorTest, InstrumentNamesRefuseBlanksAndControlBytes)
{
    ASSERT_TRUE(device->connect(false));
    type("id");
    // Each of the three names is refused with a message and the box asks again. The fourth ask
    // finds no answer and counts as Cancel, which gives 4 queries and 3 messages.
    answerNames({"   ", QString("A\x01.CMD"), "../X.CMD"});
    EXPECT_EQ(form->saveToDevice(), QString()); // refused three times, then cancelled
    EXPECT_EQ(queries().size(), 4);
    EXPECT_TRUE(sim.fileNames().isEmpty());
    EXPECT_EQ(scripted.messages().size(), 3u);
}

TEST_F(ScriptEditorTest, WithoutAConnectionNothingIsSent)
{
    type("id");
    EXPECT_EQ(form->saveToDevice(), QString());
    ASSERT_EQ(scripted.messages().size(), 1u);
    // Without a connection the name box is never shown. The text is matched exactly, spacing
    // included.
    EXPECT_EQ(scripted.messages()[0].text, "Can not save to device.  Deviceis not connected.");
    EXPECT_TRUE(queries().isEmpty());
}

TEST_F(ScriptEditorTest, DeviceGoneKeepsTheTextAndDisablesItsActions)
{
    type("precious");
    // The insert-command menu is built while the device still exists.
    ASSERT_NE(form->insertCommandMenu(), nullptr);
    EXPECT_TRUE(form->Script_SaveToDevice->isEnabled());
    // Destroying the device clears the window's device and disables the three device actions,
    // while the typed text stays.
    device.reset();
    EXPECT_EQ(form->device(), nullptr);
    EXPECT_FALSE(form->Script_SaveToDevice->isEnabled());
    EXPECT_FALSE(form->Script_SaveRun->isEnabled());
    EXPECT_FALSE(form->Script_Stop->isEnabled());
    EXPECT_EQ(form->editor()->toPlainText(), "precious");
    EXPECT_EQ(form->saveToDevice(), QString()); // says so, sends nothing
    // Stop is still callable with no device. The test only needs it to return.
    form->Script_StopExecute();
}

TEST_F(ScriptEditorTest, MissingKeywordFileWarnsAndTheEditorGoesOn)
{
    // The keyword file path points nowhere. Opening a second editor then warns once with the
    // file's name, and that editor still takes text.
    tools->keywordFile = QStringLiteral("Devices\\None\\None.key");
    TScriptEditForm* other = openScriptEditor(device.get());
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_TRUE(scripted.messages()[0].text.contains("None.key"));
    EXPECT_EQ(scripted.messages()[0].icon, MessageIcon::Warning);
    other->editor()->SetText("dir");
    EXPECT_EQ(other->editor()->toPlainText(), "dir");
    // Both windows are counted, and text typed into the new one does not show in the first.
    EXPECT_EQ(scriptEditForms->count(), 2); // independent windows
    EXPECT_EQ(form->editor()->toPlainText(), "");
    delete other;
}

TEST_F(ScriptEditorTest, KeywordPopupOffersTheDefinitionUnderTheCaret)
{
    type("baud");
    // preparePopup looks up the word under the caret. "baud" matches the definition "BAUD newrate
    // [/Q]", which is shown as the first action.
    form->preparePopup();
    ASSERT_TRUE(form->keywordPopup()->actions()[0]->isVisible());
    EXPECT_EQ(form->keywordPopup()->actions()[0]->text(), "BAUD newrate [/Q]");
    // Triggering the action replaces the word with the definition, and a single undo step restores
    // "baud".
    form->keywordPopup()->actions()[0]->trigger();
    EXPECT_EQ(form->editor()->toPlainText(), "BAUD newrate [/Q]");
    form->editor()->undoStep();
    EXPECT_EQ(form->editor()->toPlainText(), "baud");
    type(" 12");
    form->preparePopup();
    // After " 12" the word under the caret is "12", which matches no definition, so the first
    // action is hidden.
    EXPECT_FALSE(form->keywordPopup()->actions()[0]->isVisible());
}

TEST_F(ScriptEditorTest, InsertCommandMenuHoldsTheScriptCommands)
{
    QStringList captions;
    for (QAction* action : form->insertCommandMenu()->actions())
        captions << action->text();
    // Both captions are checked by containment, so the order and the other entries of the menu are
    // not fixed by this test.
    EXPECT_TRUE(captions.contains("Scripts"));
    EXPECT_TRUE(captions.contains("Direct Config Commands"));
}
