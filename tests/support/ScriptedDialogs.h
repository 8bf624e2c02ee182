// A test double for the dialogs layer: answers come from a script, and every
// message shown is recorded, so a test can check texts and captions exactly.
#pragma once

#include "platform/Dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace lumora::test {

struct TextQuestion {
    QString caption;
    QString prompt;
    QString proposed;
};

struct ShownMessage {
    QString text;
    QString caption;
    int buttons = 0;
    MessageIcon icon = MessageIcon::None;
    int onEscape = 0; // what Escape answers; 0: the box's own choice
};

class ScriptedDialogs : public IDialogs {
public:
    // The answers, each used once, in order. A message without a scripted
    // answer gets `cautiousAnswer`; a scripted
    // button the message does not offer fails the test.
    void answer(int button) { buttons_.push_back(button); }
    // The user presses Escape: the message gets what Escape answers there.
    void answerEscape() { buttons_.push_back(escapeKey); }
    void answerOpen(const QStringList& files, int filterIndex = -1)
    {
        opens_.push_back({files, filterIndex});
    }
    // A road refused before its file dialog leaves its answer unused: it must
    // not stand for the next dialog.
    std::size_t forgetUnusedOpens() { return std::exchange(opens_, {}).size(); }
    void answerSave(const QString& file, int filterIndex = -1) { saves_.push_back({{file}, filterIndex}); }
    void answerFolder(const QString& folder) { folders_.push_back(folder); }
    // A text question without a scripted answer is cancelled.
    void answerText(const QString& text) { texts_.push_back(text); }
    // The print dialog answered with its "print to file" choice: a PDF of that
    // name. A print dialog without a scripted answer is cancelled.
    void answerPrintToFile(const QString& pdf) { prints_.push_back(pdf); }

    // Called as each message is shown, while it is open: a test can look at
    // what the code under test has done by then.
    std::function<void(const ShownMessage&)> whileShown;
    // Called while a folder picker is open, before it is answered.
    std::function<void()> whileChoosingFolder;

    const std::vector<ShownMessage>& messages() const { return messages_; }
    const std::vector<FileDialogRequest>& fileRequests() const { return fileRequests_; }
    const QStringList& folderCaptions() const { return folderCaptions_; }
    const QStringList& printCaptions() const { return printCaptions_; }
    const std::vector<TextQuestion>& textQuestions() const { return textQuestions_; }
    // Scripted answers not used yet (a test can expect none left).
    std::size_t unusedAnswers() const
    {
        return buttons_.size() + opens_.size() + saves_.size() + folders_.size() + texts_.size()
            + prints_.size();
    }

    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override;
    int question(
        const QString& text, const QString& caption, int buttons, MessageIcon icon, int onEscape) override;
    QStringList openFiles(FileDialogRequest& request) override;
    QString saveFile(FileDialogRequest& request) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
    bool askText(const QString& caption, const QString& prompt, QString& value) override;
    bool setUpPrinter(const QString& caption, QPrinter& printer) override;
    void beep() override { ++beeps_; }
    int beeps() const { return beeps_; }

private:
    static constexpr int escapeKey = -1; // a scripted Escape among the buttons
    int onEscape_ = 0;                   // of the question on its way to `message`

    struct FileAnswer {
        QStringList files;
        int filterIndex = -1;
    };

    std::deque<int> buttons_;
    std::deque<FileAnswer> opens_;
    std::deque<FileAnswer> saves_;
    std::deque<QString> folders_;
    std::deque<QString> texts_;
    std::deque<QString> prints_;
    QStringList printCaptions_;
    std::vector<TextQuestion> textQuestions_;
    std::vector<ShownMessage> messages_;
    std::vector<FileDialogRequest> fileRequests_;
    QStringList folderCaptions_;
    int beeps_ = 0; // rung on the main thread
};

// Installs a dialogs implementation for one scope and puts the previous one back.
class DialogsGuard {
public:
    explicit DialogsGuard(IDialogs& impl) : previous_(setDialogs(&impl)) { }
    ~DialogsGuard() { setDialogs(previous_); }
    DialogsGuard(const DialogsGuard&) = delete;
    DialogsGuard& operator=(const DialogsGuard&) = delete;

private:
    IDialogs* previous_;
};

} // namespace lumora::test
