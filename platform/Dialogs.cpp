#include "platform/Dialogs.h"

#include <atomic>
#include <cstdio>

namespace lumora {

namespace {

// Used until the desktop installs its windows (and in tools and tests that do
// not script the answers): never blocks, takes the cautious answer, and leaves
// the message on stderr so it is not lost.
class DefaultDialogs final : public IDialogs {
public:
    int message(const QString& text, const QString& caption, int buttons, MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return cautiousAnswer(buttons);
    }
    QStringList openFiles(FileDialogRequest&) override { return {}; }
    QString saveFile(FileDialogRequest&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    bool askText(const QString&, const QString&, QString&) override { return false; }
    bool setUpPrinter(const QString&, QPrinter&) override { return false; }
};

DefaultDialogs defaultDialogs;
std::atomic<IDialogs*> installed{nullptr};

} // namespace

int cautiousAnswer(int buttons)
{
    for (int answer : {ButtonCancel, ButtonNo, ButtonAbort, ButtonOk}) {
        if (buttons & answer)
            return answer;
    }
    return buttons & -buttons; // the lowest button offered (0 when none)
}

int escapeAnswer(int buttons, int onEscape)
{
    return (buttons & onEscape) != 0 ? onEscape : cautiousAnswer(buttons);
}

IDialogs& dialogs()
{
    IDialogs* impl = installed.load();
    return impl ? *impl : defaultDialogs;
}

IDialogs* setDialogs(IDialogs* impl)
{
    return installed.exchange(impl);
}

} // namespace lumora
