#include "platform/Dialogs.h"
#include "platform/ui/QtDialogs.h"
#include "support/PictureFolder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::DialogsGuard;
using test::ScriptedDialogs;

TEST(Dialogs, DefaultNeverBlocksAndTakesTheCautiousAnswer)
{
    struct Case {
        int buttons;
        int answer;
    };
    for (const Case& c :
        {Case{ButtonsOk, ButtonOk}, Case{ButtonsOkCancel, ButtonCancel}, Case{ButtonsYesNo, ButtonNo},
            Case{ButtonsYesNoCancel, ButtonCancel}, Case{ButtonYes | ButtonCancel, ButtonCancel},
            Case{ButtonAbort | ButtonRetry | ButtonIgnore, ButtonAbort}, Case{ButtonRetry, ButtonRetry}})
        EXPECT_EQ(dialogs().message(
                      QStringLiteral("text"), QStringLiteral("caption"), c.buttons, MessageIcon::Question),
            c.answer)
            << c.buttons;
    FileDialogRequest request;
    EXPECT_TRUE(dialogs().openFiles(request).isEmpty());
    EXPECT_TRUE(dialogs().saveFile(request).isEmpty());
    EXPECT_TRUE(dialogs().chooseFolder(QStringLiteral("Pick"), QString()).isEmpty());
    QString text = QStringLiteral("proposed");
    EXPECT_FALSE(dialogs().askText(QStringLiteral("Run Script"), QStringLiteral("Name"), text));
    EXPECT_EQ(text, QStringLiteral("proposed")) << "an unanswered question changes nothing";
}

TEST(ScriptedDialogs, AnswersInOrderAndRecordsEveryMessage)
{
    ScriptedDialogs scripted;
    IDialogs* const before = &dialogs();
    {
        DialogsGuard guard(scripted);
        EXPECT_EQ(&dialogs(), &scripted);
        scripted.answer(ButtonYes);
        scripted.answerSave(QStringLiteral("/tmp/out.DAT"), 1);
        scripted.answerOpen({QStringLiteral("/a.DAT"), QStringLiteral("/b.DAT")});
        scripted.answerFolder(QStringLiteral("/data"));
        scripted.answerText(QStringLiteral("CAST"));

        EXPECT_EQ(askQuestion(QStringLiteral("There is existing unsaved data.  Save it?"),
                      QStringLiteral("Lumora"), ButtonsYesNoCancel),
            ButtonYes);
        EXPECT_EQ(askQuestion(QStringLiteral("Again?"), QStringLiteral("Lumora")), ButtonNo); // not scripted
        showMessage(QStringLiteral("Error# 2: No such file or directory"),
            QStringLiteral("System Error: Could Not Open Comm Port"));

        FileDialogRequest save;
        save.filters = {QStringLiteral("Data (*.DAT)"), QStringLiteral("Transposed (*.DTT)")};
        EXPECT_EQ(dialogs().saveFile(save), QStringLiteral("/tmp/out.DAT"));
        EXPECT_EQ(save.filterIndex, 1);
        FileDialogRequest open;
        open.multiple = true;
        EXPECT_EQ(dialogs().openFiles(open).size(), 2);
        EXPECT_EQ(
            dialogs().chooseFolder(QStringLiteral("Select folder"), QString()), QStringLiteral("/data"));
        QString name = QStringLiteral("proposed");
        EXPECT_TRUE(dialogs().askText(QStringLiteral("Run Script"), QStringLiteral("Name"), name));
        EXPECT_EQ(name, QStringLiteral("CAST"));
        EXPECT_FALSE(dialogs().askText(QStringLiteral("Again"), QStringLiteral("Name"), name))
            << "not scripted: cancelled";
        EXPECT_EQ(name, QStringLiteral("CAST"));
        EXPECT_EQ(scripted.unusedAnswers(), 0u);

        ASSERT_EQ(scripted.messages().size(), 3u);
        EXPECT_EQ(scripted.messages()[0].buttons, ButtonsYesNoCancel);
        EXPECT_EQ(scripted.messages()[0].icon, MessageIcon::Question);
        EXPECT_EQ(scripted.messages()[2].caption, QStringLiteral("System Error: Could Not Open Comm Port"));
        EXPECT_EQ(scripted.messages()[2].icon, MessageIcon::Information);
        EXPECT_EQ(scripted.fileRequests().size(), 2u);
        EXPECT_EQ(scripted.folderCaptions(), QStringList{QStringLiteral("Select folder")});
        ASSERT_EQ(scripted.textQuestions().size(), 2u);
        EXPECT_EQ(scripted.textQuestions()[0].caption, QStringLiteral("Run Script"));
        EXPECT_EQ(scripted.textQuestions()[0].proposed, QStringLiteral("proposed"));
        EXPECT_EQ(scripted.textQuestions()[1].proposed, QStringLiteral("CAST"));
    }
    EXPECT_EQ(&dialogs(), before); // the guard put the previous one back
}

// Escape in a question whose No lets unsaved data go keeps them: Cancel
// where offered, else Yes. Elsewhere Escape is the box's own choice.
struct EscapeCase {
    bool discarding; // asked with askBeforeDiscarding
    int buttons;
    int answer;
};
const EscapeCase escapeCases[] = {
    {true, ButtonsYesNo, ButtonYes},
    {true, ButtonsYesNoCancel, ButtonCancel},
    {false, ButtonsYesNo, ButtonNo},
    {false, ButtonsYesNoCancel, ButtonCancel},
    {false, ButtonsOkCancel, ButtonCancel},
};

int ask(const EscapeCase& c)
{
    const QString text = QStringLiteral("Unsaved data is being deleted from graph \"Graph.\" Save data?");
    return c.discarding ? askBeforeDiscarding(text, QStringLiteral("Confirm"), c.buttons)
                        : askQuestion(text, QStringLiteral("Confirm"), c.buttons);
}

TEST(ScriptedDialogs, EscapeKeepsUnsavedData)
{
    ScriptedDialogs scripted;
    DialogsGuard guard(scripted);
    for (const EscapeCase& c : escapeCases) {
        scripted.answerEscape();
        EXPECT_EQ(ask(c), c.answer) << c.discarding << " " << c.buttons;
    }
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
}

// Presses `button` on the message box that opens next; fails the box after a deadline.
void pressWhenShown(QMessageBox::StandardButton button, QString* shownText)
{
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            pressWhenShown(button, shownText);
            return;
        }
        EXPECT_EQ(box->textFormat(), Qt::PlainText); // a file name is never markup
        *shownText = box->text();
        box->button(button)->click();
    });
}

// Presses Escape on the message box that opens next.
void escapeWhenShown()
{
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            escapeWhenShown();
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
    });
}

TEST(QtDialogs, EscapeKeepsUnsavedData)
{
    QtDialogs qt;
    DialogsGuard guard(qt);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    deadline.start(10000);
    for (const EscapeCase& c : escapeCases) {
        escapeWhenShown();
        EXPECT_EQ(ask(c), c.answer) << c.discarding << " " << c.buttons;
    }
}

TEST(QtDialogs, MessageBoxButtonsAndPlainText)
{
    QtDialogs qt;
    QString shown;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    deadline.start(10000);

    pressWhenShown(QMessageBox::No, &shown);
    EXPECT_EQ(qt.message(QStringLiteral("Data has changed.\rSave <b>it</b>?"), QStringLiteral("Lumora"),
                  ButtonsYesNo, MessageIcon::Question),
        ButtonNo);
    EXPECT_EQ(shown, QStringLiteral("Data has changed.\nSave <b>it</b>?"));

    pressWhenShown(QMessageBox::Retry, &shown);
    EXPECT_EQ(qt.message(QStringLiteral("x"), QStringLiteral("y"), ButtonAbort | ButtonRetry | ButtonIgnore,
                  MessageIcon::Error),
        ButtonRetry);
}

// A short text under a long caption: the box and the one-line question are
// wide enough for the window manager to show the caption whole. Their
// pictures are kept with the others.
TEST(QtDialogs, TheCaptionFitsItsWindow)
{
    QtDialogs qt;
    test::PictureFolder pictures;
    const QString caption = QStringLiteral("System Error: Could Not Open File");
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(caption);
    // Measures, grabs and closes the dialog once it shows. The polls go with
    // the test, however it ends.
    QObject polls;
    const auto measureAndClose = [&pictures, &polls](int& width, const QString& picture) {
        auto* poll = new QTimer(&polls);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, &width, &pictures, picture] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            width = modal->width();
            modal->grab().save(pictures.filePath(picture));
            modal->close();
        });
        poll->start();
    };
    int boxWidth = 0;
    measureAndClose(boxWidth, QStringLiteral("message-box-long-caption.png"));
    qt.message(QStringLiteral("Permission denied"), caption, ButtonOk, MessageIcon::Error);
    int questionWidth = 0;
    measureAndClose(questionWidth, QStringLiteral("text-question-long-caption.png"));
    QString value = QStringLiteral("SAVED.CMD");
    qt.askText(caption, QStringLiteral("File name on the instrument:"), value);
    EXPECT_GT(boxWidth, captionWidth + 100);
    EXPECT_GT(questionWidth, captionWidth + 100);
}

// The longest boxes of the instrument's roads (a question before another
// desktop file stops an instrument at work, a file refused before it is sent)
// fit the screen with their text whole. Their pictures are kept with the others.
TEST(QtDialogs, TheLongestRoadBoxesFitTheScreen)
{
    QtDialogs qt;
    test::PictureFolder pictures;
    QObject polls;
    const auto grabAndClose = [&pictures, &polls](QSize& size, const QString& picture) {
        auto* poll = new QTimer(&polls);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, &size, &pictures, picture] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            poll->stop();
            size = modal->size();
            modal->grab().save(pictures.filePath(picture));
            modal->close();
        });
        poll->start();
    };
    const QSize screen = QApplication::primaryScreen()->availableGeometry().size();
    const struct {
        const char* picture;
        QString text;
        MessageIcon icon;
        int buttons;
    } boxes[] = {
        {"question-busy-instrument.png",
            QStringLiteral("An instrument is still busy (a transfer or a firmware upgrade may be running). "
                           "Opening another desktop file stops it.\n\nOpen it anyway?"),
            MessageIcon::Question, ButtonsYesNo},
        {"message-file-cannot-be-typed.png",
            QStringLiteral(
                "The file /home/scientist/cruises/2026-north-atlantic/station-042/PROG.BIN cannot be "
                "sent to the instrument: it holds the byte 0x03 (at byte 182).\rA file is typed into "
                "the instrument's Capture line by line, so it may hold only text: printable "
                "characters, tabs and line ends. A control byte would end the capture (0x03, 0x1A) "
                "or change the instrument's copy.\rNothing was sent."),
            MessageIcon::Error, ButtonOk},
        {"question-exit-during-upgrade.png",
            QStringLiteral("An instrument is still busy (a transfer or a firmware upgrade may be running). "
                           "NX0042 is upgrading its firmware: the upgrade must run to its end, or the "
                           "instrument's flash memory stays open to writes.\nLumora closes once it has "
                           "ended; whatever else runs stops now.\n\nClose Lumora anyway?"),
            MessageIcon::Question, ButtonsYesNo},
        {"message-script-not-sent-whole.png",
            QStringLiteral("The script CAST.CMD was not sent whole: 12 of its 40 lines went before it was "
                           "stopped.\rThe instrument's copy of it is incomplete."),
            MessageIcon::Warning, ButtonOk},
        {"message-refused-during-flash-write.png",
            QStringLiteral("NX0043 is upgrading its firmware: the upgrade must run to its end, or the "
                           "instrument's flash memory stays open to writes.\rNothing else is started on any "
                           "instrument until it has ended: ask again then."),
            MessageIcon::Information, ButtonOk},
        {"message-command-refused.png",
            QStringLiteral("Error: NX0042 did not take the command \"Acquire s 1,0,,0,-2,2,123456789,1,2047,"
                           "1,0,1\": it answered \"Unknown command\"."),
            MessageIcon::Error, ButtonOk},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.picture);
        QSize size;
        grabAndClose(size, QString::fromLatin1(box.picture));
        qt.message(box.text, QStringLiteral("Lumora"), box.buttons, box.icon);
        EXPECT_GT(size.width(), 0) << "the box was shown";
        EXPECT_LE(size.width(), screen.width());
        EXPECT_LE(size.height(), screen.height());
    }
}

} // namespace
} // namespace lumora
