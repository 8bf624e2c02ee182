// What the comparison wizard's files share: its messages and filters, the
// devices it may collect from, and the guards that set processing, acquisition
// fields and raw capture aside for the time of a load or a collection.
#pragma once

#include "desktop/ui/CalWizardForm.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "graphs/GraphClasses.h"
#include "link/PortClasses.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "platform/TextFormat.h"
#include "platform/ui/WidgetPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace lumora::calwizard {
inline const QString kDataFilter = QStringLiteral(
    "Data Files (*.dat,*.dtt)|*.dat;*.dtt|Downloaded Files (*.asc,*.bin)|*.asc;*.bin|All|*.*");
inline const QString kConfigFilter = QStringLiteral(
    "Standard Source Configuration (*.ini,*.inx,*.sls,*.ssc)|*.ini;*.inx;*.sls;*.ssc|All|*.*");
inline const QString kGraphBusy = QStringLiteral("The graph must be closed before going back.");

inline const char* const kPageCaptions[TCalWizardForm::pageCount] = {
    "File Selection",
    "Instrument and Calibration Standard Ready?",
    "Select Parameters",
    "Ready to Collect",
    "Data Collection",
    "Inspect Data",
    "Data Comparison",
};

inline void error(const QString& text)
{
    showMessage(text, QStringLiteral("Calibration Wizard "), MessageIcon::Error);
}

inline int recordCount(const TDevice* device)
{
    const TDataCollection* sets = device->getDataSets();
    return sets ? sets->recordCount() : 0;
}

// Devices a collection may use: an open port and no live data yet.
inline std::vector<TDevice*> freeConnectedDevices()
{
    std::vector<TDevice*> list;
    if (!iconCollection)
        return list;
    for (TLumIcon* icon = iconCollection->getFirst(iconDevice, false); icon;
         icon = iconCollection->getNext(icon, iconDevice, false))
        if (auto* device = dynamic_cast<TDevice*>(icon);
            device && device->isConnected() && recordCount(device) == 0)
            list.push_back(device);
    return list;
}

// The processing a spectrum gets on its way into the wizard: raw counts
// through a 10 nm Gaussian filter, every record kept. The user's options come
// back when this goes, whatever happened meanwhile.
class TWizardProcessing {
public:
    TWizardProcessing()
    {
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            saved_[size_t(i)] = options().getParameterValue(i);
        set(QStringLiteral("Nereon_ProcessingLevel"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_ZeroSaturated"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_Subsample"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_FilterType"), QStringLiteral("2"));
        set(QStringLiteral("Nereon_FilterWidth"), QStringLiteral("10"));
        set(QStringLiteral("Nereon_AcquisitionLimit"), QStringLiteral("0"));
    }
    ~TWizardProcessing()
    {
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            if (processingFrame)
                processingFrame->setParameterValue(i, saved_[size_t(i)]);
            else
                options().setParameterValue(i, saved_[size_t(i)]);
    }
    TWizardProcessing(const TWizardProcessing&) = delete;
    TWizardProcessing& operator=(const TWizardProcessing&) = delete;

private:
    static TNereonProcOptions& options() { return nereonProcessingOptions(); }
    static void set(const QString& key, const QString& value)
    {
        if (processingFrame)
            processingFrame->setParameter(key, value);
        else
            options().setParameterValue(options().indexOfParameter(key), value);
    }
    std::array<QString, TNereonProcOptions::parameterCount> saved_;
};

// The acquisition fields the wizard composes its command from; the device's
// own values come back afterwards.
class TAcquisitionFields {
public:
    explicit TAcquisitionFields(TNereonSettings& s) : s_(s), saved_(copyOf(s)) { }
    ~TAcquisitionFields() { apply(s_, saved_); }
    TAcquisitionFields(const TAcquisitionFields&) = delete;
    TAcquisitionFields& operator=(const TAcquisitionFields&) = delete;

    struct Fields {
        int32_t exposureMode, firstPix, lastPix, pixInc, filtType, filtSize;
        QString channels;
        int32_t count, processing, outFmt, outDest;
        QString rootName;
        bool average;
    };
    static Fields copyOf(const TNereonSettings& s)
    {
        return {s.exposureMode, s.filtParamsFirstPix, s.filtParamsLastPix, s.filtParamsPixInc,
            s.filtParamsFiltType, s.filtParamsFiltSize, s.intParamsChannels, s.logParamsSampleCount,
            s.logParamsProcessing, s.logParamsOutFmt, s.logParamsOutDest, s.rootName, s.averageSamples};
    }
    static void apply(TNereonSettings& s, const Fields& f)
    {
        s.exposureMode = f.exposureMode;
        s.filtParamsFirstPix = f.firstPix;
        s.filtParamsLastPix = f.lastPix;
        s.filtParamsPixInc = f.pixInc;
        s.filtParamsFiltType = f.filtType;
        s.filtParamsFiltSize = f.filtSize;
        s.intParamsChannels = f.channels;
        s.logParamsSampleCount = f.count;
        s.logParamsProcessing = f.processing;
        s.logParamsOutFmt = f.outFmt;
        s.logParamsOutDest = f.outDest;
        s.rootName = f.rootName;
        s.averageSamples = f.average;
    }

private:
    TNereonSettings& s_;
    Fields saved_;
};

inline QString folderOf(const QString& fileName)
{
    return fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
}

inline QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Raw capture of every port pauses while a data file is read (its bytes are
// no live data), and goes on afterwards under the same names, still marked
// as needing to be saved where it did before: the pause loses no question
// about unsaved raw data.
class TPortLoggingPause {
public:
    TPortLoggingPause()
    {
        for (int i = 0; portArray && i < portArray->count(); ++i) {
            TPort* port = portArray->port(i);
            if (!port || !port->isCapturing())
                continue;
            paused_.push_back({i, port->captureName(), port->rawCaptureNeedsSaving()});
            port->stopRawCapture();
        }
    }
    ~TPortLoggingPause()
    {
        for (const Paused& p : paused_)
            if (TPort* port
                = portArray && p.index < portArray->count() ? portArray->port(p.index) : nullptr) {
                port->startRawCapture(p.name);
                if (p.needsSaving)
                    port->setCaptured();
            }
    }
    TPortLoggingPause(const TPortLoggingPause&) = delete;
    TPortLoggingPause& operator=(const TPortLoggingPause&) = delete;

private:
    struct Paused {
        int index;
        QString name;
        bool needsSaving;
    };
    std::vector<Paused> paused_;
};

} // namespace lumora::calwizard
