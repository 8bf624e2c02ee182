#include "devices/ui/CommandWindow.h"

#include "base/Global.h"
#include "devices/DeviceProcessing.h"
#include "link/CommandClasses.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora {

namespace {
constexpr int topPanelHeight = 60;
constexpr int bottomPanelHeight = 41;
constexpr int formDesignWidth = 420;
constexpr int fontPixelHeight = 14;
} // namespace

TCommandForm* CommandForm = nullptr;

TCommandForm::TCommandForm(QWidget* parent) : QDialog(parent)
{
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(fontPixelHeight);
    setFont(formFont);

    PanelTop = new QWidget(this);
    PanelTop->setFixedHeight(topPanelHeight);
    MemoHelp = new QPlainTextEdit(this);
    MemoHelp->setReadOnly(true);
    MemoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PanelBottom = new QWidget(this);
    PanelBottom->setFixedHeight(bottomPanelHeight);

    Button_OK = new QPushButton(tr("Execute"), PanelBottom);
    Button_Cancel = new QPushButton(tr("Cancel"), PanelBottom);
    Button_Help = new QPushButton(tr("Hide Help"), PanelBottom);
    Button_OK->setDefault(true);
    auto* buttons = new QHBoxLayout(PanelBottom);
    buttons->addWidget(Button_Help);
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelTop);
    layout->addWidget(MemoHelp, 1);
    layout->addWidget(PanelBottom);

    connect(Button_OK, &QPushButton::clicked, this, [this] { done(ICommandForm::Ok); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(ICommandForm::Cancel); });
    connect(Button_Help, &QPushButton::clicked, this, &TCommandForm::Button_HelpClick);

    designWidth = formDesignWidth;
    resize(designWidth, topPanelHeight + bottomPanelHeight + 30);
}

TCommandForm::~TCommandForm()
{
    if (commandForm() == this)
        setCommandForm(nullptr);
}

int TCommandForm::execute(TCommand* command, TDevice* device, const QString& okCaption)
{
    return executeFor(
        command, device ? device->deviceType : QString(), device ? device->helpFile : QString(), okCaption);
}

int TCommandForm::executeFor(
    TCommand* command, const QString& deviceType, const QString& helpFile, const QString& okCaption)
{
    command_ = command;
    helpFile_ = helpFile;
    const QString name = command ? command->name() : QString();
    setWindowTitle(deviceType + QStringLiteral(" \"") + name + QStringLiteral("\" command"));
    parseTemplate(command ? command->bytes() : QByteArray());
    if (command && command->hasFlag(cmdHelp) && !helpHidden)
        showHelp();
    else
        hideHelp();
    Button_OK->setText(okCaption);
    if (!fields_.empty()) {
        const FieldPanel* firstEdit = nullptr;
        for (const FieldPanel& field : fields_)
            if (field.edit && !firstEdit)
                firstEdit = &field;
        if (firstEdit)
            firstEdit->edit->setFocus();
    }
    return exec();
}

QLabel* TCommandForm::fieldLabel(int index) const
{
    return index >= 0 && index < fieldCount() ? fields_[static_cast<size_t>(index)].label : nullptr;
}

QLineEdit* TCommandForm::fieldEdit(int index) const
{
    return index >= 0 && index < fieldCount() ? fields_[static_cast<size_t>(index)].edit : nullptr;
}

QByteArray TCommandForm::buildCommand() const
{
    QByteArray bytes;
    for (const FieldPanel& field : fields_)
        bytes += field.edit ? field.edit->text().toLatin1() : field.label->text().toLatin1();
    return bytes;
}

QString TCommandForm::getCommandText() const
{
    QString text = QString::fromLatin1(buildCommand());
    if (text.endsWith(QLatin1Char('\r')))
        text += QLatin1Char('\n');
    return text;
}

void TCommandForm::parseTemplate(const QByteArray& commandTemplate)
{
    for (FieldPanel& field : fields_)
        delete field.panel;
    fields_.clear();
    nextLeft = 0;
    MemoHelp->clear();
    for (const TemplateField& field : parseCommandTemplate(commandTemplate))
        addField(field);
}

void TCommandForm::addField(const TemplateField& field)
{
    FieldPanel panel;
    panel.panel = new QWidget(PanelTop);
    panel.label = new QLabel(QString::fromLatin1(field.text), panel.panel);
    panel.label->setTextFormat(Qt::PlainText);
    panel.label->adjustSize();
    // A label of only blanks or control bytes still takes its room.
    const int labelWidth
        = std::max(panel.label->width(), QFontMetrics(font()).horizontalAdvance(panel.label->text()));
    panel.label->resize(labelWidth, panel.label->height());
    int width = 0;
    if (field.hasEdit) {
        panel.label->move(0, 6);
        panel.edit = new QLineEdit(panel.panel);
        panel.edit->move(0, 24);
        panel.edit->resize(std::max(labelWidth, 50), panel.edit->sizeHint().height());
        width = std::max(labelWidth, panel.edit->width()) + 2;
    } else {
        panel.label->move(0, 27);
        width = labelWidth + 2;
    }
    panel.panel->setGeometry(nextLeft, 0, width, topPanelHeight);
    panel.panel->show();
    nextLeft += width;
    resize(nextLeft + 20, height());
    fields_.push_back(panel);
}

void TCommandForm::showHelp()
{
    const QString topic = command_ ? command_->name() : QString();
    // Stored like every other path: relative to the program folder, written with "\" by the device families.
    const QString path = makeAbsolutePath(helpFile_);
    QString text = readCommandHelp(path, topic, getTemplateText(command_));
    MemoHelp->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QTextCursor start = MemoHelp->textCursor();
    start.setPosition(0);
    MemoHelp->setTextCursor(start);
    MemoHelp->show();
    Button_Help->setText(tr("Hide Help"));
    helpHidden = false;
    sizeToContents();
}

void TCommandForm::hideHelp()
{
    MemoHelp->hide();
    Button_Help->setText(tr("Show Help"));
    helpHidden = true;
    sizeToContents();
}

void TCommandForm::Button_HelpClick()
{
    if (Button_Help->text() == tr("Show Help"))
        showHelp();
    else
        hideHelp();
}

// Lines the memo shows at this form width, wrapped as the memo wraps them.
int TCommandForm::helpLineCount(int width) const
{
    const QFontMetrics metrics(MemoHelp->font());
    const int available = std::max(1, width - 2 * MemoHelp->frameWidth() - 30); // scroll bar and margins
    int lines = 0;
    for (const QString& line : MemoHelp->toPlainText().split(QLatin1Char('\n'))) {
        const int advance = metrics.horizontalAdvance(line);
        lines += std::max(1, (advance + available - 1) / available);
    }
    return lines;
}

int TCommandForm::heightFor(int width) const
{
    const int fontHeight
        = std::abs(MemoHelp->font().pixelSize() > 0 ? MemoHelp->font().pixelSize() : fontPixelHeight);
    const int helpHeight = MemoHelp->isVisibleTo(this) ? helpLineCount(width) * fontHeight * 12 / 10 : 0;
    return helpHeight + topPanelHeight + bottomPanelHeight + 30;
}

void TCommandForm::sizeToContents()
{
    int width = std::max(nextLeft + 20, designWidth);
    int height = heightFor(width);
    if (width < height) {
        width = (width + height) / 2;
        height = heightFor(width);
    }
    resize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width) / 2, (area.height() - height) / 2);
    }
}

} // namespace lumora
