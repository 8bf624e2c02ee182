// The command parameter form: turns a command template into a command line.
// Fixed text shows as labels, each parameter as a label with an edit box, and
// the command's help topic below them. One instance serves every device.
#pragma once

#include "devices/CommandParameters.h"
#include "devices/CommandTemplate.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora {

class TCommandForm : public QDialog, public ICommandForm {
    Q_OBJECT
public:
    explicit TCommandForm(QWidget* parent = nullptr);
    ~TCommandForm() override;

    int execute(TCommand* command, TDevice* device, const QString& okCaption) override;
    // The same for a device known only by its type and help file.
    int executeFor(
        TCommand* command, const QString& deviceType, const QString& helpFile, const QString& okCaption);
    QByteArray buildCommand() const override;
    QString getCommandText() const override;

    // The form's parts, for the desktop's tests.
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    QLabel* fieldLabel(int index) const;
    QLineEdit* fieldEdit(int index) const; // none for a label-only field
    QPushButton* okButton() const { return Button_OK; }
    QPushButton* cancelButton() const { return Button_Cancel; }
    QPushButton* helpButton() const { return Button_Help; }
    QPlainTextEdit* helpMemo() const { return MemoHelp; }
    bool isHelpHidden() const { return helpHidden; }

    void parseTemplate(const QByteArray& commandTemplate);
    void showHelp();
    void hideHelp();
    void sizeToContents();

private slots:
    void Button_HelpClick();

private:
    struct FieldPanel {
        QWidget* panel = nullptr;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
    };

    void addField(const TemplateField& field);
    int helpLineCount(int width) const;
    int heightFor(int width) const;

    QWidget* PanelTop;
    QWidget* PanelBottom;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;
    QPushButton* Button_Help;
    QPlainTextEdit* MemoHelp;

    TCommand* command_ = nullptr;
    QString helpFile_;
    std::vector<FieldPanel> fields_;
    bool helpHidden = false;
    int nextLeft = 0;
    int designWidth = 0;
};

extern TCommandForm* CommandForm; // made at start-up, null before

} // namespace lumora
