// The shared progress window: the operation's message, a bar, the count line
// and Cancel. Operations drive it through `IProgress` and poll its result;
// the window never drives the operation.
#pragma once

#include "base/Progress.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace lumora {

class TProgressForm final : public QDialog, public IProgress {
    Q_OBJECT

public:
    explicit TProgressForm(QWidget* parent = nullptr);

    void start(const QString& caption, const QString& message, int total, bool showCancel,
        const QString& units) override;
    void setRemaining(int remaining) override;
    void setProgress(int done) override;
    void finish() override;
    void cancel() override;
    // Sets the result and closes; a modal loop closes by itself on done().
    void end(int result) override;
    // The result is the dialog's own modal result: 0 running, 1 finished, 2 cancelled.
    int result() const override { return QDialog::result(); }
    void setResult(int result) override { QDialog::setResult(result); }
    void showModeless() override;
    void hide() override { QDialog::hide(); }

    // The controls, named as the rest of the system knows them.
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QWidget* Panel1;
    QLabel* Label2;
    QPushButton* Button_Cancel;

public slots:
    void Button_CancelClick();
    void reject() override; // Escape: ignored, only the operation ends the window

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int total_ = 0;
    QString unitsSuffix_;
};

// The one instance, made by main with the other forms.
extern TProgressForm* ProgressForm;

} // namespace lumora
