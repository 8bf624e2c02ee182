#include "devices/ui/ConnectForm.h"

#include "base/Global.h"
#include "devices/ConnectSequence.h"
#include "devices/DeviceProcessing.h"
#include "devices/DeviceWindows.h"
#include "link/PortClasses.h"
#include "platform/ComPortTable.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QVBoxLayout>

namespace lumora {

TForm_Connect* Form_Connect = nullptr;

namespace {

const char* const baudRates[]
    = {"300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200", "230400"};

} // namespace

TForm_Connect::TForm_Connect(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form_Connect"));
    setWindowTitle(QStringLiteral("Connect to Instrument"));

    Label_Status = new QLabel(QStringLiteral("Status:"), this);
    Edit_Status = new QLineEdit(QStringLiteral("No Connection"), this);
    Edit_Status->setReadOnly(true);
    Edit_Status->setFocusPolicy(Qt::NoFocus);
    QFont bold = Edit_Status->font();
    bold.setBold(true);
    Edit_Status->setFont(bold);
    Edit_Status->setMinimumWidth(
        Edit_Status->fontMetrics().horizontalAdvance(QStringLiteral("Opening: Com15 at 230400 baud.")) + 16);

    Label_ComPort = new QLabel(QStringLiteral("Com Port"), this);
    ComboBox_ComPort = new QComboBox(this);
    ComboBox_ComPort->setSizeAdjustPolicy(QComboBox::AdjustToContents); // the nodes differ from use to use
    Label_BaudRate = new QLabel(QStringLiteral("Baud Rate"), this);
    ComboBox_BaudRate = new QComboBox(this);
    for (const char* rate : baudRates)
        ComboBox_BaudRate->addItem(QString::fromLatin1(rate));
    ComboBox_BaudRate->setCurrentText(QStringLiteral("9600"));
    Label_InstrumentType = new QLabel(QStringLiteral("Instrument Type"), this);
    ComboBox_InstrumentType = new QComboBox(this);
    ComboBox_InstrumentType->addItem(QStringLiteral("Nereon"));
    ComboBox_InstrumentType->setCurrentIndex(0);
    Label_ComPort->setBuddy(ComboBox_ComPort);
    Label_BaudRate->setBuddy(ComboBox_BaudRate);
    Label_InstrumentType->setBuddy(ComboBox_InstrumentType);

    CB_LoadCal = new QCheckBox(QStringLiteral("Load Calibration From Instrument"), this);
    CB_OpenLater
        = new QCheckBox(QStringLiteral("Save port && baud settings and connect later via Reconnect"), this);
    Button_Connect = new QPushButton(QStringLiteral("Connect"), this);
    Button_Connect->setDefault(true);
    Button_Search = new QPushButton(QStringLiteral("Find port && baud rate"), this);
    Button_Close = new QPushButton(QStringLiteral("Close"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(Label_Status, 0, 0);
    grid->addWidget(Edit_Status, 0, 1);
    grid->addWidget(Label_ComPort, 1, 0);
    grid->addWidget(ComboBox_ComPort, 1, 1);
    grid->addWidget(Label_BaudRate, 2, 0);
    grid->addWidget(ComboBox_BaudRate, 2, 1);
    grid->addWidget(Label_InstrumentType, 3, 0);
    grid->addWidget(ComboBox_InstrumentType, 3, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button_Connect);
    buttons->addWidget(Button_Search);
    buttons->addStretch();
    buttons->addWidget(Button_Close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(CB_LoadCal);
    layout->addWidget(CB_OpenLater);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_Connect, &QPushButton::clicked, this, [this] { Button_ConnectClick(); });
    connect(Button_Search, &QPushButton::clicked, this, [this] { Button_SearchClick(); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Button_CloseClick(); });
    connect(CB_OpenLater, &QCheckBox::clicked, this, [this] { CB_OpenLaterClick(); });

    scratch_ = std::make_unique<TIconCollection>(&scratchVisible_, &scratchHidden_);
}

TForm_Connect::~TForm_Connect()
{
    searching_ = false;
}

QString TForm_Connect::statusText() const
{
    return Edit_Status->text();
}

void TForm_Connect::setStatus(const QString& text)
{
    Edit_Status->setText(text);
    Edit_Status->repaint();
}

IItemForm* TForm_Connect::owner() const
{
    return ownerWindow_ ? owner_ : nullptr;
}

bool TForm_Connect::setDevice(TDevice* device, IItemForm* owner)
{
    result_ = 0;
    ComboBox_ComPort->clear();
    if (portArray)
        portArray->scanComPorts();
    device_ = device;
    TPort* own = device ? device->getPort() : nullptr;
    if (device) {
        CB_OpenLater->setChecked(false);
        CB_LoadCal->setChecked(false);
        CB_OpenLaterClick();
        // A port being shut down (the dialog opened from an event served
        // while a Disconnect waits for its reader) closes once that wait is over.
        const bool open = own && own->isComPort() && own->isComOpen() && !own->isShuttingDown();
        setStatus(open ? QStringLiteral("Port Open") : QStringLiteral("No Connection"));
    } else {
        setStatus(QStringLiteral("No Connection"));
    }
    owner_ = owner;
    ownerWindow_ = owner ? owner->getForm() : nullptr;

    if (portArray)
        for (TPort* p = portArray->getFirstFreePort(own); p; p = portArray->getNextFreePort(own))
            if (p->isComPort() || p == own)
                ComboBox_ComPort->addItem(portCaption(p), p->name());

    if (own) {
        ComboBox_ComPort->setCurrentIndex(ComboBox_ComPort->findData(own->name()));
        const int baud = ComboBox_BaudRate->findText(QString::number(own->baud()));
        if (baud >= 0)
            ComboBox_BaudRate->setCurrentIndex(baud);
        if (auto* portDevice = dynamic_cast<TDevice*>(own->device()))
            selectType(portDevice->getDeviceType());
    } else if (ComboBox_ComPort->count() > 0) {
        ComboBox_ComPort->setCurrentIndex(0);
    }
    return ComboBox_ComPort->count() > 0;
}

void TForm_Connect::selectType(const QString& typeName)
{
    ComboBox_InstrumentType->setCurrentIndex(ComboBox_InstrumentType->findText(typeName));
}

TDevice* TForm_Connect::getDevice()
{
    if (TDevice* device = device_.get())
        return device;
    IDeviceFactory* factory = TIconCollection::installedDeviceFactory();
    if (ComboBox_InstrumentType->currentIndex() < 0 || !factory || !iconCollection)
        return nullptr;
    TLumIcon* icon = factory->createDevice(ComboBox_InstrumentType->currentText(), *iconCollection);
    auto* device = dynamic_cast<TDevice*>(icon);
    if (!device) {
        if (icon)
            iconCollection->deleteIcon(icon);
        return nullptr;
    }
    if (IItemForm* window = owner())
        device->setItemForm(window);
    if (!iconCollection->contains(device))
        iconCollection->addIcon(device);
    return device;
}

TDevice* TForm_Connect::newDevice(const QString& typeName)
{
    device_ = nullptr;
    owner_ = nullptr;
    ownerWindow_ = nullptr;
    selectType(typeName);
    return getDevice();
}

TDevice* TForm_Connect::createDevice(const QString& typeName)
{
    setDevice(nullptr, nullptr);
    selectType(typeName);
    IDeviceFactory* factory = TIconCollection::installedDeviceFactory();
    if (ComboBox_InstrumentType->currentIndex() < 0 || !factory)
        return nullptr;
    TLumIcon* icon = factory->createDevice(ComboBox_InstrumentType->currentText(), *scratch_);
    if (!icon)
        return nullptr;
    scratch_->takeIcon(icon);
    auto* device = dynamic_cast<TDevice*>(icon);
    if (!device) {
        delete icon;
        return nullptr;
    }
    device_ = device;
    return device;
}

// "Com3    /dev/ttyUSB0, FTDI FT232R USB UART A601XYZ": which cable is the instrument's.
QString TForm_Connect::portCaption(const TPort* port)
{
    const QString where = port->isComPort() ? ComPortTable::description(port->number()) : QString();
    return where.isEmpty() ? port->name() : port->name() + QStringLiteral("    ") + where;
}

QString TForm_Connect::portName(int index) const
{
    const QString name = ComboBox_ComPort->itemData(index).toString();
    return name.isEmpty() ? ComboBox_ComPort->itemText(index) : name;
}

TPort* TForm_Connect::selectedPort() const
{
    if (!portArray || ComboBox_ComPort->count() == 0)
        return nullptr;
    const int index = std::max(ComboBox_ComPort->currentIndex(), 0);
    return portArray->findPort(portName(index));
}

int TForm_Connect::selectedBaud() const
{
    if (ComboBox_BaudRate->count() == 0)
        return 9600;
    const int index = std::max(ComboBox_BaudRate->currentIndex(), 0);
    bool ok = false;
    const int baud = ComboBox_BaudRate->itemText(index).toInt(&ok);
    return ok && baud > 0 ? baud : 9600;
}

void TForm_Connect::finish(int result)
{
    result_ = result;
    setResult(result);
    if (result != 0 && isVisible())
        done(result);
}

void TForm_Connect::removeMadeDevice(TDevice* device)
{
    // The window the device was given belongs to whoever opened the dialog:
    // it is taken back, not deleted with the device.
    if (IItemForm* window = device->releaseItemForm()) {
        device->terminalForm = nullptr;
        window->setIcon(nullptr);
    }
    if (iconCollection && iconCollection->contains(device))
        iconCollection->deleteIcon(device);
    else
        delete device;
}

// Asked before a device is made or given the chosen port: work that must run
// to its end runs on, and a Disconnect under way goes on closing its own
// port, the device staying on it, not connected. Only a device of the
// dialog's own can be disconnecting; a new one cannot.
bool TForm_Connect::refuseConnectNow()
{
    if (!lumora::refuseConnectNow(device_.get(), [this](const QString& text) { setStatus(text); }))
        return false;
    finish(resultCancel);
    return true;
}

void TForm_Connect::Button_ConnectClick()
{
    if (connecting_ || searching_)
        return;
    runConnect(false);
}

void TForm_Connect::runConnect(bool madeHere)
{
    TPort* port = selectedPort();
    if (!port) {
        plainMessage(QStringLiteral("No Port Selected."));
        return;
    }
    if (refuseConnectNow())
        return;
    const bool made = madeHere || !device_;
    TIconGuard<TDevice> device = getDevice();
    if (!device) {
        plainMessage(QStringLiteral("No Instrument Selected."));
        return;
    }
    const QScopedValueRollback busy(connecting_, true);
    device->setPort(port);
    port->setBaud(selectedBaud());

    if (CB_OpenLater->isChecked()) {
        setStatus(QStringLiteral("No Connection"));
        device->initialize(false, false);
        device_ = device.get();
        finish(resultOk);
        return;
    }

    const ConnectOutcome outcome = connectAndIdentify(
        device.get(), CB_LoadCal->isChecked(), [this](const QString& text) { setStatus(text); });
    if (outcome == ConnectOutcome::Identified) {
        device_ = device.get();
        finish(resultOk);
        return;
    }
    if (!device) {
        setStatus(QStringLiteral("No Connection"));
        return;
    }
    if (outcome == ConnectOutcome::Disconnecting) {
        finish(resultCancel); // told, or disconnected by the user; the device stays on its port
        return;
    }
    if (outcome == ConnectOutcome::LineLost) {
        // The device has told the user, who reconnects once the instrument
        // is back: it keeps the port and rate for that, and nothing is asked.
        device_ = device.get();
        finish(resultOk);
        return;
    }

    const int answer = askQuestion(QStringLiteral("Failure to Connect to ")
            + ComboBox_InstrumentType->currentText() + QStringLiteral(".  Connect Anyway?"),
        QStringLiteral("Confirm"), ButtonYes | ButtonCancel | ButtonRetry);
    if (!device) {
        setStatus(QStringLiteral("No Connection"));
        return;
    }
    if (answer == ButtonYes) {
        const bool open = connectAnyway(device.get());
        setStatus(open ? QStringLiteral("Port Open") : QStringLiteral("No Connection"));
        if (device)
            device_ = device.get();
        finish(resultOk);
        return;
    }
    device->disconnect();
    setStatus(QStringLiteral("No Connection"));
    if (made) {
        removeMadeDevice(device.get());
        device_ = nullptr;
    }
    if (answer != ButtonRetry) {
        finish(resultCancel);
        return;
    }
    // Retry: the dialog stays (or comes) up for another go.
    result_ = 0;
    if (!isVisible()) {
        connecting_ = false;
        result_ = exec();
    }
}

void TForm_Connect::selectNext(QComboBox* list)
{
    if (list->count() > 0)
        list->setCurrentIndex((std::max(list->currentIndex(), 0) + 1) % list->count());
}

void TForm_Connect::Button_SearchClick()
{
    if (searching_ || connecting_)
        return;
    if (!selectedPort()) {
        plainMessage(QStringLiteral("No Port Selected."));
        return;
    }
    if (refuseConnectNow())
        return;
    const bool made = !device_;
    TIconGuard<TDevice> device = getDevice();
    if (!device) {
        plainMessage(QStringLiteral("No Instrument Selected."));
        return;
    }
    searching_ = true;
    searchCancelled_ = false;
    // A line lost on the way ends the search there: the device has told the
    // user to reconnect once the instrument is back, which a search going on
    // (and removing the device when it finds nothing) would contradict.
    const int linesLostBefore = device->linesLost();
    const auto lineLost = [&] { return device && device->linesLost() != linesLostBefore; };
    const auto running = [&] { return searching_ && !applicationClosing && device && !lineLost(); };
    const int ports = ComboBox_ComPort->count();
    const int bauds = ComboBox_BaudRate->count();
    for (int p = 0; p < ports && running(); ++p, selectNext(ComboBox_ComPort)) {
        TPort* port = selectedPort();
        if (!port)
            continue; // gone since the list was made
        device->setPort(port);
        for (int b = 0; b < bauds && running(); ++b, selectNext(ComboBox_BaudRate)) {
            port->setBaud(selectedBaud());
            delay(10);
            const QString where = port->name() + QStringLiteral(" at ") + ComboBox_BaudRate->currentText()
                + QStringLiteral(" baud.");
            setStatus(QStringLiteral("Opening: ") + where);
            if (!running())
                break;
            if (device->connect(false) && running()) {
                setStatus(QStringLiteral("Identify: ") + where);
                delay(500);
                if (running() && device->identify() && device) {
                    device->disconnect();
                    device_ = device.get();
                    searching_ = false;
                    runConnect(made);
                    return;
                }
            }
            // Closed again, so the next rate opens the port afresh at that rate.
            if (device)
                device->disconnect();
        }
    }
    const bool cancelled = !searching_ || searchCancelled_;
    if (device)
        device->disconnect();
    setStatus(QStringLiteral("No Connection"));
    if (lineLost()) {
        searching_ = false;
        device_ = device.get(); // kept on the port it was lost on, for Reconnect
        finish(resultOk);
        return;
    }
    if (!applicationClosing)
        plainMessage(cancelled ? QStringLiteral("Search cancelled.") : QStringLiteral("Unable to connect."));
    if (made && device) {
        removeMadeDevice(device.get());
        device_ = nullptr;
    }
    searching_ = false;
}

void TForm_Connect::Button_CloseClick()
{
    if (searching_) {
        searching_ = false;
        searchCancelled_ = true;
        return;
    }
    if (connecting_)
        return; // the attempt ends by itself within its time-outs
    finish(resultCancel);
}

void TForm_Connect::reject()
{
    Button_CloseClick();
}

void TForm_Connect::CB_OpenLaterClick()
{
    const bool later = CB_OpenLater->isChecked();
    Button_Connect->setText(later ? QStringLiteral("Connect Later") : QStringLiteral("Connect"));
    Button_Search->setEnabled(!later);
    CB_LoadCal->setEnabled(!later);
}

void TForm_Connect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.width() / 2 - width() / 2, area.height() / 2 - height() / 2);
    }
}

} // namespace lumora
