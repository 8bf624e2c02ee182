// The "Change Calibration Associations" dialog, offscreen: listing, adding,
// deleting, OK writing, and a screenshot for the documentation.
#include "../support/PictureFolder.h"
#include "../support/ScriptedDialogs.h"
#include "nereon/ui/ChangeCalForm.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumora;
using lumora::test::PictureFolder;

namespace {

class ChangeCalFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LUMORA_SETTINGS_FILE", dir.filePath(QStringLiteral("user.ini")).toLocal8Bit().constData(), 1);
        setenv("LUMORA_MACHINE_SETTINGS_FILE",
            dir.filePath(QStringLiteral("machine.ini")).toLocal8Bit().constData(), 1);
        const char* names[] = {"NX0042_2026-03.cal", "NX0043_2026-03.cal", "ST0007.cal"};
        for (const char* name : names)
            QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
        store.write({},
            {{QStringLiteral("Nereon"), QStringLiteral("NX0042"),
                 dir.filePath(QStringLiteral("NX0042_2026-03.cal"))},
                {QStringLiteral("Nereon"), QStringLiteral("NX0043"),
                    dir.filePath(QStringLiteral("NX0043_2026-03.cal"))},
                {QStringLiteral("Stellar"), QStringLiteral("ST0007"),
                    dir.filePath(QStringLiteral("ST0007.cal"))}});
        // A file picked is loaded before it is associated: a real calibration of its serial.
        QFile source(QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile picked(dir.filePath(QStringLiteral("picked.cal")));
        ASSERT_TRUE(picked.open(QIODevice::WriteOnly));
        picked.write(source.readAll().replace("\r\nNX0042\r\n", "\r\nNX0050\r\n"));
    }
    void TearDown() override
    {
        unsetenv("LUMORA_SETTINGS_FILE");
        unsetenv("LUMORA_MACHINE_SETTINGS_FILE");
    }
    static QString cell(const TFrmChangeCal& form, int row, int column)
    {
        const QTableWidgetItem* item = form.StringGrid->item(row, column);
        return item ? item->text() : QString();
    }

    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TCalAssociations store;
};

TEST_F(ChangeCalFormTest, ListsAddsDeletesAndWritesOnOk)
{
    TFrmChangeCal form(nullptr, &store);
    QStringList answers;
    form.setAskText([&](const QString&, const QString&, QString& text) {
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        return true;
    });
    form.show();
    ASSERT_EQ(form.StringGrid->rowCount(), 3);
    EXPECT_EQ(form.StringGrid->horizontalHeaderItem(2)->text(), QStringLiteral("Calibration File"));

    // Add: type and serial asked, then the file picked.
    answers = {QStringLiteral("Nereon"), QStringLiteral("NX0050")};
    dialogs.answerOpen({dir.filePath(QStringLiteral("picked.cal"))});
    form.BtnAdd->click();
    ASSERT_EQ(form.StringGrid->rowCount(), 4);
    EXPECT_EQ(cell(form, 3, 1), QStringLiteral("NX0050"));

    // Add, then cancel the serial: no new row.
    answers = {QStringLiteral("Nereon")};
    form.BtnAdd->click();
    EXPECT_EQ(form.StringGrid->rowCount(), 4);

    // Delete the Stellar row after a Yes.
    int stellar = -1;
    for (int row = 0; row < form.StringGrid->rowCount(); ++row)
        if (cell(form, row, 0) == QLatin1String("Stellar"))
            stellar = row;
    ASSERT_GE(stellar, 0);
    form.StringGrid->selectRow(stellar);
    dialogs.answer(ButtonYes);
    form.BtnDelete->click();
    EXPECT_EQ(form.StringGrid->rowCount(), 3);
    EXPECT_EQ(dialogs.messages().back().caption, QStringLiteral("Delete ST0007"));
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("OK To Delete Association to ST0007?"));
    EXPECT_EQ(store.getCalFile(QStringLiteral("Stellar"), QStringLiteral("ST0007")),
        dir.filePath(QStringLiteral("ST0007.cal")))
        << "the store changes only on OK";

    form.BtnOK->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(store.getCalFile(QStringLiteral("Stellar"), QStringLiteral("ST0007")), QString());
    EXPECT_EQ(store.readAll().size(), 3);
}

TEST_F(ChangeCalFormTest, Screenshot)
{
    // Fixed paths, so that the picture only changes when the dialog does.
    const QString folder = QStringLiteral("/home/ann/Documents/Lumora/Nereon/Calibration/");
    store.write({},
        {{QStringLiteral("Nereon"), QStringLiteral("NX0042"), folder + "NX0042_2026-03.cal"},
            {QStringLiteral("Nereon"), QStringLiteral("NX0043"), folder + "NX0043_2026-03.cal"},
            {QStringLiteral("Stellar"), QStringLiteral("ST0007"), folder + "ST0007.cal"}});
    TFrmChangeCal form(nullptr, &store);
    form.show();
    form.StringGrid->selectRow(0);
    EXPECT_TRUE(form.grab().save(PictureFolder().filePath(QStringLiteral("calibration-associations.png"))));
}

} // namespace
