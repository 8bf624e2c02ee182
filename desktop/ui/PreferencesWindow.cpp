/*
 * Builds and runs the preferences dialog, which has three tab pages: the general radio groups, the
 * time-format radio buttons with their format text, and a page that hosts the processing frame.
 * The constructor builds the controls, makes the frame, registers it in the shared preferences and
 * sets start-up defaults there. Each show reloads every control from the preferences and takes the
 * frame back onto its page, while a time button click only records a pending tag. OK hands all
 * choices to the preferences, which may refuse and keep the dialog open; Cancel, Escape and the
 * close box reject and tell the frame to put its controls back.
 */
#include "desktop/ui/PreferencesWindow.h"

#include "base/TimeFormats.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/ui/NereonProcFrame.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora {

// The destructor clears this only while it still points at that window, so a pointer set by
// another window is left as it is.
TPreferencesWindow* PreferencesWindow = nullptr;

namespace {

// One time-format radio button: tag becomes its id in timeButtons, and so the value pendingTag_
// takes when it is clicked; name becomes its object name.
struct TimeButton {
    int16_t tag;
    const char* name;
    const char* caption;
};

// Buttons are added in this order, top to bottom, on the Time Format page; a tag not listed here
// has no button.
const TimeButton timeButtonTable[] = {
    {timeFormatMatlab, "RadioButton_MATLAB", "MATLAB time (fractional days, where 1 = January 1, 0000)"},
    {timeFormatSpss, "RadioButton_SPSS", "SPSS date/time format (seconds since October 14, 1582)"},
    {timeFormatMicrosoft, "RadioButton_Microsoft",
        "Microsoft date/time format (fractional days since December 30, 1899)"},
    {timeFormatIgor, "RadioButton_Igor", "Igor (Mac) date/time format (seconds since January 1, 1904)"},
    {timeFormatSas, "RadioButton_SAS", "SAS date/time format (seconds since January 1, 1960)"},
    {timeFormatC, "RadioButton_C", "C Language / Perl time_t format (seconds since January 1, 1970)"},
    {timeFormatString, "RadioButton_String", "Formatted string, as specified for graph display, below:"},
};

} // namespace

TPreferencesWindow::TPreferencesWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Lumora Preferences"));
    setObjectName(QStringLiteral("PreferencesWindow"));
    // The controls come first: the frame is placed on nereonPage, and setTimeFormat needs
    // timeButtons, and buildControls makes both.
    buildControls();
    frame_ = new TNereonProcFrame(nereonPage);
    preferences().processingFrame = frame_;
    preferences().restoreConnect = false;
    preferences().saveConfig = true;
    setTimeFormat(timeFormatMicrosoft);
    TPreferences::setDefaultTimeString(QString());
}

TPreferencesWindow::~TPreferencesWindow()
{
    // The frame is unregistered only while it is still the registered one, so a frame registered
    // elsewhere is left in place.
    if (preferences().processingFrame == frame_)
        preferences().processingFrame = nullptr;
    if (PreferencesWindow == this)
        PreferencesWindow = nullptr;
}

void TPreferencesWindow::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    PageControl_Preferences = new QTabWidget(this);
    layout->addWidget(PageControl_Preferences, 1);

    TabSheet_General = new QWidget;
    auto* general = new QVBoxLayout(TabSheet_General);
    RadioGroup_Connect = new QGroupBox(QStringLiteral("Start Up Connections"));
    auto* connectLayout = new QVBoxLayout(RadioGroup_Connect);
    Connect_Restore = new QRadioButton(QStringLiteral("Restore previous connections"));
    Connect_None = new QRadioButton(QStringLiteral("Do not connect"));
    connectLayout->addWidget(Connect_Restore);
    connectLayout->addWidget(Connect_None);
    RadioGroup_Config = new QGroupBox(QStringLiteral("Desktop Configuration"));
    auto* configLayout = new QVBoxLayout(RadioGroup_Config);
    Config_Save = new QRadioButton(QStringLiteral("Automatically save configuration changes"));
    Config_Prompt = new QRadioButton(QStringLiteral("Prompt to save configuration chages (if any)"));
    configLayout->addWidget(Config_Save);
    configLayout->addWidget(Config_Prompt);
    general->addWidget(RadioGroup_Connect);
    general->addWidget(RadioGroup_Config);
    general->addStretch(1);
    PageControl_Preferences->addTab(TabSheet_General, QStringLiteral("General"));

    TabSheet1 = new QWidget;
    auto* time = new QVBoxLayout(TabSheet1);
    Label_TimeOutput = new QLabel(QStringLiteral("Format for time variable output:"));
    time->addWidget(Label_TimeOutput);
    timeButtons = new QButtonGroup(this);
    for (const TimeButton& b : timeButtonTable) {
        auto* button = new QRadioButton(QString::fromUtf8(b.caption));
        button->setObjectName(QString::fromLatin1(b.name));
        timeButtons->addButton(button, b.tag);
        time->addWidget(button);
    }
    // A click only records the tag. OK applies it, and the next show resets it from the
    // preferences, so after a Cancel the format in force is unchanged.
    connect(timeButtons, &QButtonGroup::idClicked, this,
        [this](int id) { pendingTag_ = static_cast<int16_t>(id); }); // RadioButtonClick
    Edit_FormatString = new QLineEdit;
    Edit_FormatString->setObjectName(QStringLiteral("Edit_FormatString"));
    time->addWidget(Edit_FormatString);
    Label_TimeDisplay
        = new QLabel(QStringLiteral("Default format string for time variable display in graphs:"));
    // The label is inserted before the last item, the format edit just added, so it sits above
    // that edit.
    time->insertWidget(time->count() - 1, Label_TimeDisplay);
    Label_FormatStrings = new QLabel(QStringLiteral("Codes for building time format string:"));
    time->addWidget(Label_FormatStrings);
    Memo_FormatStrings = new QPlainTextEdit(dateTimeFormatCodes());
    Memo_FormatStrings->setReadOnly(true);
    Memo_FormatStrings->setTabStopDistance(90);
    Memo_FormatStrings->setMinimumHeight(120);
    time->addWidget(Memo_FormatStrings, 1);
    PageControl_Preferences->addTab(TabSheet1, QStringLiteral("Time Format"));

    nereonPage = new QWidget;
    nereonPage->setLayout(new QVBoxLayout);
    PageControl_Preferences->addTab(nereonPage, QStringLiteral("Nereon"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button_OK = new QPushButton(QStringLiteral("OK"));
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"));
    Button_OK->setDefault(true);
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    layout->addLayout(buttons);
    connect(Button_OK, &QPushButton::clicked, this, &TPreferencesWindow::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TPreferencesWindow::Button_CancelClick);
}

QRadioButton* TPreferencesWindow::timeButton(int16_t tag) const
{
    // Returns null when no button has that id; timeFormatUnconverted, for example, is not in the
    // table.
    return qobject_cast<QRadioButton*>(timeButtons->button(tag));
}

void TPreferencesWindow::setTimeFormat(int16_t tag)
{
    TPreferences::setTimeFormat(tag);
    if (tag == timeFormatUnconverted)
        return; // no button for it; the one checked before stays
    // The button checked is the one for the tag now in force, read back from the preferences
    // rather than the tag passed in.
    if (QRadioButton* button = timeButton(TPreferences::timeFormatTag()))
        button->setChecked(true);
}

void TPreferencesWindow::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TPreferencesWindow::FormShow()
{
    const TPreferences& p = preferences();
    (p.restoreConnect ? Connect_Restore : Connect_None)->setChecked(true);
    (p.saveConfig ? Config_Save : Config_Prompt)->setChecked(true);
    // Every show reloads the controls from the preferences, so choices abandoned by a Cancel do
    // not reappear.
    pendingTag_ = TPreferences::timeFormatTag();
    setTimeFormat(pendingTag_);
    Edit_FormatString->setText(TPreferences::defaultTimeString());
    // The Nereon setup dialog may have borrowed the frame meanwhile.
    if (frame_->parentWidget() != nereonPage) {
        // Changing the parent hides the widget, which is why show() follows below.
        frame_->setParent(nereonPage);
    }
    // The frame is added to the layout only once; a frame already in it is not added again.
    if (nereonPage->layout()->indexOf(frame_) < 0)
        nereonPage->layout()->addWidget(frame_);
    frame_->show();
}

void TPreferencesWindow::Button_OKClick()
{
    // On false nothing below runs: the tag is not applied and the dialog is not accepted.
    if (!preferences().accept(
            Connect_Restore->isChecked(), Config_Save->isChecked(), pendingTag_, Edit_FormatString->text()))
        return; // the frame has said why; the window stays open
    // Checks the button for the tag now in force once the preferences have taken it.
    setTimeFormat(pendingTag_);
    accept();
}

void TPreferencesWindow::Button_CancelClick()
{
    reject();
}

// Escape and the close box end here as Cancel does: the frame must put its
// controls back, or the abandoned edit shows next time and a later OK takes it.
void TPreferencesWindow::reject()
{
    frame_->applyToLoadedData(dialogResultCancel);
    QDialog::reject();
}

} // namespace lumora
