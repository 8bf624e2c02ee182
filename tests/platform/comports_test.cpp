// What the Com<n> table tells a user about a port: the device node and the
// adapter behind it, from /dev/serial/by-id links or the USB device in sysfs.
#include "platform/ComPortTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// A small copy of /dev and /sys: one node, its by-id link and its USB device.
class FakeSystem {
public:
    FakeSystem()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("dev/serial/by-id"));
        root.mkpath(QStringLiteral("sys/devices/usb1/1-1/1-1:1.0/ttyFAKE7"));
        root.mkpath(QStringLiteral("sys/class/tty/ttyFAKE7"));
        QFile node(path(QStringLiteral("dev/ttyFAKE7")));
        node.open(QIODevice::WriteOnly);
        QFile::link(QStringLiteral("../../../devices/usb1/1-1/1-1:1.0/ttyFAKE7"),
            path(QStringLiteral("sys/class/tty/ttyFAKE7/device")));
        write(QStringLiteral("sys/devices/usb1/1-1/manufacturer"), "FTDI\n");
        write(QStringLiteral("sys/devices/usb1/1-1/product"), "FT232R USB UART\n");
        write(QStringLiteral("sys/devices/usb1/1-1/serial"), "A601XYZ\n");
    }

    QString path(const QString& relative) const { return QDir(dir.path()).filePath(relative); }
    void linkById(const QString& name) const
    {
        QFile::link(QStringLiteral("../../ttyFAKE7"), path(QStringLiteral("dev/serial/by-id/") + name));
    }
    void write(const QString& relative, const QByteArray& text) const
    {
        QFile file(path(relative));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
    QString adapter(const QString& node) const
    {
        return ComPortTable::adapterName(
            node, path(QStringLiteral("dev/serial/by-id")), path(QStringLiteral("sys/class/tty")));
    }

    QTemporaryDir dir;
};

TEST(ComPortAdapter, NamedByItsByIdLinkElseByTheUsbDevice)
{
    struct Case {
        const char* what;
        const char* byIdLink; // none when empty
        bool usbDevice;
        const char* expected;
    };
    const Case cases[] = {
        {"by-id link", "usb-FTDI_FT232R_USB_UART_A601XYZ-if00-port0", true, "FTDI FT232R USB UART A601XYZ"},
        {"by-id link without interface", "usb-Prolific_Technology_Inc._USB-Serial_Controller", true,
            "Prolific Technology Inc. USB-Serial Controller"},
        {"sysfs only", "", true, "FTDI FT232R USB UART A601XYZ"},
        {"neither", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem system;
        if (*c.byIdLink)
            system.linkById(QString::fromLatin1(c.byIdLink));
        if (!c.usbDevice)
            QDir(system.path(QStringLiteral("sys/devices/usb1"))).removeRecursively();
        EXPECT_EQ(system.adapter(system.path(QStringLiteral("dev/ttyFAKE7"))).toStdString(), c.expected);
    }
}

TEST(ComPortAdapter, APortNamedByItsLinkIsTheSameAdapter)
{
    FakeSystem system;
    system.linkById(QStringLiteral("usb-FTDI_FT232R_USB_UART_A601XYZ-if00-port0"));
    const QString link
        = system.path(QStringLiteral("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A601XYZ-if00-port0"));
    EXPECT_EQ(system.adapter(link), "FTDI FT232R USB UART A601XYZ");
    EXPECT_EQ(system.adapter(system.path(QStringLiteral("dev/ttyFAKE99"))), ""); // no such node
}

TEST(ComPortAdapter, DescriptionNamesThePathAndTheAdapter)
{
    FakeSystem system;
    const QString node = system.path(QStringLiteral("dev/ttyFAKE7"));
    ComPortTable::setDevicePath(97, node);
    // The machine's own /dev/serial/by-id does not know the fake node.
    EXPECT_EQ(ComPortTable::description(97), node);
    ComPortTable::setDevicePath(97, QString());
    EXPECT_EQ(ComPortTable::description(97), "");
}

} // namespace
