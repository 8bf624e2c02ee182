// The script editor's text area: the keyword file, tokens and colours, the
// keyword under the caret, and the undo ring that every change goes through.
#include "devices/ui/RichSyntaxEdit.h"

#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Writes the keyword text into the temporary folder and returns the path. QFile closes the file
// when it goes out of scope, so the text is on disk before the path is used.
QString writeKeywords(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath("Test.key");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// Plain lines give a keyword and its definition text, and one keyword is repeated in other case.
// One line starts with a blank. '&' marks a variable and '!' marks a comment word, as the next
// test checks. The file ends with an empty line.
const QByteArray keywordFile = "DIR [drive:][path]\r\n"
                               "dir second definition\r\n"
                               "TYPE filename\r\n"
                               " spaced word\r\n"
                               "&COUNT\r\n"
                               "!;\r\n"
                               "!REM\r\n"
                               "\r\n";

// The temporary folder is removed when this returns, so loadKeyWordFile must already have read
// everything it needs from the file.
TSyntaxRules loadedRules()
{
    QTemporaryDir dir;
    TSyntaxRules rules;
    EXPECT_TRUE(rules.loadKeyWordFile(writeKeywords(dir, keywordFile)));
    return rules;
}

// "colour:text" for each coloured run.
QStringList runs(const TSyntaxRules& rules, const QString& line)
{
    // Turns each span into "colour:text" so that whole lines can be compared as string lists.
    QStringList out;
    for (const SyntaxSpan& span : rules.colourLine(line))
        out << QString::number(span.colour) + QLatin1Char(':') + line.mid(span.start, span.length);
    return out;
}

} // namespace

TEST(SyntaxRules, KeywordFileDefinesKeywordsVariablesAndComments)
{
    const TSyntaxRules rules = loadedRules();
    EXPECT_TRUE(rules.isKeyWord("dir"));
    // Lookups ignore case, and when a keyword is defined twice the first definition is kept.
    EXPECT_EQ(rules.keywordDef("Dir"), "DIR [drive:][path]"); // the first definition wins
    EXPECT_TRUE(rules.isVariable("count"));
    EXPECT_TRUE(rules.isComment(";"));
    EXPECT_TRUE(rules.isComment("rem"));
    EXPECT_TRUE(rules.isKeyWord(" spaced word")); // held, but no token ever has a blank
    // A failed load returns false and leaves the rules empty.
    TSyntaxRules none;
    EXPECT_FALSE(none.loadKeyWordFile("/nonexistent/Nereon.key"));
    EXPECT_TRUE(none.isEmpty());
}

TEST(SyntaxRules, TokensRunOverOneClass)
{
    struct Case {
        QString text;
        int position;
        QString token;
    };
    // Positions are 1-based, and the token is the run of one character class starting there. For
    // example, "dir c:" at 4 gives the blank, and "abc" at 4 is past the end and gives "". A
    // backslash joins the letters or brace that follow it, and a brace joins a following control
    // word.
    const Case cases[] = {
        {"dir c:", 1, "dir"},
        {"dir c:", 4, " "},
        {"a;;b", 2, ";;"},
        {"\\{x", 1, "\\{"},
        {"\\par x", 1, "\\par"},
        {"{\\rtf1 x", 1, "{\\rtf1"},
        {"abc", 3, "c"},
        {"abc", 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextWord(c.text, c.position), c.token) << qPrintable(c.text) << " at " << c.position;
    // A non-ASCII letter and a tab have the class numbers checked here.
    EXPECT_EQ(syntaxClass(QChar(0xE9)), 3);
    EXPECT_EQ(syntaxClass('\t'), 2);
}

TEST(SyntaxRules, LineColours)
{
    const TSyntaxRules rules = loadedRules();
    struct Case {
        QString line;
        QStringList runs;
    };
    // Colour 1 is a keyword, 4 a variable, 2 a comment and 3 a quoted string. A comment word
    // colours everything to the end of its line, blanks included. A quote colours up to its
    // matching quote, so "dir" inside quotes is not a keyword and the x after it is plain. An
    // unclosed quote runs to the end of the line, and a single quote does not close it. Text that
    // matches no rule gets no span at all.
    const Case cases[] = {
        {"dir c:", {"1:dir"}},
        {"type COUNT", {"1:type", "4:COUNT"}},
        {"; dir \"x\"", {"2:;", "2: ", "2:dir", "2: ", "2:\"", "2:x", "2:\""}},
        {"type \"dir\" x", {"1:type", "3:\"", "3:dir", "3:\""}},
        {"rem type it", {"2:rem", "2: ", "2:type", "2: ", "2:it"}},
        {"\"open 'x", {"3:\"", "3:open", "3: ", "3:'"}},
        {"plain 42", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runs(rules, c.line), c.runs) << qPrintable(c.line);
}

// ---- the editor

class EditorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The keywords are loaded before the editor is shown, so the keyword lookups work from the
        // first key.
        ASSERT_TRUE(editor.LoadKeyWordFile(writeKeywords(dir, keywordFile)));
        editor.show();
    }
    void type(const QString& text)
    {
        // Sends one key press per character: its upper-case code as the key and the character
        // itself as the text. A blank is sent as the Space key.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == ' ' ? int(Qt::Key_Space) : int(c.toUpper().unicode()),
                Qt::NoModifier, QString(c));
            QApplication::sendEvent(&editor, &press);
        }
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(&editor, &press);
    }
    void caretAt(int position)
    {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(position);
        editor.setTextCursor(cursor);
    }
    // The anchor goes at start and the caret at end, so selectedText covers start up to end.
    void select(int start, int end)
    {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
    QString text() const { return editor.toPlainText(); }

    // The drop road of the editor, open to the test.
    struct Editor : TRichSyntaxEdit {
        using TRichSyntaxEdit::insertFromMimeData;
    };

    QTemporaryDir dir;
    Editor editor;
};

TEST_F(EditorTest, KeywordUnderTheCaret)
{
    editor.setPlainText("x type");
    // Position 6 is the end of the text, and the word just before the caret still counts. At
    // position 1, right after "x", there is no keyword, so the definition is empty.
    caretAt(6); // a word that ends the text
    EXPECT_EQ(editor.GetCurrentKeywordDef(), "TYPE filename");
    editor.SelectCurrentWord();
    EXPECT_EQ(editor.textCursor().selectedText(), "type");
    caretAt(1);
    EXPECT_EQ(editor.GetCurrentKeywordDef(), "");
}

// Each case: what is done after the text "alpha beta" is in place (typed), and
// the text after each Undo until nothing is left to undo, then after Redo.
TEST_F(EditorTest, EveryChangeIsOneUndoStep)
{
    struct Case {
        const char* name;
        std::function<void(EditorTest&)> change;
        QString changed;
    };
    const Case cases[] = {
        {"typing elsewhere",
            [](EditorTest& t) {
                t.caretAt(0);
                t.type("gamma ");
            },
            "gamma alpha beta"},
        {"paste",
            [](EditorTest& t) {
                t.caretAt(5);
                QApplication::clipboard()->setText("XY");
                t.editor.paste();
            },
            "alphaXY beta"},
        {"cut",
            [](EditorTest& t) {
                t.select(0, 6);
                t.editor.cut();
            },
            "beta"},
        {"insert",
            [](EditorTest& t) {
                t.caretAt(0);
                t.editor.SetText("dir\n");
            },
            "dir\nalpha beta"},
        {"replace",
            [](EditorTest& t) {
                t.select(6, 10);
                t.editor.SetText("type filename");
            },
            "alpha type filename"},
        {"drop",
            [](EditorTest& t) {
                QMimeData data;
                data.setText("Z");
                t.caretAt(2);
                t.editor.insertFromMimeData(&data);
            },
            "alZpha beta"},
        {"delete run",
            [](EditorTest& t) {
                // Two Deletes in a row merge into one step. A Backspace right after typing does
                // not merge with the typing.
                t.caretAt(0);
                t.key(Qt::Key_Delete);
                t.key(Qt::Key_Delete);
            },
            "pha beta"},
        {"backspace", [](EditorTest& t) { t.key(Qt::Key_Backspace); }, "alpha bet"},
        {"code", [](EditorTest& t) { QTextCursor(t.editor.document()).insertText("other "); },
            "other alpha beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.Clear();
        type("alpha beta");
        ASSERT_EQ(editor.undoRing().undoCount(), 1); // the first typing of a new document counts
        c.change(*this);
        ASSERT_EQ(text(), c.changed);
        // The first undo removes only the change. Ctrl+Z then removes the typing, which leaves
        // nothing to undo.
        editor.undoStep();
        EXPECT_EQ(text(), "alpha beta");
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(text(), "");
        EXPECT_FALSE(editor.undoRing().canUndo());
        // Ctrl+Y and Ctrl+Shift+Z each redo one step: first the typing, then the change.
        key(Qt::Key_Y, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(text(), c.changed);
    }
}

TEST_F(EditorTest, RingHoldsThirtyTwoStepsAndNewTypingClearsRedo)
{
    // Moving the caret to 0 each time keeps the 40 single-letter steps from merging. The ring
    // keeps only the last 32.
    for (int i = 0; i < 40; ++i) {
        caretAt(0); // never where the last step ended: one step each
        type("x");
    }
    EXPECT_EQ(editor.undoRing().undoCount(), 32);
    // Undoing everything leaves the 8 x's whose steps fell off the ring, and redo stays possible.
    for (int i = 0; i < 40; ++i)
        editor.undoStep();
    EXPECT_EQ(text(), QString(8, 'x'));
    EXPECT_TRUE(editor.undoRing().canRedo());
    // A new step after undoing clears the redo side.
    type("y");
    EXPECT_FALSE(editor.undoRing().canRedo());
}

TEST_F(EditorTest, PasteWithoutTextShowsTheMessageAndChangesNothing)
{
    ScriptedDialogs scripted;
    DialogsGuard guard(scripted);
    type("abc");
    // The clipboard takes ownership of the mime data, which holds only binary data and no text.
    auto* data = new QMimeData;
    data->setData("application/octet-stream", "\x01\x02");
    QApplication::clipboard()->setMimeData(data);
    // Pasting changes nothing, and exactly one message is shown through the scripted dialogs.
    editor.paste();
    EXPECT_EQ(text(), "abc");
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "The clipboard does not contain text.");
}

TEST_F(EditorTest, LoadingStartsANewDocument)
{
    type("typed");
    const QString path = dir.filePath("S.CMD");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dir\r\ntype A.TXT\r\n");
    file.close();
    // Loading replaces the typed text, turns CR LF into LF, puts the caret at 0 and empties the
    // undo ring.
    ASSERT_TRUE(editor.LoadFile(path));
    EXPECT_EQ(text(), "dir\ntype A.TXT\n");
    EXPECT_EQ(editor.textCursor().position(), 0);
    EXPECT_FALSE(editor.undoRing().canUndo());
    QFile empty(dir.filePath("E.CMD"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // An empty file loads as empty text.
    ASSERT_TRUE(editor.LoadFile(dir.filePath("E.CMD")));
    EXPECT_EQ(text(), "");
}
