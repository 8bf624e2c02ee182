// A device as a data set sees it, with every answer a test can set, and a
// record of the raw-capture calls it received.
#pragma once

#include "data/DataClasses.h"

#include <QString>
#include <QStringList>

namespace lumora::test {

class FakeDataDevice : public IDataDevice {
public:
    int mode = acqStoreToFile;
    int limit = 0;
    bool fileReader = false;
    bool port = false;
    bool rawNeedsSaving = false;
    IDeviceProcessingFrame* frame = nullptr;
    QString serial = QStringLiteral("NX0123");
    QString captureName;
    QStringList savedRawAs;
    QStringList startedRaw;

    int getAcquisitionMode() const override { return mode; }
    int getAcquisitionLimit() override { return limit; }
    bool isDataFileReader() const override { return fileReader; }
    IDeviceProcessingFrame* getProcessingFrame() const override { return frame; }
    QString getSerial() const override { return serial; }
    QString getDeviceType() const override { return QStringLiteral("Nereon"); }
    bool hasPort() const override { return port; }
    bool rawCaptureNeedsSaving() const override { return rawNeedsSaving; }
    QString getRawCaptureFileName() const override { return captureName; }
    bool saveRawCaptureAs(const QString& fileName) override
    {
        savedRawAs << fileName;
        return true;
    }
    void startRawCapture(const QString& fileName) override { startedRaw << fileName; }
};

// A device that keeps its records in memory only, at most `limit` of them.
inline FakeDataDevice memoryOnlyDevice(int limit, IDeviceProcessingFrame* frame = nullptr)
{
    FakeDataDevice device;
    device.mode = acqMemoryOnly;
    device.limit = limit;
    device.frame = frame;
    device.serial = QStringLiteral("NX0042");
    return device;
}

} // namespace lumora::test
