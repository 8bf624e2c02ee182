/*
 * Drives TPreferencesWindow through its radio buttons, edit box and OK/Cancel, then checks the
 * globals it writes: preferences(), timeFormat(), nereonProcessingOptions() and the
 * desktopModified flag. OK commits what is shown, while Cancel, Escape and the close box leave
 * every global as it was. The globals outlive each window, so the fixture clears desktopModified
 * before each test and restores the Microsoft time format and an empty default string afterwards.
 */
#include "base/Global.h"
#include "base/TimeFormats.h"
#include "desktop/Preferences.h"
#include "desktop/ui/PreferencesWindow.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/ui/NereonProcFrame.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace lumora;

namespace {

class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override { desktopModified = false; }
    // Tests commit other time formats through OK, and later tests expect the Microsoft default
    // with no format string, so both are put back here.
    void TearDown() override
    {
        window.close();
        desktopModified = false;
        timeFormat().setTimeFormat(timeFormatMicrosoft);
        timeFormat().setDefaultTimeString(QString());
    }

    // Shows the window before clicking, then commits with OK, as a user would. A click alone
    // writes nothing until OK.
    void choose(int16_t tag)
    {
        window.show();
        window.timeButton(tag)->click();
        window.Button_OK->click();
    }

    TPreferencesWindow window;
};

TEST_F(PreferencesWindowTest, StartsWithTheDefaultsAndTheProcessingFrameOnItsPage)
{
    EXPECT_FALSE(preferences().restoreConnect);
    EXPECT_TRUE(preferences().saveConfig);
    EXPECT_EQ(timeFormat().tag(), timeFormatMicrosoft);
    EXPECT_TRUE(window.timeButton(timeFormatMicrosoft)->isChecked());
    EXPECT_EQ(preferences().processingFrame, window.processingFrame());
    const int page = window.PageControl_Preferences->indexOf(window.nereonPage);
    EXPECT_EQ(window.PageControl_Preferences->tabText(page), "Nereon");

    // The Nereon setup dialog borrows the frame; showing the window takes it back.
    QWidget elsewhere;
    // Moving the frame under another widget stands for the setup dialog borrowing it. show() must
    // hand it back to the Nereon page.
    window.processingFrame()->setParent(&elsewhere);
    window.show();
    EXPECT_EQ(window.processingFrame()->parentWidget(), window.nereonPage);
}

TEST_F(PreferencesWindowTest, TimeFormatsWriteDateTimesInTheirConvention)
{
    struct Case {
        int16_t tag;
        double dateTime;
        double written;
    };
    // C counts seconds from 1970: 25569.5 days is noon on 1 January 1970, and 0.5 × 86400 = 43200.
    // Matlab counts days from year 0, so day 0 becomes 693960. Microsoft keeps the day count
    // unchanged.
    const Case cases[] = {
        {timeFormatC, 25569.5, 43200}, // noon, 1 January 1970: half a day of seconds
        {timeFormatMatlab, 0, 693960}, // 30 December 1899
        {timeFormatMicrosoft, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        choose(c.tag);
        EXPECT_EQ(timeFormat().tag(), c.tag);
        EXPECT_DOUBLE_EQ(timeFormat().numberFromDateTime(c.dateTime), c.written) << c.tag;
    }
}

// Three edits are pending when Cancel is clicked (the time format, the connect choice and the
// format text), and none of them may reach the globals.
TEST_F(PreferencesWindowTest, CancelLeavesEveryPreferenceAsItWas)
{
    window.show();
    window.timeButton(timeFormatSas)->click();
    window.Connect_Restore->click();
    window.Edit_FormatString->setText("hh:nn");
    window.Button_Cancel->click();
    EXPECT_EQ(timeFormat().tag(), timeFormatMicrosoft);
    EXPECT_FALSE(preferences().restoreConnect);
    EXPECT_EQ(timeFormat().defaultTimeString(), QString());
    EXPECT_FALSE(desktopModified);
}

TEST_F(PreferencesWindowTest, EscapeAndTheCloseBoxAbandonTheProcessingEditAsCancelDoes)
{
    struct Way {
        const char* name;
        std::function<void(TPreferencesWindow&)> leave;
    };
    const Way ways[] = {
        {"Cancel", [](TPreferencesWindow& w) { w.Button_Cancel->click(); }},
        {"Escape", [](TPreferencesWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close box", [](TPreferencesWindow& w) { w.close(); }},
    };
    TNereonProcFrame* frame = window.processingFrame();
    const int level = nereonProcessingOptions().current().level;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        window.show();
        // The chosen level always differs from the stored one: 2 when the stored level is 1,
        // otherwise 1. For example, the level 0 set elsewhere becomes 1.
        frame->levelButtons->button(level == 1 ? 2 : 1)->setChecked(true);
        way.leave(window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(frame->levelButtons->checkedId(), level) << "the next visit shows the stored level";

        // A later OK for another change does not take the abandoned edit.
        window.show();
        // Only the format text changes here, so if OK stored level 1 or 2, the abandoned frame
        // edit would have leaked into the options.
        window.Edit_FormatString->setText(QStringLiteral("hh"));
        window.Button_OK->click();
        EXPECT_EQ(nereonProcessingOptions().current().level, level);
    }
}

TEST_F(PreferencesWindowTest, AnUnconvertedTagFromTheFileChecksNoButtonAndSurvivesOk)
{
    // No button exists for the unconverted tag, so the check stays on Microsoft. OK must then keep
    // the tag rather than taking the checked button's value.
    window.setTimeFormat(timeFormatUnconverted);
    EXPECT_EQ(timeFormat().tag(), timeFormatUnconverted);
    EXPECT_TRUE(window.timeButton(timeFormatMicrosoft)->isChecked()); // the one checked before stays
    window.show();
    window.Button_OK->click();
    EXPECT_EQ(timeFormat().tag(), timeFormatUnconverted);

    window.setTimeFormat(1234); // unknown: 1899
    EXPECT_EQ(timeFormat().tag(), timeFormatMicrosoft);
    EXPECT_TRUE(window.timeButton(timeFormatMicrosoft)->isChecked());
}

// The flag is set only when OK changes a stored value. Re-choosing the current value, or OK with
// no edit, leaves it clear.
TEST_F(PreferencesWindowTest, ChangesMarkTheDesktopModifiedOnlyWhenTheyChangeSomething)
{
    window.show();
    window.Connect_None->click();
    window.Button_OK->click();
    EXPECT_FALSE(desktopModified); // "Do not connect" was already the value

    window.show();
    window.Connect_Restore->click();
    window.Button_OK->click();
    EXPECT_TRUE(desktopModified);
    EXPECT_TRUE(preferences().restoreConnect);

    desktopModified = false;
    window.show();
    window.Button_OK->click();
    EXPECT_FALSE(desktopModified);

    window.show();
    window.Edit_FormatString->setText("dd/mm/yyyy");
    window.Button_OK->click();
    EXPECT_TRUE(desktopModified); // the format text alone
    EXPECT_EQ(timeFormat().defaultTimeString(), "dd/mm/yyyy");
    // TearDown does not restore restoreConnect, and the other tests expect it false.
    preferences().restoreConnect = false;
}

} // namespace
