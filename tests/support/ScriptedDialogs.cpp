/*
 * Plays back a test's scripted dialog answers and records every request, in the order the code
 * under test makes them. Each kind of dialog has its own queue of answers, and each call takes the
 * front one. When a queue is empty, the dialog gets an empty result, false, or `cautiousAnswer`.
 * `question` stores its Escape answer in `onEscape_` for `message` to pick up, so both kinds of
 * box pass through one recording and answering path.
 */
#include "support/ScriptedDialogs.h"

#include <QPrinter>

#include <gtest/gtest.h>

#include <utility>

namespace lumora::test {

// Through `message`, so that a test's own dialogs see every message.
int ScriptedDialogs::question(
    const QString& text, const QString& caption, int buttons, MessageIcon icon, int onEscape)
{
    // `message` has no Escape parameter, so the answer travels through the member.
    onEscape_ = onEscape;
    return message(text, caption, buttons, icon);
}

int ScriptedDialogs::message(const QString& text, const QString& caption, int buttons, MessageIcon icon)
{
    // Reset to 0 before `whileShown` runs, so a plain message later does not inherit this
    // question's Escape answer.
    const int onEscape = std::exchange(onEscape_, 0); // a message shown meanwhile has its own
    messages_.push_back({text, caption, buttons, icon, onEscape});
    // This runs before an answer is taken, so messages shown inside it are recorded first and use
    // up the next scripted answers.
    if (whileShown)
        whileShown(messages_.back());
    if (buttons_.empty())
        return cautiousAnswer(buttons);
    const int answer = buttons_.front();
    buttons_.pop_front();
    // A scripted Escape is handled before the offered-button check.
    if (answer == escapeKey)
        return escapeAnswer(buttons, onEscape);
    // An answer the box does not offer fails the test but is still returned.
    if (!(buttons & answer))
        ADD_FAILURE() << "scripted answer " << answer << " is not offered by \"" << qPrintable(text) << "\"";
    return answer;
}

QStringList ScriptedDialogs::openFiles(FileDialogRequest& request)
{
    // The request is recorded before it is answered, so cancelled dialogs are listed too, with
    // their filter as asked.
    fileRequests_.push_back(request);
    if (opens_.empty())
        return {};
    FileAnswer answer = opens_.front();
    opens_.pop_front();
    // A filter index of -1 keeps the request's own filter.
    if (answer.filterIndex >= 0)
        request.filterIndex = answer.filterIndex;
    return answer.files;
}

QString ScriptedDialogs::saveFile(FileDialogRequest& request)
{
    fileRequests_.push_back(request);
    if (saves_.empty())
        return {};
    FileAnswer answer = saves_.front();
    saves_.pop_front();
    if (answer.filterIndex >= 0)
        request.filterIndex = answer.filterIndex;
    // value(0) gives an empty string when the answer holds no file.
    return answer.files.value(0);
}

QString ScriptedDialogs::chooseFolder(const QString& caption, const QString&)
{
    folderCaptions_.append(caption);
    if (whileChoosingFolder)
        whileChoosingFolder();
    if (folders_.empty())
        return {};
    QString folder = folders_.front();
    folders_.pop_front();
    return folder;
}

bool ScriptedDialogs::askText(const QString& caption, const QString& prompt, QString& value)
{
    // The proposed text is recorded before it is overwritten; an unscripted question returns false
    // and leaves `value` as it was.
    textQuestions_.push_back({caption, prompt, value});
    if (texts_.empty())
        return false;
    value = texts_.front();
    texts_.pop_front();
    return true;
}

bool ScriptedDialogs::setUpPrinter(const QString& caption, QPrinter& printer)
{
    printCaptions_.append(caption);
    if (prints_.empty())
        return false;
    // The scripted name receives PDF output, as the print dialog's print-to-file choice would
    // give.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(prints_.front());
    prints_.pop_front();
    return true;
}

} // namespace lumora::test
