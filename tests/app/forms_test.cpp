// The program's forms as the entry point makes them.
#include "support/ScriptedDialogs.h"

#include "app/ApplicationForms.h"
#include "data/DataDialogs.h"
#include "data/ui/DataDialogForms.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace lumora;
using namespace lumora::test;

namespace {

// Runs `show` and reports whether it opened a file dialog holding a child of
// type Frame (the dialog is closed as soon as it is seen).
template <class Frame>
bool showsFileDialogWith(const std::function<void()>& show)
{
    bool withFrame = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            withFrame = dialog->findChild<Frame*>() != nullptr;
            dialog->reject();
        }
    });
    poll.start();
    show();
    return withFrame;
}

TEST(ApplicationForms, DataFileDialogsShowTheirOptionFrames)
{
    ScriptedDialogs scripted; // answers at once, so a plain file request would show nothing
    DialogsGuard guard{scripted};
    TApplicationForms forms;
    EXPECT_TRUE(showsFileDialogWith<TDataSaveFrame>([] { dataSaveDialog().execute(); }))
        << "the save dialog offers its outputs, delimiter and columns";
    EXPECT_TRUE(showsFileDialogWith<TDataOpenFrame>([] { dataOpenDialog().execute(); }));
}

} // namespace
