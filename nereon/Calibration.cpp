#include "nereon/Calibration.h"

#include "data/DataClasses.h"
#include "data/DataTime.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"
#include "platform/Dialogs.h"

#include <QFileInfo>

namespace lumora {

TCalibration::TCalibration(const QString& deviceType, const QString& serial)
    : deviceType(deviceType), serial(serial)
{ }

TCalibration::~TCalibration() = default;

QString TCalibration::getFileDate() const
{
    const QFileInfo info(calibrationFile);
    if (calibrationFile.isEmpty() || !info.exists())
        return QString();
    // The same locale-free default date-time text the data files write.
    return defaultDateTimeText(toDateTimeNumber(info.lastModified()));
}

TCalibration* TCalibrations::at(int index) const
{
    return index >= 0 && index < count() ? items[size_t(index)].get() : nullptr;
}

TCalibration* TCalibrations::findLoaded(
    const QString& deviceType, const QString& serial, const QString& fileName) const
{
    for (const auto& calibration : items)
        if (calibration->getDeviceType().compare(deviceType, Qt::CaseInsensitive) == 0
            && calibration->getSerial().compare(serial, Qt::CaseInsensitive) == 0
            && calibration->getCalibrationFile() == fileName)
            return calibration.get();
    return nullptr;
}

TCalibration* TCalibrations::getCalibration(ICalibrationSource& device, const QString& serial)
{
    const QString type = device.getDeviceType();
    QString fileName = calibrationAssociations().getCalFile(type, serial);
    if (TCalibration* loaded = findLoaded(type, serial, fileName))
        return loaded;

    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        showMessage(
            QStringLiteral("Must select a calibration file for ") + type + QStringLiteral(" #") + serial);
        fileName = calibrationAssociations().selectCalFile(type, serial, fileName);
    }
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        showMessage(QStringLiteral("Calibration file: ") + fileName + QStringLiteral(" does not exist"));
        return nullptr;
    }
    // The boxes above ran a message loop: live data may have loaded the same
    // calibration meanwhile.
    if (TCalibration* loaded = findLoaded(type, serial, fileName))
        return loaded;
    std::unique_ptr<TCalibration> calibration = device.loadCalibration(fileName, serial);
    if (!calibration) {
        showMessage(QStringLiteral("Error loading calibration file: ") + fileName, QStringLiteral("Lumora"),
            MessageIcon::Error);
        return nullptr;
    }
    items.push_back(std::move(calibration));
    return items.back().get();
}

void TCalibrations::selectCalFile(ICalibrationSource& device, const QString& serial)
{
    const QString type = device.getDeviceType();
    calibrationAssociations().selectCalFile(type, serial, calibrationAssociations().getCalFile(type, serial));
}

bool TCalibrations::recalibrate(const QString& serial, const QString& fileName, const QString& deviceType)
{
    const auto notLoaded = [&fileName] {
        showMessage(QStringLiteral("Error loading calibration file: ") + fileName, QStringLiteral("Lumora"),
            MessageIcon::Error);
        return false;
    };
    // Indexes, not iterators: the message boxes below run a message loop.
    bool reloaded = false;
    bool reported = false; // the "not in memory" box shows once per call
    for (int i = 0; i < count(); ++i) {
        TCalibration* calibration = at(i);
        // Serials are the instruments' own: another family may use the same
        // one, and its file is no calibration this object can read.
        if (calibration->getDeviceType().compare(deviceType, Qt::CaseInsensitive) != 0
            || calibration->getSerial().compare(serial, Qt::CaseInsensitive) != 0)
            continue;
        // Every calibration of the serial reads the same file: the first
        // failure stands for all of them, and the user hears of it once.
        if (!calibration->loadFromFile(fileName))
            return notLoaded();
        reloaded = true;
        if (!dataCollection)
            continue;
        for (int k = 0; k < dataCollection->count(); ++k) {
            TDataSet* set = dataCollection->at(k);
            if (set->getSerial().compare(serial, Qt::CaseInsensitive) != 0)
                continue;
            if (set->hasUniformRecords()) {
                set->reprocess();
            } else if (!reported) {
                reported = true;
                showMessage(QStringLiteral(
                    "Could not recalibrate live data because \r\nnot all live data is in memory."));
            }
        }
    }
    if (reloaded)
        return true;
    // Nothing has read the file yet, so nothing says it loads: it is loaded
    // here, once. The Nereon is the only family with calibrations; a file
    // associated with any other type is stored as it was, unread. The
    // calibration is kept: the device finds it loaded instead of reading the
    // file (and showing its boxes) again.
    auto calibration = std::make_unique<TNereonCal>(serial);
    if (calibration->getDeviceType().compare(deviceType, Qt::CaseInsensitive) != 0)
        return true;
    if (!calibration->loadFromFile(fileName))
        return notLoaded();
    items.push_back(std::move(calibration));
    return true;
}

TCalibrations& calibrations()
{
    static TCalibrations list;
    return list;
}

namespace {
ICalibrationAssociations* installedAssociations = nullptr;
}

ICalibrationAssociations& calibrationAssociations()
{
    return installedAssociations ? *installedAssociations : defaultCalAssociations();
}

void setCalibrationAssociations(ICalibrationAssociations* associations)
{
    installedAssociations = associations;
}

} // namespace lumora
