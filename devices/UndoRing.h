// The script editor's undo ring: the last 32 changes of its text, each as the
// position where it began, what it replaced and what it put in. The editor
// records every change, so undoing always restores the text that was there.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace lumora {

struct TUndoItem {
    int position = 0;
    QString oldText;
    QString newText;
};

class TUndo {
public:
    explicit TUndo(int capacity = 32);

    // Records a change. With `extend`, a change that begins where the newest
    // counted step's new text ends joins that step (typing, a run of Delete).
    // Redo is cleared either way.
    void push(int position, const QString& oldText, const QString& newText, bool extend);
    // The step to take back (select newText at position, put oldText there),
    // or none.
    std::optional<TUndoItem> undo();
    // The step to take again (select oldText at position, put newText there).
    std::optional<TUndoItem> redo();
    void clear();

    bool canUndo() const { return undoCount_ > 0; }
    bool canRedo() const { return redoCount_ > 0; }
    int undoCount() const { return undoCount_; }
    int redoCount() const { return redoCount_; }
    int capacity() const { return capacity_; }

private:
    std::vector<TUndoItem> items_;
    int capacity_;
    int current_ = 0;
    int undoCount_ = 0;
    int redoCount_ = 0;
};

} // namespace lumora
