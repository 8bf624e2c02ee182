// "Calibration Wizard ": checks an instrument's calibration against a stable
// light source. It takes a baseline spectrum of the source from a data file
// and a comparison spectrum, collected live from a connected Nereon or loaded
// from a second file, and shows per wavelength range of the source's
// configuration file how far the comparison deviates from the baseline; the
// result can be saved as a text report. It can also just collect a new
// baseline. Seven pages with Back and Next; the spectra go to graph windows.
//
// The arithmetic lives in nereon/CalComparison.h; this window gathers the
// spectra, drives the pages and shows the results.
#pragma once

#include "frame/IconClasses.h"
#include "nereon/CalComparison.h"
#include "platform/Dialogs.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QTemporaryDir;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace lumora {

class TCalibration;
class TDataSet;
class TDevice;

class TCalWizardForm : public QDialog {
    Q_OBJECT
public:
    // The pages, by their numbers (each page's tag).
    enum Page : int { pgSelect = 0, pgSetup, pgParams, pgReady, pgCollect, pgSeeData, pgCompare, pageCount };

    // One item of the channel radio group.
    struct TDeviceChannel {
        TIconGuard<TDevice> device;
        TCalibration* calibration = nullptr;
        int32_t channel = 0;
    };

    explicit TCalWizardForm(QWidget* parent = nullptr);
    ~TCalWizardForm() override;

    // ---- handlers, as the controls run them
    void FormShow();
    void FormHide();
    void CalWizNextButtonClick();
    void CalWizBackButtonClick();
    void CalWizCancelButtonClick();
    void UpdateDependencies();
    void Button_Pick_Baseline_DataClick();
    void Button_Pick_Compare_DataClick();
    void Button_CalConfigClick();
    void Button_ShowGraphClick();
    void Button_SaveDataClick();
    void Button_SaveCompareClick();

    // ---- operations
    void showPage(int page);
    // False when the user keeps unsaved graph data (asked only with `ask`).
    bool clearData(bool ask);
    bool readCalConfig();
    void compareData();
    bool loadBaseline();
    bool loadCompare();
    TDataSet* loadDataFile(const QString& fileName);
    bool checkInstrument();
    bool collectData();

    int currentPage() const;
    bool isBaselineInUse() const;
    bool isLiveComparison() const;
    bool isCollecting() const { return collecting_; }
    const TStandardSource& configuration() const { return config_; }
    const TSpectrum& baseline() const { return baseline_; }
    const TSpectrum& comparison() const { return comparison_; }
    TDataSet* baselineSet() const { return baselineSet_; }
    TDataSet* compareSet() const { return compareSet_; }
    uint32_t baselineIntTime() const { return baselineIntTime_; }
    TLumIcon* wizardGraph() const { return wizardGraph_.get(); }
    const std::vector<std::unique_ptr<TDeviceChannel>>& channels() const { return channels_; }
    QWidget* page(int index) const;
    // Text of the bottom row: "<--- Back", "Next -->", "Cancel" or "Done".
    static QString pageCaption(int index);

    // ---- the controls, by their names
    QStackedWidget* PageControl = nullptr;
    QLabel* Label_PageCaption = nullptr;
    // page 0
    QGroupBox* GroupBox_Reference = nullptr;
    QRadioButton* RadioButton_UseBaseline = nullptr;
    QRadioButton* RadioButton_CollectBaseline = nullptr;
    QLineEdit* LabeledEdit_BaselineData = nullptr;
    QPushButton* Button_Pick_Baseline_Data = nullptr;
    QGroupBox* GroupBox_Compare = nullptr;
    QRadioButton* RadioButton_CollectCompare = nullptr;
    QRadioButton* RadioButton_LoadCompare = nullptr;
    QLineEdit* LabeledEdit_CompareData = nullptr;
    QPushButton* Button_Pick_Compare_Data = nullptr;
    QLabel* Label_CompareNote = nullptr;
    QGroupBox* GroupBox_CalConfig = nullptr;
    QLineEdit* LabeledEdit_CalConfig = nullptr;
    QPushButton* Button_CalConfig = nullptr;
    QCheckBox* CheckBox_Use_Baseline = nullptr;
    // page 1
    QLabel* Label_SetupText = nullptr;
    // page 2
    QGroupBox* GroupBox_ChannelSettings = nullptr;
    QRadioButton* RadioButton_AutoTime = nullptr;
    QRadioButton* RadioButton_ManualTime = nullptr;
    QLineEdit* Edit_ManualTime = nullptr;
    QCheckBox* CheckBox_Average = nullptr;
    QLineEdit* Edit_Average = nullptr;
    QCheckBox* CheckBox_Dark = nullptr;
    QGroupBox* RadioGroup_Channel = nullptr;
    QButtonGroup* channelButtons = nullptr;
    // page 3
    QCheckBox* CheckBox_WarmedUp = nullptr;
    QCheckBox* CheckBox_Aligned = nullptr;
    // page 4
    QPlainTextEdit* Memo_Status = nullptr;
    // page 5
    QPushButton* Button_SaveData = nullptr;
    QPushButton* Button_ShowGraph = nullptr;
    // page 6
    QTableWidget* StringGrid_PeakMatch = nullptr;
    QPushButton* Button_ShowGraph2 = nullptr;
    QPushButton* Button_SaveData2 = nullptr;
    QPushButton* Button_SaveCompare = nullptr;
    // bottom row
    QPushButton* CalWizCancelButton = nullptr;
    QPushButton* CalWizBackButton = nullptr;
    QPushButton* CalWizNextButton = nullptr;
    QPushButton* CalWizHelpButton = nullptr;

    // The dialogs' requests (folders kept in the registry between runs).
    FileDialogRequest OpenDialog;
    FileDialogRequest OpenDialogCfg;
    FileDialogRequest SaveDialog;

    static inline const QString registrySection = QStringLiteral("CalWizardForm");

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Escape acts as the window's close

private:
    void buildControls();
    // Its own code waits: closing is refused meanwhile.
    bool isBusy() const;
    QWidget* buildSelectPage();
    QWidget* buildSetupPage();
    QWidget* buildParamsPage();
    QWidget* buildReadyPage();
    QWidget* buildCollectPage();
    QWidget* buildSeeDataPage();
    QWidget* buildComparePage();
    void setEditColour(QLineEdit* edit, bool window);
    void clearChannels();
    void status(const QString& text);
    bool spectrumOf(TDataSet* set, TSpectrum& spectrum);
    // The data file `name` into `set` and its spectrum; `which` names it in the messages.
    bool loadSpectrumFile(const QString& name, const QString& which, TDataSet*& set, TSpectrum& spectrum);
    // One acquisition as the wizard asks for it.
    struct TAcquisition {
        bool fixedExposure; // else automatic
        int count;
        bool average;
        char channelLetter; // "a" is the first channel
    };
    // Sends one acquisition and waits for its end; false (with the message
    // shown, or the lost line's) when the instrument did not answer or went away.
    bool acquire(TDevice* device, const TAcquisition& acquisition);
    // A failure of the collection, shown unless the collecting device lost its
    // line meanwhile: the device has told the user that, once.
    void collectionFailed(const QString& text);
    bool pickDataFile(const QString& title, QLineEdit* edit, QRadioButton* select);
    TLumIcon* shownGraph() const;
    void sendToOpenNereons(const char* text);

    // The wizard reads its own copy of each data file, so a graph or data
    // set the user has of that file is never reloaded, re-processed, renamed
    // or deleted by it. False with the message shown when the copy fails.
    bool privateCopy(const QString& fileName, QString& copy);
    QString sourceOf(const TDataSet* set) const; // the user's file name for a copy

    TIconGuard<TLumIcon> wizardGraph_;
    TIconGuard<TLumIcon> deviceGraph_;
    TSpectrum baseline_;
    TSpectrum comparison_;
    TDataSet* baselineSet_ = nullptr;
    TDataSet* compareSet_ = nullptr;
    uint32_t baselineIntTime_ = 0;
    bool liveCompared_ = false; // the comparison on page 6 was collected live
    TIconGuard<TDevice> collectingDevice_;
    int linesLostBefore_ = 0; // the collecting device's, as the collection began
    bool cancelled_ = false;
    bool collecting_ = false;
    TStandardSource config_;
    std::vector<std::unique_ptr<TDeviceChannel>> channels_;
    std::vector<QRadioButton*> channelItems_;
    QVBoxLayout* channelLayout_ = nullptr;
    std::array<QWidget*, pageCount> pages_{};
    std::unique_ptr<QTemporaryDir> copies_;
    QHash<QString, QString> originals_; // copy -> the file it was made from
};

extern TCalWizardForm* CalWizardForm; // made at start-up, null before

} // namespace lumora
