// Pictures of the graph windows and dialogs as a user sees them. They are
// written to LUMORA_SCREENSHOT_DIR when it is set (the docs/ folder), else to a
// temporary folder, and checked for size and content.
#include "data/LineClasses.h"
#include "graphs/ui/GraphForm.h"
#include "graphs/ui/GraphSaveForm.h"
#include "graphs/ui/GraphSetupForm.h"

#include "support/PictureFolder.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/support/ScriptedDialogs.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

// Four sets from one file and one device, each with 40 records of 256 points, registered in a
// collection of references.
struct GraphPictures : ::testing::Test {
    FakeDataDevice device = memoryDevice();
    TDataCollection all{TDataCollection::Ownership::References};
    SpectrumSet lu{"/data/cast1.dat", "Lu", "uW/cm^2/nm/sr", &device, 0, true};
    SpectrumSet ed{"/data/cast1.dat", "Ed", "uW/cm^2/nm", &device, 1, true};
    SpectrumSet es{"/data/cast1.dat", "Es", "uW/cm^2/nm", &device, 2, true};
    SpectrumSet lsky{"/data/cast1.dat", "Lsky", "uW/cm^2/nm/sr", &device, 3, true};
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    PictureFolder pictures;

    void SetUp() override
    {
        // The global dataCollection points at this fixture's collection only from SetUp to
        // TearDown, where the collection is emptied before the sets are destroyed.
        dataCollection = &all;
        // Each set gets its own scale, so the channels differ in magnitude.
        const double scales[] = {0.8, 95.0, 55.0, 1.7};
        int k = 0;
        for (SpectrumSet* set : {&lu, &ed, &es, &lsky}) {
            all.add(set);
            for (int i = 0; i < 40; ++i)
                set->addFakeRecord(i, 256, scales[k]);
            ++k;
        }
    }
    void TearDown() override
    {
        all.clear();
        dataCollection = nullptr;
    }

    void save(QWidget* widget, const QString& name)
    {
        // Pending layout and paint events run first so the grab shows the finished window; a width
        // over 300 guards against an empty picture.
        QApplication::processEvents();
        const QImage picture = widget->grab().toImage();
        EXPECT_GT(picture.width(), 300);
        EXPECT_TRUE(picture.save(pictures.filePath(name))) << name.toStdString();
    }
};

} // namespace

TEST_F(GraphPictures, WindowsAndDialogs)
{
    auto spectra = std::make_unique<TGraph>();
    spectra->setName(QStringLiteral("Spectra"));
    auto* spectraForm = new TGraphForm(nullptr, QStringLiteral("Spectra Graph"));
    spectra->setItemForm(spectraForm);
    for (SpectrumSet* set : {&lu, &ed, &es, &lsky})
        set->addGraph(spectra.get());
    spectraForm->resize(760, 560);
    spectraForm->show();
    spectraForm->trackBar()->setValue(12);
    save(spectraForm, QStringLiteral("graph-spectra-four-channels.png"));
    // Three custom axes fit one wavelength axis plus one vertical axis per unit, since Lu and Lsky
    // share one unit and Ed and Es the other.
    EXPECT_EQ(spectraForm->customAxisCount(), 3);

    auto series = std::make_unique<TGraph>();
    auto* seriesForm = new TGraphForm(nullptr, QStringLiteral("Time Series Graph"));
    series->setItemForm(seriesForm);
    // Selection is flipped so the graph takes Lu's time series instead of its spectrum, then
    // restored so later graphs get spectra again.
    lu.spectrum->selected = false;
    lu.timeSeries->selected = true;
    lu.addGraph(series.get());
    lu.timeSeries->selected = false;
    lu.spectrum->selected = true;
    seriesForm->resize(760, 520);
    seriesForm->show();
    seriesForm->trackBar()->setValue(60);
    save(seriesForm, QStringLiteral("graph-time-series-slider.png"));

    // Ed's line in a colour of its own: its box shows the custom choice.
    TLineCollection* spectraLines = spectra->getGraphLineCollection();
    for (int i = 0; i < spectraLines->count(); ++i)
        if (spectraLines->at(i)->dataSet == &ed)
            spectraLines->at(i)->lineColor = 0x2F6FA8;
    TGraphSetupForm setup;
    setup.setGraph(spectra.get());
    setup.show();
    save(&setup, QStringLiteral("graph-setup-data.png"));
    setup.showSeriesPage(QStringLiteral("cast1.dat-->2(Ed vs. Wavelength)"));
    save(&setup, QStringLiteral("graph-setup-series.png"));
    setup.cancel_();
    // The axis ranges are read back first, so the axes page shows what the window currently draws.
    seriesForm->readAxisRanges(); // as the window does before it opens the dialog
    setup.setGraph(series.get());
    setup.show();
    setup.showAxisPage(QStringLiteral("Time(days)"));
    save(&setup, QStringLiteral("graph-setup-axes.png"));
    setup.cancel_();

    // Values without units: their axis caption has no empty parentheses.
    SpectrumSet plain{"/data/cast2.dat", "Radiometric", "", &device, 0, true};
    for (int i = 0; i < 3; ++i)
        plain.addFakeRecord(i, 256, 40.0);
    auto bare = std::make_unique<TGraph>();
    auto* bareForm = new TGraphForm(nullptr, QStringLiteral("Graph Without Units"));
    bare->setItemForm(bareForm);
    plain.addGraph(bare.get());
    bareForm->resize(640, 440);
    bareForm->show();
    // A set with no unit gives a caption that is only the field name.
    EXPECT_EQ(bareForm->axisCaption(0), QStringLiteral("Radiometric"));
    save(bareForm, QStringLiteral("graph-axis-without-units.png"));
    bare.reset();

    // The save dialog is a single shared instance, so it is hidden again after its picture.
    TGraphSaveForm& saveForm = TGraphSaveForm::instance();
    saveForm.setFormat(GraphFormat::Gif);
    saveForm.show();
    save(&saveForm, QStringLiteral("graph-save-dialog.png"));
    saveForm.hide();
}
