// The data open and save dialogs on the offscreen platform: the option
// frames, the choices they store, and the folder they remember.
#include "data/ui/DataDialogForms.h"

#include "base/Global.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumora {
namespace {

class DataDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the settings-file variable at an ini in a fresh temporary folder, so each test
        // reads and writes only its own settings.
        qputenv("LUMORA_SETTINGS_FILE", QFile::encodeName(settings.path() + QStringLiteral("/settings.ini")));
        desktopModified = false;
    }
    void TearDown() override
    {
        // Clearing both presenters after each test lets a later test without
        // installDataDialogForms reach the dialogs layer, as the last test does.
        TDataSaveDialog::setPresenter({});
        TDataOpenDialog::setPresenter({});
        qunsetenv("LUMORA_SETTINGS_FILE");
    }
    QTemporaryDir settings;
};

TEST_F(DataDialogsTest, AtLeastOneOutputStaysTicked)
{
    TDataSaveDialog choices;
    TDataSaveFrame frame;
    frame.loadChoices(choices); // normal only, by default
    ASSERT_TRUE(frame.cb_Normal->isChecked());
    // click() runs the handler, which ticks the box again because at least one output must stay
    // ticked.
    frame.cb_Normal->click(); // unticking the only ticked box ticks it again
    EXPECT_TRUE(frame.cb_Normal->isChecked());

    frame.cb_Transpose->click();
    EXPECT_TRUE(frame.rb_Tab->isEnabled());
    EXPECT_TRUE(frame.LabeledEdit_Columns->isEnabled());
    frame.cb_Transpose->click(); // normal still ticked: the delimiter controls go off
    EXPECT_FALSE(frame.cb_Transpose->isChecked());
    EXPECT_FALSE(frame.rb_Comma->isEnabled());
    EXPECT_FALSE(frame.Label_TransposeDelimiter->isEnabled());

    // A disabled box that is the only one ticked is left as it is.
    choices.enableNormal(false);
    frame.loadChoices(choices);
    // setChecked does not emit clicked in Qt, so the handler is called directly with the box it
    // should act on.
    frame.cb_Normal->setChecked(false);
    frame.cb_Click(frame.cb_Normal);
    EXPECT_FALSE(frame.cb_Normal->isChecked());
}

TEST_F(DataDialogsTest, ClosingStoresTheChoices)
{
    TDataSaveDialog choices;
    TDataSaveFrame frame;
    frame.loadChoices(choices);
    frame.LabeledEdit_Columns->setText(QStringLiteral("abc"));
    frame.storeChoices(choices);
    // Text that is not a number stores 255; 0 is kept as given.
    EXPECT_EQ(choices.maxColumns(), 255);
    frame.LabeledEdit_Columns->setText(QStringLiteral("0"));
    frame.storeChoices(choices);
    EXPECT_EQ(choices.maxColumns(), 0);

    desktopModified = false;
    frame.rb_Tab->setChecked(true);
    frame.storeChoices(choices);
    EXPECT_EQ(choices.delimiter(), '\t');
    // desktopModified is raised only when the stored delimiter changes; storing the same choice
    // again leaves it false.
    EXPECT_TRUE(desktopModified);
    desktopModified = false;
    frame.storeChoices(choices); // the same choice again
    EXPECT_FALSE(desktopModified);

    choices.setDelimiter(' ');
    EXPECT_TRUE(choices.space());
    EXPECT_EQ(choices.delimiter(), ' ');
    choices.setDelimiter(';'); // any other character means commas
    EXPECT_EQ(choices.delimiter(), ',');
}

TEST_F(DataDialogsTest, CancellingTheFormStillKeepsTheFrameChoices)
{
    installDataDialogForms();
    TDataSaveDialog& dialog = dataSaveDialog();
    dialog.setTransposed(false);
    dialog.setFileName(QStringLiteral("NX0123A.DAT"));
    QString okText;
    // A zero-delay timer fires once the modal loop of execute is running, so the lambda can find
    // the open form; an ASSERT there returns only from the lambda.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Save Data File"));
        okText = form->labelText(QFileDialog::Accept);
        form->findChild<TDataSaveFrame*>()->cb_Transpose->click();
        form->reject();
    });
    // The rejected form makes execute return false, yet the transpose tick made in its frame is
    // kept.
    EXPECT_FALSE(dialog.execute());
    EXPECT_EQ(okText, QStringLiteral("&Save Data"));
    EXPECT_TRUE(dialog.transposed());
    // Put back so the dialog behind dataSaveDialog() is left untransposed for later use.
    dialog.setTransposed(false);
}

TEST_F(DataDialogsTest, OpenFormReturnsTheFilesAndItsOptions)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/cast.dat");
    // An empty file is enough for the form to select it.
    QFile(file).open(QIODevice::WriteOnly);
    installDataDialogForms();
    TDataOpenDialog& dialog = dataOpenDialog();
    dialog.setInitialDir(folder.path());
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->labelText(QFileDialog::Accept), QStringLiteral("&Open Files"));
        auto* frame = form->findChild<TDataOpenFrame*>();
        EXPECT_EQ(frame->cb_WildCard->text(), QStringLiteral("WildCard match last non-extension chracter"));
        frame->cb_Overlay->setChecked(true);
        form->selectFile(file);
        static_cast<QDialog*>(form)->accept(); // as the OK button does
    });
    ASSERT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileNames(), QStringList({file}));
    EXPECT_TRUE(dialog.overlay());
    // saveInitialDir writes the folder to the temporary settings, and loadInitialDir reads it back
    // with a trailing slash.
    dialog.saveInitialDir();
    dialog.setInitialDir(QString());
    dialog.loadInitialDir();
    EXPECT_EQ(dialog.initialDir(), folder.path() + QLatin1Char('/'));
    // The overlay set through the form is put back.
    dialog.setOverlay(false);
}

TEST_F(DataDialogsTest, WithoutAFormTheFileNameComesFromTheDialogsLayer)
{
    test::ScriptedDialogs scripted;
    test::DialogsGuard guard(scripted);
    TDataSaveDialog dialog;
    // With no form installed, the queued answer is what execute returns as the file name.
    scripted.answerSave(QStringLiteral("/out/run.dat"));
    ASSERT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), QStringLiteral("/out/run.dat"));
    ASSERT_EQ(scripted.fileRequests().size(), 1u);
    EXPECT_EQ(scripted.fileRequests()[0].caption, QStringLiteral("Save Data File"));
    EXPECT_EQ(scripted.fileRequests()[0].filters, QStringList({"Raw & Data Files (*.raw *.dat *.dtt)"}));
    // The stored folder is the chosen file's folder with a trailing slash: /out/run.dat gives
    // /out/.
    dialog.saveInitialDir();
    TDataSaveDialog other;
    other.loadInitialDir();
    EXPECT_EQ(other.initialDir(), QStringLiteral("/out/"));
    // Cancelled with an empty name: nothing stored.
    TDataSaveDialog cancelled;
    // With no answer left, execute returns false with an empty name, and saveInitialDir then
    // leaves the stored /out/ in place.
    EXPECT_FALSE(cancelled.execute());
    cancelled.saveInitialDir();
    other.loadInitialDir();
    EXPECT_EQ(other.initialDir(), QStringLiteral("/out/"));
}

} // namespace
} // namespace lumora
