// The graph setup dialog: which data sets a graph shows, which field is the
// independent one, which dependent fields are drawn against it; on two more
// pages the axes' ranges, captions and label formats and the series' pens and
// symbols. It works on the data sets' candidate lines and writes the graph's
// lines only on OK.
#pragma once

#include "data/DataClasses.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QWidget;

namespace lumora {

class TColorBox;
class TGraph;
class TLine;

class TGraphSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TGraphSetupForm(QWidget* parent = nullptr);
    ~TGraphSetupForm() override;

    static TGraphSetupForm& instance(); // the one dialog all graphs share

    // Loads the graph, opens on page 0 (data), 1 (axis entry) or 2 (series
    // entry) and runs modally; true on OK.
    bool run(TGraph* graph, int page, const QString& entry);
    // What run does around the modal loop, for tests that drive the dialog.
    void setGraph(TGraph* graph);
    void showAxisPage(const QString& entry);
    void showSeriesPage(const QString& entry);
    bool accept_(); // OK; false when the dialog stays open
    void cancel_(); // Cancel

    // Rebuilds the generated controls now (normally posted after a click).
    void updateGraphSelections(TDataSet* tickSet);
    bool leavePage(int page); // the page-change check; false keeps the page

    TDataCollection& workingSets() { return *workingSets_; }
    TLineCollection& workingLines() { return *workingLines_; }
    const QString& independentName() const { return independentName_; }
    QTabWidget* pages() const { return pages_; }
    QListWidget* dataSetList() const { return dataSetList_; }
    QWidget* selectionsPanel() const { return selections_; }
    QListWidget* axisList() const { return axisList_; }
    QListWidget* seriesList() const { return seriesList_; }
    QLineEdit* minimumEdit() const { return editMin_; }
    QLineEdit* maximumEdit() const { return editMax_; }
    QLineEdit* incrementEdit() const { return editInc_; }
    QCheckBox* autoMinimumBox() const { return autoMin_; }
    QLabel* minimumTimeLabel() const { return labelMinTime_; }
    QLabel* incrementTimeLabel() const { return labelIncTime_; }
    QPlainTextEdit* formatHelp() const { return memoFormat_; }
    QCheckBox* showLinesBox() const { return showLines_; }
    QCheckBox* showPointsBox() const { return showPoints_; }
    QLineEdit* lineWidthEdit() const { return lineWidth_; }
    QLineEdit* symbolWidthEdit() const { return symbolWidth_; }
    TColorBox* lineColorBox() const { return lineColor_; }
    QLabel* useLineColorLabel() const { return useLineColor_; }
    QWidget* outlineWidthEdit() const;

    void loadAxisPage();
    void saveAxisPage();
    void loadSeriesPage();
    void saveSeriesPage();
    // False, with a message naming the range, while a width or size on the
    // page lies outside what a series is drawn with.
    bool checkSeriesPage();

    static const QString& formatHelpText();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildDataPage();
    void buildAxisPage();
    void buildSeriesPage();
    void addListPage(QSplitter* page, QListWidget* list, QWidget* panel, const QList<int>& sizes,
        const QString& caption, int& selected, void (TGraphSetupForm::*save)(),
        void (TGraphSetupForm::*load)(), bool (TGraphSetupForm::*check)() = nullptr);
    void postUpdateGraphSelections(TDataSet* set);
    void checkSelections();
    void dataSetTicked();
    void pageChanged(int page);
    void fillPage(int page);
    void showPage(int page, const QString& entry); // page 1 axis, 2 series
    void clearWorkingLists();
    bool isPageLine(const TLine* line) const;
    void controlClicked(QWidget* control, int slot);
    void updateSymbolEnabling();
    void updateTimeLabels();
    void showFormatHelp(bool dateTime);

    std::unique_ptr<TDataCollection> workingSets_;
    std::unique_ptr<TLineCollection> workingLines_;
    TGraph* graph_ = nullptr;
    QString independentName_;
    int selectedAxis_ = -1;
    int selectedSeries_ = -1;
    int currentPage_ = 0;
    bool changingPage_ = false;
    bool updatePosted_ = false;

    QTabWidget* pages_ = nullptr;
    QListWidget* dataSetList_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* selections_ = nullptr;
    QLineEdit* graphName_ = nullptr;
    // axis page
    QListWidget* axisList_ = nullptr;
    QCheckBox *autoCaption_ = nullptr, *autoMin_ = nullptr, *autoMax_ = nullptr, *autoInc_ = nullptr,
              *autoFormat_ = nullptr;
    QLineEdit *editCaption_ = nullptr, *editMin_ = nullptr, *editMax_ = nullptr, *editInc_ = nullptr,
              *editFormat_ = nullptr;
    QLabel *labelMinTime_ = nullptr, *labelMaxTime_ = nullptr, *labelIncTime_ = nullptr;
    QPlainTextEdit* memoFormat_ = nullptr;
    bool dateTimeEntry_ = false;
    // series page
    QListWidget* seriesList_ = nullptr;
    QCheckBox *showLines_ = nullptr, *showPoints_ = nullptr;
    QLineEdit *lineWidth_ = nullptr, *symbolWidth_ = nullptr, *symbolHeight_ = nullptr,
              *outlineWidth_ = nullptr;
    TColorBox *lineColor_ = nullptr, *symbolColor_ = nullptr, *outlineColor_ = nullptr;
    QComboBox* symbol_ = nullptr;
    QLabel *labelLineColor_ = nullptr, *labelSymbolColor_ = nullptr, *labelOutlineColor_ = nullptr,
           *labelSymbol_ = nullptr, *useLineColor_ = nullptr;
};

} // namespace lumora
