/*
 * Checks the progress window used by transfers. start sets the title, the file line and a count
 * line "done of total unit.", and sizes the bar; setProgress and setRemaining move it. Cancel,
 * finish and start set the result that callers read. Through setProgressWindow several
 * TransferProgress objects share one TProgressForm, each keeping its own result while the window
 * shows the most recent one to start or report.
 */
#include "base/ui/ProgressForm.h"
#include "support/PictureFolder.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumora {
namespace {

class ProgressFormTest : public ::testing::Test {
protected:
    // A new form for each test, so results and visibility never carry over.
    TProgressForm form;
};

TEST_F(ProgressFormTest, CountLineAndBar)
{
    // The fourth argument offers Cancel: true here, while the tests that pass false find the
    // button hidden.
    form.start(
        QStringLiteral("Download"), QStringLiteral("LOG00001.DAT"), 1000, true, QStringLiteral("bytes"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Download"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("LOG00001.DAT"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("0 of 1000 bytes."));
    EXPECT_EQ(form.ProgressBar1->maximum(), 1000);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(form.result(), IProgress::Running);
    EXPECT_FALSE(form.isVisible()); // the caller shows it

    form.setProgress(250);
    EXPECT_EQ(form.Label2->text(), QStringLiteral("250 of 1000 bytes."));
    EXPECT_EQ(form.ProgressBar1->value(), 250);

    form.setRemaining(100);
    // setRemaining counts back from the total: 1000 minus 100 remaining shows 900.
    EXPECT_EQ(form.Label2->text(), QStringLiteral("900 of 1000 bytes."));
    EXPECT_EQ(form.ProgressBar1->value(), 900);

    // Restarting the same form resets the count line and the bar.
    form.start(QStringLiteral("Serial Port Break"), QStringLiteral("Com1"), 0, true, QStringLiteral("msec"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("0 of 0 msec."));
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_NE(form.ProgressBar1->maximum(), 0); // an empty bar, not the busy animation
}

TEST_F(ProgressFormTest, CancelWhileModelessClosesAndStartResets)
{
    form.start(QStringLiteral("Upload"), QStringLiteral("x"), 10, true, QStringLiteral("blocks"));
    form.showModeless();
    EXPECT_TRUE(form.isVisible());
    form.Button_Cancel->click();
    EXPECT_EQ(form.result(), IProgress::Cancelled);
    EXPECT_FALSE(form.isVisible());

    // A new start clears the Cancelled result left by the previous run.
    form.start(QStringLiteral("Upload"), QStringLiteral("x"), 10, true, QStringLiteral("blocks"));
    EXPECT_EQ(form.result(), IProgress::Running);
}

TEST_F(ProgressFormTest, CancelClickIsSeenInsideSetRemaining)
{
    form.start(QStringLiteral("Replay"), QStringLiteral("file"), 5, true, QStringLiteral("bytes"));
    form.showModeless();
    // The click is only queued here, so the result can be Cancelled afterwards only if
    // setRemaining serves pending events.
    QTimer::singleShot(0, form.Button_Cancel, &QPushButton::click);
    form.setRemaining(4); // dispatches the pending click
    EXPECT_EQ(form.result(), IProgress::Cancelled);
}

// Two transfers at once (one started from an event served inside the
// other's wait): each keeps its own outcome; the window shows the later one
// and its Cancel reaches only that one; the one it covered shows again at its
// next report, and its next start is not born cancelled.
TEST_F(ProgressFormTest, EachTransferHasItsOwnCancel)
{
    // Routes each TransferProgress to this form; the guard unsets it even when an assertion leaves
    // the test early.
    setProgressWindow(&form);
    const auto restore = qScopeGuard([] { setProgressWindow(nullptr); });
    const QString receive = QStringLiteral("Receive File from Instrument");
    const QString writing = QStringLiteral("Writing NXBIOS.AHX to Flash Memory");
    TransferProgress download;
    TransferProgress flash;
    download.start(receive, QStringLiteral("NX0043.CAL"), 1000, true, QStringLiteral("bytes received"));
    download.showModeless();
    flash.start(writing, QStringLiteral("NXBIOS.AHX"), 100, false, QStringLiteral("bytes sent"));
    flash.showModeless();
    EXPECT_EQ(form.windowTitle(), writing);
    // The flash write passed false for Cancel, so while it is shown the window offers no Cancel.
    EXPECT_FALSE(form.Button_Cancel->isVisibleTo(&form));

    form.cancel(); // a Cancel the window does not offer cancels nothing
    EXPECT_EQ(flash.result(), IProgress::Running);
    EXPECT_EQ(download.result(), IProgress::Running);

    download.cancel(); // the download's Stop: the flash write goes on, shown
    EXPECT_EQ(flash.result(), IProgress::Running);
    EXPECT_TRUE(form.isVisible());
    flash.setRemaining(50);
    EXPECT_EQ(form.windowTitle(), writing);
    EXPECT_EQ(form.Label2->text(), QStringLiteral("50 of 100 bytes sent."));
    flash.finish();
    EXPECT_EQ(flash.result(), IProgress::Finished);
    EXPECT_EQ(download.result(), IProgress::Cancelled);
    EXPECT_FALSE(form.isVisible());

    // The download was cancelled earlier; its new start must drop that result.
    download.start(receive, QStringLiteral("NX0043.CAL"), 1000, true, QStringLiteral("bytes received"));
    EXPECT_EQ(download.result(), IProgress::Running) << "not born cancelled";
    download.showModeless();
    flash.start(writing, QStringLiteral("NXBIOS.AHX"), 100, false, QStringLiteral("bytes sent"));
    flash.showModeless();
    flash.finish();
    download.setRemaining(400); // its next report takes the window back
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), receive);
    EXPECT_EQ(form.Label2->text(), QStringLiteral("600 of 1000 bytes received."));
    form.Button_Cancel->click();
    EXPECT_EQ(download.result(), IProgress::Cancelled);
    EXPECT_EQ(flash.result(), IProgress::Finished);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressFormTest, FinishModeless)
{
    form.start(QStringLiteral("Upload"), QStringLiteral("x"), 10, false, QStringLiteral("blocks"));
    form.showModeless();
    form.finish();
    EXPECT_EQ(form.result(), IProgress::Finished);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressFormTest, FinishWhileModalEndsTheModalLoop)
{
    form.start(QStringLiteral("Upload"), QStringLiteral("x"), 10, false, QStringLiteral("blocks"));
    QTimer::singleShot(10, &form, [this] {
        form.setProgress(10);
        form.finish();
    });
    // If finish failed to end the modal loop, this ends it with 99 after 10 s, so exec returns and
    // the check fails instead of hanging.
    QTimer::singleShot(10000, &form, [this] { form.done(99); }); // hard deadline
    EXPECT_EQ(form.exec(), IProgress::Finished);
    EXPECT_EQ(form.result(), IProgress::Finished);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressFormTest, NoCloseBoxAndOnlyTheOperationEndsIt)
{
    form.start(QStringLiteral("Upload"), QStringLiteral("x"), 10, false, QStringLiteral("blocks"));
    form.showModeless();
    EXPECT_FALSE(form.Button_Cancel->isVisible());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    // Neither closing the window nor Escape hides the form or changes the result; only finish ends
    // it.
    form.close();
    EXPECT_TRUE(form.isVisible());
    form.reject(); // Escape
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), IProgress::Running);
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // fixed size
    form.finish();
}

TEST_F(ProgressFormTest, Screenshot)
{
    form.start(QStringLiteral("Download File"),
        QStringLiteral("Downloading B:\\LOG00017.DAT from Nereon 0042"), 1000, true, QStringLiteral("bytes"));
    form.showModeless();
    form.setProgress(250);
    // Each picture must be saved, showing the window as the user sees it.
    const test::PictureFolder pictures;
    const QImage picture = form.grab().toImage();
    EXPECT_EQ(picture.size(), form.size());
    EXPECT_TRUE(picture.save(pictures.filePath(QStringLiteral("progress-window.png"))));
    form.finish();

    // A long path without blanks still fits the fixed window.
    form.start(QStringLiteral("Replay"),
        QStringLiteral(
            "/home/scientist/cruises/2026-north-atlantic/station-042/cast-003/LOG00017_calibrated.DAT"),
        100, true, QStringLiteral("bytes"));
    form.showModeless();
    // The label's preferred width must not exceed its actual width, so the long path fits without
    // widening the fixed window.
    EXPECT_LE(form.Label1->sizeHint().width(), form.Label1->width());
    EXPECT_TRUE(form.grab().save(pictures.filePath(QStringLiteral("progress-window-long-path.png"))));
    form.finish();
}

} // namespace
} // namespace lumora
