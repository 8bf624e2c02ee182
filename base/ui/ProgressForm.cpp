#include "base/ui/ProgressForm.h"

#include "base/Waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

TProgressForm* ProgressForm = nullptr;

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) // no close box
{
    setObjectName(QStringLiteral("ProgressForm"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText); // file and port names are shown as they are
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont larger = Label1->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    Label1->setFont(larger);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), Panel1);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));
    Button_Cancel->setAutoDefault(false);
    connect(Button_Cancel, &QPushButton::clicked, this, &TProgressForm::Button_CancelClick);

    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label2, 1);
    panelLayout->addWidget(Button_Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(Label1, 1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Panel1);

    setFixedSize(420, 170);
}

void TProgressForm::start(
    const QString& caption, const QString& message, int total, bool showCancel, const QString& units)
{
    setWindowTitle(caption);
    Label1->setText(message);
    total_ = total;
    // A bar whose maximum equals its minimum would show Qt's busy animation; keep it empty instead.
    ProgressBar1->setRange(0, std::max(total, 1));
    Button_Cancel->setVisible(showCancel);
    unitsSuffix_ = progressUnitsSuffix(units);
    progressWindowStarted();
    setRemaining(total);
    setResult(Running);
}

void TProgressForm::setRemaining(int remaining)
{
    const int done = total_ - remaining;
    ProgressBar1->setValue(std::clamp(done, 0, std::max(total_, 1)));
    Label2->setText(progressCountLine(done, total_, unitsSuffix_));
    const WaitScope pumping;           // the transfer that reports waits below
    QCoreApplication::processEvents(); // repaint, and let a Cancel click through
}

void TProgressForm::setProgress(int done)
{
    setRemaining(total_ - done);
}

void TProgressForm::finish()
{
    end(Finished);
}

void TProgressForm::cancel()
{
    // A transfer's own progress shown here: the Cancel is that transfer's alone.
    if (TransferProgress::cancelShown())
        return;
    end(Cancelled);
}

void TProgressForm::Button_CancelClick()
{
    cancel();
}

// A window shown while a modal dialog runs (the connect dialog loading the
// instrument's calibration) is blocked by that dialog, its Cancel with it:
// then it is application-modal itself, above that dialog. Otherwise it stays
// modeless, so the other windows remain usable during a transfer. The
// modality is chosen anew at every show from what runs then, so one shown
// above a dialog once is modeless again at the next transfer without one.
void TProgressForm::showModeless()
{
    if (QApplication::activeModalWidget() != this) { // modal already: it stays so until it closes
        const Qt::WindowModality wanted
            = QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal;
        if (windowModality() != wanted) {
            // Qt takes a window's modality only as it is shown.
            if (isVisible())
                QDialog::hide();
            setWindowModality(wanted);
        }
    }
    show();
    raise();
}

void TProgressForm::end(int result)
{
    done(result); // sets the modal result; hides a modeless window, ends a modal loop
}

void TProgressForm::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event)
{
    event->ignore(); // only the operation (or Cancel) ends the window
}

void TProgressForm::reject()
{
    // Escape does not close the window either.
}

} // namespace lumora
