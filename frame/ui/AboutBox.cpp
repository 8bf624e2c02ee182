/*
 * Builds the About dialog in code: a framed picture on the left, and on the right the name,
 * version, three clickable folder labels and a Close button. Folder labels emit clicked on a
 * left-button release inside them, and the dialog opens the matching folder through a replaceable
 * opener under a wait cursor. The version and folders are filled in each time the dialog is shown,
 * after which it is resized to fit and centred on the screen.
 */
#include "frame/ui/AboutBox.h"

#include "base/Global.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// The picture lives in a resource of the static ui library: make sure it is linked in.
static void initialiseAboutResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this free function
    // outside lumora.
    Q_INIT_RESOURCE(lumora);
}

namespace lumora {

TAboutBox* AboutBox = nullptr;

TFolderLabel::TFolderLabel(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The text takes the palette's link colour so the label reads as a link.
    setColour(QPalette::Link);
    setMinimumWidth(260);
}

void TFolderLabel::setColour(QPalette::ColorRole role)
{
    QPalette colours = palette();
    // QLabel draws its text in WindowText, so the chosen role's colour is copied into that role.
    colours.setColor(QPalette::WindowText, colours.color(role));
    setPalette(colours);
}

void TFolderLabel::setFolder(const QString& folder)
{
    folder_ = folder;
    setToolTip(folder);
    // Elided to the label's width at this moment; resizeEvent redoes it from folder_, which keeps
    // the full text for that and for the tooltip.
    setText(fontMetrics().elidedText(folder, Qt::ElideMiddle, width()));
}

void TFolderLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(folder_, Qt::ElideMiddle, width()));
}

void TFolderLabel::mousePressEvent(QMouseEvent* event)
{
    // Only the left button darkens the text; other buttons pass straight to QLabel.
    if (event->button() == Qt::LeftButton)
        setColour(QPalette::Dark); // the button-shadow colour while pressed
    QLabel::mousePressEvent(event);
}

void TFolderLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Only a left release restores the link colour, and it emits clicked only while the pointer is
    // still over the label, so releasing outside cancels the click.
    if (event->button() != Qt::LeftButton)
        return;
    setColour(QPalette::Link);
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    initialiseAboutResources();
    setWindowTitle(QStringLiteral("About Lumora"));

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFrameShadow(QFrame::Sunken);
    ProgramIcon = new QLabel(Panel1);
    // Read from the compiled-in resource, which is why the constructor initialises the resources
    // first.
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/lumora/about.jpg"), "JPEG"));
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setFixedSize(180, 240);
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(ProgramIcon);

    Label_ProductName = new QLabel(QStringLiteral("Lumora"), this);
    QFont productFont = Label_ProductName->font();
    // The name is shown at 2.4 times the default point size, in bold.
    productFont.setPointSizeF(productFont.pointSizeF() * 2.4);
    productFont.setBold(true);
    Label_ProductName->setFont(productFont);
    Label_Version = new QLabel(this);

    Label1 = new QLabel(QStringLiteral("Application Directory:"), this);
    Label_AppDir = new TFolderLabel(this);
    Label2 = new QLabel(QStringLiteral("User Files:"), this);
    Label_TempDir = new TFolderLabel(this);
    Label3 = new QLabel(QStringLiteral("Current directory:"), this);
    Label_CurrentDir = new TFolderLabel(this);
    connect(Label_AppDir, &TFolderLabel::clicked, this, &TAboutBox::Label_AppDirClick);
    connect(Label_TempDir, &TFolderLabel::clicked, this, &TAboutBox::Label_TempDirClick);
    connect(Label_CurrentDir, &TFolderLabel::clicked, this, &TAboutBox::Label_CurrentDirClick);

    OKButton = new QPushButton(QStringLiteral("Close"), this);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* folders = new QGridLayout;
    folders->setHorizontalSpacing(10);
    folders->setVerticalSpacing(4);
    int row = 0;
    // Each caption takes one grid row and its folder the row below, so the three pairs fill rows 0
    // and 1, 2 and 3, 4 and 5 of column 0.
    for (auto [caption, link] : {std::pair<QLabel*, QLabel*>{Label1, Label_AppDir}, {Label2, Label_TempDir},
             {Label3, Label_CurrentDir}}) {
        folders->addWidget(caption, row, 0, Qt::AlignLeft);
        folders->addWidget(link, row + 1, 0);
        row += 2;
    }

    auto* text = new QVBoxLayout;
    text->addWidget(Label_ProductName);
    text->addWidget(Label_Version);
    text->addSpacing(14);
    text->addLayout(folders);
    text->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    text->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    layout->addWidget(Panel1, 0, Qt::AlignTop);
    layout->addLayout(text, 1);
    // A fixed border: the box does not resize.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The default opener hands a file URL of the folder to the desktop; setFolderOpener replaces
    // it.
    openFolder_ = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

void TAboutBox::showEvent(QShowEvent* event)
{
    // Fills the texts before the base class shows the dialog, so it never appears with stale
    // folders.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutBox::FormShow()
{
    Label_Version->setText(QStringLiteral("Version ") + versionString());
    Label_AppDir->setFolder(getAppDir());
    Label_TempDir->setFolder(getDataDir());
    Label_CurrentDir->setFolder(QDir::currentPath());
    // adjustSize comes first so the width and height used for centring are those of the new texts;
    // on a 1920 × 1080 screen a 500 × 300 box moves to (710, 390).
    adjustSize();
    const QSize screen = currentScreenSize();
    move(screen.width() / 2 - width() / 2, screen.height() / 2 - height() / 2);
}

void TAboutBox::openFolder(const QString& folder)
{
    // The wait cursor is pushed only while the opener runs and popped right after, keeping the
    // override stack balanced.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    openFolder_(folder);
    QApplication::restoreOverrideCursor();
}

// Each folder is computed again at the click.
void TAboutBox::Label_AppDirClick()
{
    openFolder(getAppDir());
}

void TAboutBox::Label_TempDirClick()
{
    openFolder(getDataDir());
}

void TAboutBox::Label_CurrentDirClick()
{
    openFolder(QDir::currentPath());
}

} // namespace lumora
