/*
 * Colours a script by keyword rules and keeps its own undo history. TSyntaxHighlighter asks the
 * editor's TSyntaxRules for the coloured spans of each text block and paints them in fixed
 * colours. Every document change reaches recordChange. It compares the new text with a shadow copy
 * to find the one stretch that was replaced, and pushes that stretch to the ring. undoStep and
 * redoStep replay a step through applyStep with replaying_ set, so a replay is not recorded again.
 * Keys pressed set typing_, so their one-character changes are marked as keystrokes in the ring.
 */
#include "devices/ui/RichSyntaxEdit.h"

#include "platform/Dialogs.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include <algorithm>

namespace lumora {

TSyntaxHighlighter::TSyntaxHighlighter(const TSyntaxRules& rules, QTextDocument* document)
    : QSyntaxHighlighter(document), rules_(rules)
{ }

QColor TSyntaxHighlighter::colour(int index)
{
    switch (index) {
    case colourKeyword:
        return QColor(0, 0, 255);
    case colourComment:
        return QColor(0, 196, 0);
    case colourQuote:
        return QColor(128, 0, 128);
    case colourVariable:
        return QColor(255, 0, 0);
    default:
        // Any index that is not one of the named colours is drawn black.
        return QColor(0, 0, 0);
    }
}

void TSyntaxHighlighter::highlightBlock(const QString& text)
{
    // The span offsets are relative to the block, which is what setFormat expects.
    for (const SyntaxSpan& span : rules_.colourLine(text))
        setFormat(span.start, span.length, colour(span.colour));
}

TRichSyntaxEdit::TRichSyntaxEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    // The built-in undo is off, so undoRing_ alone holds the history.
    setUndoRedoEnabled(false); // the ring does it
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    // The highlighter reads rules_ by reference, so keyword files loaded later are seen without
    // giving it anything new.
    highlighter_ = new TSyntaxHighlighter(rules_, document());
    connect(document(), &QTextDocument::contentsChange, this, &TRichSyntaxEdit::recordChange);
}

bool TRichSyntaxEdit::LoadKeyWordFile(const QString& path)
{
    if (!rules_.loadKeyWordFile(path))
        return false;
    // Recolours the existing text only after the file has loaded, so the new words take effect on
    // lines already shown.
    highlighter_->rehighlight();
    return true;
}

// Every change of the text passes here. Colouring changes formats only, the
// text stays the same, and is no step.
void TRichSyntaxEdit::recordChange(int position, int, int)
{
    // The change is what differs between the text before and after it; the
    // reported position only places it where a repeated character leaves a
    // choice.
    const QString text = document()->toPlainText();
    const int oldSize = static_cast<int>(shadow_.size());
    const int newSize = static_cast<int>(text.size());
    int start = 0;
    // The prefix scan stops at the reported position. For example, old "aab" becomes "aaab" with
    // position 1. The scan stops at start 1, the tail matches "ab", and the result is an insertion
    // of "a" at 1, not at 2.
    const int limit = std::min({oldSize, newSize, std::max(position, 0)});
    while (start < limit && shadow_[start] == text[start])
        ++start;
    int tail = 0;
    while (tail < oldSize - start && tail < newSize - start
        && shadow_[oldSize - 1 - tail] == text[newSize - 1 - tail])
        ++tail;
    const QString oldText = shadow_.mid(start, oldSize - start - tail);
    const QString newText = text.mid(start, newSize - start - tail);
    // The shadow is updated before the early returns, so replays and format-only changes also keep
    // it in step.
    shadow_ = text;
    // A change of formats only leaves the text equal, so it sends no signal and records no step.
    if (oldText == newText)
        return;
    emit textEdited();
    // Undo and redo still signal textEdited, but they are not pushed back onto the ring.
    if (replaying_)
        return;
    // A keystroke is a typed change that removes at most one character and adds at most one.
    // Typing over a five-character selection is not a keystroke.
    const bool keystroke = typing_ && oldText.size() <= 1 && newText.size() <= 1;
    undoRing_.push(start, oldText, newText, keystroke);
}

void TRichSyntaxEdit::applyStep(int position, int selectLength, const QString& text)
{
    // Selects selectLength characters from position and replaces them with text. Undoing an
    // insertion of "a" at 1 selects that one character and inserts "", which restores "aab".
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + selectLength, QTextCursor::KeepAnchor);
    replaying_ = true;
    cursor.insertText(text);
    replaying_ = false;
    setTextCursor(cursor);
}

void TRichSyntaxEdit::undoStep()
{
    if (const auto step = undoRing_.undo())
        applyStep(step->position, static_cast<int>(step->newText.size()), step->oldText);
}

void TRichSyntaxEdit::redoStep()
{
    if (const auto step = undoRing_.redo())
        applyStep(step->position, static_cast<int>(step->oldText.size()), step->newText);
}

void TRichSyntaxEdit::SetText(const QString& text)
{
    QTextCursor cursor = textCursor();
    // typing_ is false here, so this change is recorded but never marked as a keystroke.
    cursor.insertText(text);
    setTextCursor(cursor);
}

bool TRichSyntaxEdit::LoadFile(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    // Each byte becomes one Latin-1 character. "\r\n" is replaced before lone "\r", so "a\r\nb\rc"
    // becomes "a\nb\nc" rather than gaining an extra break.
    QString text = QString::fromLatin1(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(text);
    moveCursor(QTextCursor::Start);
    // setPlainText has already pushed the load as a step through recordChange. Clearing the ring
    // after it is what makes the load impossible to undo.
    undoRing_.clear();
    return true;
}

void TRichSyntaxEdit::Clear()
{
    clear();
    // Clearing after clear() drops the step it recorded, just as LoadFile does.
    undoRing_.clear();
}

void TRichSyntaxEdit::SelectCurrentWord()
{
    const QString text = document()->toPlainText();
    const int start = wordStart(text, textCursor().position());
    QTextCursor cursor = textCursor();
    cursor.setPosition(start - 1);
    cursor.setPosition(start - 1 + static_cast<int>(nextWord(text, start).size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString TRichSyntaxEdit::GetCurrentKeywordDef() const
{
    const QString text = document()->toPlainText();
    return rules_.keywordDef(nextWord(text, wordStart(text, textCursor().position())));
}

void TRichSyntaxEdit::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, and Shift+Insert pastes through paste(). None
    // of these reach the base handler.
    if (ctrl && event->key() == Qt::Key_Z) {
        shift ? redoStep() : undoStep();
        return;
    }
    if (ctrl && event->key() == Qt::Key_Y) {
        redoStep();
        return;
    }
    if (shift && event->key() == Qt::Key_Insert) {
        paste();
        return;
    }
    // Set only around the base handler, so only changes caused by a key count as typed.
    typing_ = true;
    QPlainTextEdit::keyPressEvent(event);
    typing_ = false;
}

bool TRichSyntaxEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Only sources that carry text are accepted, for both drops and pastes.
    return source->hasText();
}

void TRichSyntaxEdit::insertFromMimeData(const QMimeData* source)
{
    // A source without text gets a message instead of an insert.
    if (!source || !source->hasText()) {
        dialogs().message(
            QStringLiteral("The clipboard does not contain text."), QString(), ButtonsOk, MessageIcon::None);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

} // namespace lumora
