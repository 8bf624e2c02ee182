// The script editor's text area: a plain text editor that colours the words of
// a script by the device family's keyword file (keywords blue, comments green,
// quoted text purple, variables red), looks up the keyword under the caret,
// and keeps its own ring of the last 32 changes in place of the editor's undo.
#pragma once

#include "devices/SyntaxRules.h"
#include "devices/UndoRing.h"

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

namespace lumora {

class TSyntaxHighlighter : public QSyntaxHighlighter {
public:
    TSyntaxHighlighter(const TSyntaxRules& rules, QTextDocument* document);
    static QColor colour(int index);

protected:
    void highlightBlock(const QString& text) override;

private:
    const TSyntaxRules& rules_;
};

class TRichSyntaxEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TRichSyntaxEdit(QWidget* parent = nullptr);

    // Adds the file's vocabulary; false (and no colouring from it) when it
    // cannot be read.
    bool LoadKeyWordFile(const QString& path);
    // Replaces the selection by `text` (one undo step).
    void SetText(const QString& text);
    // Replaces everything by the file's text, caret at the start; a new
    // document, so the undo ring starts empty. False when it cannot be read.
    bool LoadFile(const QString& path);
    void Clear();
    void SelectCurrentWord();
    QString GetCurrentKeywordDef() const;

    TUndo& undoRing() { return undoRing_; }
    const TSyntaxRules& rules() const { return rules_; }
    void undoStep();
    void redoStep();

signals:
    void textEdited(); // the text changed (not its colours)

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    void recordChange(int position, int removed, int added);
    void applyStep(int position, int selectLength, const QString& text);

    TSyntaxRules rules_;
    TSyntaxHighlighter* highlighter_;
    TUndo undoRing_{32};
    QString shadow_;         // the text before the latest change
    bool replaying_ = false; // an undo or redo is changing the text
    bool typing_ = false;    // the change comes from a key typed
};

} // namespace lumora
