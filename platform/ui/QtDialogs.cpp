#include "platform/ui/QtDialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>

namespace lumora {

namespace {

constexpr std::array<std::pair<int, QMessageBox::StandardButton>, 9> buttonMap{{
    {ButtonOk, QMessageBox::Ok},
    {ButtonCancel, QMessageBox::Cancel},
    {ButtonYes, QMessageBox::Yes},
    {ButtonNo, QMessageBox::No},
    {ButtonAbort, QMessageBox::Abort},
    {ButtonRetry, QMessageBox::Retry},
    {ButtonIgnore, QMessageBox::Ignore},
    {ButtonNoToAll, QMessageBox::NoToAll},
    {ButtonYesToAll, QMessageBox::YesToAll},
}};

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Messages break lines with CR, as the instrument's texts do.
QString displayText(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The window manager cuts a caption wider than its window ("System Err..."):
// a box or a one-line question is made wide enough to show its caption
// whole, with room for the title bar's icon and buttons.
int widthForCaption(const QWidget& window, const QString& caption)
{
    constexpr int titleBarExtras = 160;
    QFont titleFont = window.font();
    titleFont.setBold(true);
    // The title bar shows the program's name after the caption.
    QString shown = caption;
    if (const QString program = QGuiApplication::applicationDisplayName(); !program.isEmpty())
        shown += QStringLiteral(" \u2014 ") + program;
    return QFontMetrics(titleFont).horizontalAdvance(shown) + titleBarExtras;
}

void fitCaption(QMessageBox& box, const QString& caption)
{
    // A message box sizes itself from its contents: a spacer across its
    // grid is the way to widen it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(widthForCaption(box, caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
}

void prepare(QFileDialog& dialog, const FileDialogRequest& request)
{
    dialog.setWindowTitle(request.caption);
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    if (!request.filters.isEmpty()) {
        dialog.setNameFilters(request.filters);
        dialog.selectNameFilter(request.filters.value(request.filterIndex, request.filters.first()));
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
}

void takeFilter(const QFileDialog& dialog, FileDialogRequest& request)
{
    const qsizetype index = request.filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        request.filterIndex = int(index);
}

} // namespace

void QtDialogs::beep()
{
    QApplication::beep();
}

int QtDialogs::message(const QString& text, const QString& caption, int buttons, MessageIcon icon)
{
    return question(text, caption, buttons, icon, 0);
}

int QtDialogs::question(
    const QString& text, const QString& caption, int buttons, MessageIcon icon, int onEscape)
{
    QMessageBox box(
        boxIcon(icon), caption, displayText(text), QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // texts carry file names and instrument replies: never markup
    fitCaption(box, caption);
    for (const auto& [ours, theirs] : buttonMap) {
        if (!(buttons & ours))
            continue;
        QPushButton* button = box.addButton(theirs);
        if (ours == onEscape)
            box.setEscapeButton(button);
    }
    const int pressed = box.exec();
    for (const auto& [ours, theirs] : buttonMap) {
        if (pressed == theirs && (buttons & ours))
            return ours;
    }
    return escapeAnswer(buttons, onEscape); // closed without a button
}

QStringList QtDialogs::openFiles(FileDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    prepare(dialog, request);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    takeFilter(dialog, request);
    return dialog.selectedFiles();
}

QString QtDialogs::saveFile(FileDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // callers ask their own overwrite questions
    prepare(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    takeFilter(dialog, request);
    return dialog.selectedFiles().first();
}

QString QtDialogs::chooseFolder(const QString& caption, const QString& initialDir)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, initialDir);
}

bool QtDialogs::askText(const QString& caption, const QString& prompt, QString& value)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // Its layout is made at the first show and sets the minimum then: the
    // width is asked for as a size.
    dialog.resize(
        std::max(dialog.sizeHint().width(), widthForCaption(dialog, caption)), dialog.sizeHint().height());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

bool QtDialogs::setUpPrinter(const QString& caption, QPrinter& printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace lumora
