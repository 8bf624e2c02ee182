// The connect dialog and terminal tests' fixture: simulators on several
// pseudo-terminals mapped to Com numbers, a desktop icon list in memory, a
// device factory that makes test devices under the type "Nereon", and the
// global connect dialog.
#pragma once

#include "DeviceFixture.h"

#include "devices/ui/ConnectForm.h"
#include "frame/MemoryIconView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <array>

namespace lumora::test {

// A test device whose wake-ups give up quickly, so a search over many ports
// and rates stays short.
class QuickTestDevice : public TestDevice {
public:
    QuickTestDevice()
    {
        TCommandCollection& wakeUps = *idInfo->wakeUpCommands;
        for (int i = 0; i < wakeUps.count(); ++i)
            wakeUps.getCommand(i)->setTimeout(60);
    }
};

class TestDeviceFactory : public IDeviceFactory {
public:
    TLumIcon* createDevice(const QString& type, TIconCollection& collection) override
    {
        if (type != QLatin1String("Nereon"))
            return nullptr;
        auto* device = new QuickTestDevice;
        collection.addIcon(device);
        device->setName(QStringLiteral("Nereon") + QString::number(++made));
        device->initialize(false, false);
        return device;
    }
    int made = 0;
};

class ConnectFixture : public ::testing::Test {
protected:
    static constexpr int firstCom = 11; // Com11, Com12, Com13

    void SetUp() override
    {
        for (size_t i = 0; i < sims.size(); ++i) {
            ASSERT_TRUE(sims[i].isOpen());
            ComPortTable::setDevicePath(firstCom + static_cast<int>(i), sims[i].portPath());
        }
        ports = std::make_unique<TPortArray>(16);
        portArray = ports.get();
        collection = std::make_unique<TIconCollection>(&visible, &hidden);
        iconCollection = collection.get();
        TIconCollection::setDeviceFactory(&factory);
        previousDialogs = setDialogs(&scripted);
        form = std::make_unique<TForm_Connect>();
        Form_Connect = form.get();
    }

    void TearDown() override
    {
        form.reset();
        Form_Connect = nullptr;
        collection.reset();
        iconCollection = nullptr;
        TIconCollection::setDeviceFactory(nullptr);
        setDialogs(previousDialogs);
        portArray = nullptr;
        ports.reset();
        for (size_t i = 0; i < sims.size(); ++i)
            ComPortTable::setDevicePath(firstCom + static_cast<int>(i), QString());
        applicationClosing = false;
    }

    static QString com(int index) { return QStringLiteral("Com") + QString::number(firstCom + index); }

    // Lists the ports and selects the simulator `index`'s port at `baud`.
    void prepare(TDevice* device, int index, const QString& baud = QStringLiteral("9600"))
    {
        ASSERT_TRUE(form->setDevice(device, nullptr));
        const int item = form->portList()->findData(com(index));
        ASSERT_GE(item, 0);
        form->portList()->setCurrentIndex(item);
        form->baudList()->setCurrentText(baud);
    }

    // Only the simulators' ports stay listed (the machine may have its own).
    void keepOnlySimulatorPorts(int count)
    {
        for (int i = form->portList()->count() - 1; i >= 0; --i) {
            const QString name = form->portName(i);
            bool keep = false;
            for (int s = 0; s < count; ++s)
                keep = keep || name == com(s);
            if (!keep)
                form->portList()->removeItem(i);
        }
    }

    TDevice* onlyDevice() const
    {
        return collection->count() == 1 ? dynamic_cast<TDevice*>(collection->at(0)) : nullptr;
    }

    // The terminal speed of every wake-up byte the simulator received,
    // understood or not.
    static std::vector<int> wakeUpRates(const InstrumentSimulator& sim)
    {
        std::vector<int> rates;
        for (const InstrumentSimulator::Segment& segment : sim.segments())
            for (char byte : segment.bytes)
                if (byte == 0x03)
                    rates.push_back(segment.baud);
        return rates;
    }

    bool saw(const QString& text) const
    {
        for (const ShownMessage& m : scripted.messages())
            if (m.text == text)
                return true;
        return false;
    }

    std::array<InstrumentSimulator, 3> sims;
    std::unique_ptr<TPortArray> ports;
    TMemoryIconView visible;
    TMemoryIconView hidden;
    std::unique_ptr<TIconCollection> collection;
    TestDeviceFactory factory;
    ScriptedDialogs scripted;
    IDialogs* previousDialogs = nullptr;
    std::unique_ptr<TForm_Connect> form;
};

} // namespace lumora::test
