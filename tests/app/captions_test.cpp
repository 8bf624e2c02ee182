// Every caption of the program's forms shows whole at the size the form opens
// with: each label, check box and radio button is as wide as its text. The
// same test runs at twice the size (QT_SCALE_FACTOR=2, tests/CMakeLists.txt).
#include "support/PictureFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "app/ApplicationForms.h"
#include "base/Global.h"
#include "data/DataDialogs.h"
#include "data/ui/DataDialogForms.h"
#include "desktop/ui/DesktopForm.h"
#include "graphs/ui/GraphForm.h"
#include "graphs/ui/GraphSaveForm.h"
#include "graphs/ui/GraphSetupForm.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace lumora;
using namespace lumora::test;

namespace {

// The captions of `form` that its controls cut, each as "control: text".
QStringList cutCaptions(QWidget& form)
{
    QStringList cut;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&form))
            continue;
        QString text;
        bool whole = true;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            whole = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                      : label->sizeHint().width() <= label->width();
        } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            auto* button = static_cast<QAbstractButton*>(widget);
            text = button->text();
            whole = button->sizeHint().width() <= button->width();
        } else {
            continue;
        }
        if (!whole)
            cut << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                   : widget->objectName())
                    + QStringLiteral(": ") + text;
    }
    return cut;
}

// A form that cuts a caption, kept as a picture for a person to look at.
void keepPicture(QWidget& form, const QString& name, const QStringList& cut)
{
    static const PictureFolder pictures;
    if (!cut.isEmpty())
        form.grab().save(pictures.filePath(QStringLiteral("cut-") + name + QStringLiteral(".png")));
}

// Shows `form` at its opening size and returns its cut captions.
QStringList cutCaptionsShown(QWidget& form, const QString& name)
{
    // Shown as the program shows its dialogs (modal), without a loop of its own.
    const Qt::WindowModality modality = form.windowModality();
    if (qobject_cast<QDialog*>(&form))
        form.setWindowModality(Qt::ApplicationModal);
    form.show();
    QApplication::processEvents();
    QStringList cut = cutCaptions(form);
    // Every page of its tabs.
    for (QTabWidget* tabs : form.findChildren<QTabWidget*>()) {
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            if (page == shown || !tabs->isTabVisible(page))
                continue;
            tabs->setCurrentIndex(page);
            QApplication::processEvents();
            cut += cutCaptions(form);
        }
        tabs->setCurrentIndex(shown);
    }
    cut.removeDuplicates();
    keepPicture(form, name, cut);
    form.hide();
    form.setWindowModality(modality);
    return cut;
}

// Runs `show`, which opens a modal file dialog, and returns the dialog's cut
// captions as it opens (closing it at once).
// `picture`, when given, names the dialog's picture for the documentation
// (taken at the default size only).
QStringList cutCaptionsOfFileDialog(
    const std::function<void()>& show, const QString& name, const QString& picture = QString())
{
    QStringList cut;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            QApplication::processEvents();
            cut = cutCaptions(*dialog);
            keepPicture(*dialog, name, cut);
            if (!picture.isEmpty() && !qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
                static const PictureFolder pictures;
                dialog->grab().save(pictures.filePath(picture));
            }
            seen = true;
            dialog->reject();
        }
    });
    poll.start();
    show();
    EXPECT_TRUE(seen) << name.toStdString();
    return cut;
}

std::string listed(const QStringList& captions)
{
    return captions.join(QStringLiteral("; ")).toStdString();
}

struct Captions : ::testing::Test {
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TempFolder folder;

    void SetUp() override
    {
        applicationClosing = false;
        const QString desk = folder.filePath(QStringLiteral("Desk.lum"));
        ASSERT_TRUE(writeFile(desk, "[Lumora]\r\n"));
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
        reg.writeString(QStringLiteral("INIFile"), desk);
    }
    void TearDown() override
    {
        applicationClosing = false;
        desktopModified = false;
    }
};

TEST_F(Captions, EveryCaptionOfTheProgramsFormsShowsWhole)
{
    TApplicationForms forms;
    forms.desktop().show();
    ASSERT_TRUE(waitUntil([&] { return forms.desktop().isStarted(); }, 10000));
    for (QWidget* form : QApplication::topLevelWidgets()) {
        if (form->isWindow() && !qobject_cast<QMenu*>(form)
            && form->objectName() != QLatin1String("qt_scrollarea_viewport")
            && !form->inherits("QComboBoxPrivateContainer") && !form->inherits("QTipLabel")) {
            const QString name = form->objectName().isEmpty()
                ? QString::fromLatin1(form->metaObject()->className())
                : form->objectName();
            const bool wasVisible = form->isVisible();
            EXPECT_EQ(listed(wasVisible ? cutCaptions(*form) : cutCaptionsShown(*form, name)), "")
                << name.toStdString();
        }
    }
    auto* graphWindow = new TGraphForm(nullptr, QStringLiteral("Graph"));
    EXPECT_EQ(listed(cutCaptionsShown(*graphWindow, QStringLiteral("GraphWindow"))), "");
    delete graphWindow;
    EXPECT_EQ(listed(cutCaptionsShown(TGraphSetupForm::instance(), QStringLiteral("GraphSetupForm"))), "");
    EXPECT_EQ(listed(cutCaptionsShown(TGraphSaveForm::instance(), QStringLiteral("GraphSaveForm"))), "");
    EXPECT_EQ(listed(cutCaptionsOfFileDialog([] { dataSaveDialog().execute(); },
                  QStringLiteral("DataSaveDialog"), QStringLiteral("data-save-dialog.png"))),
        "");
    EXPECT_EQ(listed(cutCaptionsOfFileDialog([] { dataOpenDialog().execute(); },
                  QStringLiteral("DataOpenDialog"), QStringLiteral("data-open-dialog.png"))),
        "");
}

} // namespace
