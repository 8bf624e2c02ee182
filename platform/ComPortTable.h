// The one place where the "Com<n>" names that desktop files store meet this
// machine's serial device nodes. Without any setting, Com1, Com2, ... are the
// USB adapters (/dev/ttyUSB*, then /dev/ttyACM*) followed by the built-in
// UARTs (/dev/ttyS* that have hardware behind them), in that order. The user
// file <data folder>/Config/ComPorts.ini ("Com3=/dev/ttyUSB1", one a line,
// ";" starts a comment) and tests (`setDevicePath`, a pseudo-terminal for
// example) can point any number at any path; such numbers are kept out of
// the automatic list.
#pragma once

#include <QMap>
#include <QString>

namespace lumora {

class ComPortTable {
public:
    // Device node for Com<number>; empty when the table has none.
    static QString devicePath(int number);
    // The whole table, built afresh from the settings and /dev.
    static QMap<int, QString> table();

    // Points Com<number> at path for this process; an empty path removes it.
    static void setDevicePath(int number, const QString& path);
    static void clearOverrides();

    static QString userFilePath();

    // What a user recognises the port by: "/dev/ttyUSB0, FTDI FT232R USB UART
    // A601XYZ" (the node, and the adapter's name where udev or the kernel know
    // it), just the path otherwise, empty when Com<number> has no node.
    static QString description(int number);
    // The adapter behind a device node: the name of its /dev/serial/by-id link
    // (which carries the serial number, telling two alike cables apart), else
    // the USB device's manufacturer, product and serial from sysfs; empty when
    // neither knows the node. The folders are parameters for tests.
    static QString adapterName(const QString& path,
        const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"),
        const QString& ttyClassFolder = QStringLiteral("/sys/class/tty"));
};

} // namespace lumora
