#include "devices/ui/ConnectForm.h"

namespace lumora {

TForm_Connect* Form_Connect = nullptr;

TForm_Connect::TForm_Connect(QWidget* parent)
    : QDialog(parent)
{
}

TForm_Connect::~TForm_Connect() = default;

bool TForm_Connect::setDevice(TDevice*, IItemForm*) { return false; }
TDevice* TForm_Connect::getDevice() { return nullptr; }
TDevice* TForm_Connect::newDevice(const QString&) { return nullptr; }
TDevice* TForm_Connect::createDevice(const QString&) { return nullptr; }
TPort* TForm_Connect::selectedPort() const { return nullptr; }
int TForm_Connect::selectedBaud() const { return 9600; }

} // namespace lumora
