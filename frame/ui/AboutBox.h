// The "About" window: the program's picture, name and version, and the three
// folders it works with, each opened in the file browser when clicked.
#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QFrame;
class QPushButton;

namespace lumora {

// A folder shown as a link: hand cursor over it, darker while pressed.
class TFolderLabel : public QLabel {
    Q_OBJECT
public:
    explicit TFolderLabel(QWidget* parent = nullptr);
    void setFolder(const QString& folder); // shown shortened in the middle when long
    const QString& folder() const { return folder_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setColour(QPalette::ColorRole role);
    QString folder_;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // How a folder is opened; the system's file browser unless a test sets one.
    using FolderOpener = std::function<void(const QString& folder)>;
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* Label_ProductName;
    QLabel* Label_Version;
    QLabel* Label1;
    TFolderLabel* Label_AppDir;
    QLabel* Label2;
    TFolderLabel* Label_TempDir;
    QLabel* Label3;
    TFolderLabel* Label_CurrentDir;
    QPushButton* OKButton;

    void Label_AppDirClick();
    void Label_TempDirClick();
    void Label_CurrentDirClick();

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void FormShow();
    void openFolder(const QString& folder);

    FolderOpener openFolder_;
};

extern TAboutBox* AboutBox; // made at start-up with the other forms

} // namespace lumora
