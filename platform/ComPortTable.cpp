#include "platform/ComPortTable.h"

#include "base/Global.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace lumora {

namespace {

std::mutex overridesMutex;
QMap<int, QString>& overrides()
{
    static QMap<int, QString> map;
    return map;
}

// "ttyUSB10" after "ttyUSB9".
QStringList sortedNodes(const QString& pattern)
{
    QStringList names = QDir(QStringLiteral("/dev")).entryList({pattern}, QDir::System | QDir::Files);
    const auto number = [](const QString& name) {
        qsizetype digits = name.size();
        while (digits > 0 && name[digits - 1].isDigit())
            --digits;
        return name.mid(digits).toLongLong();
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        return number(a) != number(b) ? number(a) < number(b) : a < b;
    });
    return names;
}

// A /dev/ttyS<n> node exists whether or not a UART is behind it; the kernel
// reports type 0 for an empty slot.
bool hasUart(const QString& name)
{
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(name));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    return type.readAll().trimmed() != "0";
}

QStringList automaticNodes()
{
    QStringList paths;
    for (const QString& pattern : {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")})
        for (const QString& name : sortedNodes(pattern))
            paths << QStringLiteral("/dev/") + name;
    for (const QString& name : sortedNodes(QStringLiteral("ttyS*")))
        if (hasUart(name))
            paths << QStringLiteral("/dev/") + name;
    return paths;
}

QMap<int, QString> userFileEntries()
{
    QMap<int, QString> entries;
    QFile file(ComPortTable::userFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    static const QRegularExpression line(
        QStringLiteral("^\\s*com(\\d+)\\s*=\\s*(.*?)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine());
        if (text.trimmed().startsWith(u';'))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && !match.captured(2).isEmpty())
            entries.insert(match.captured(1).toInt(), match.captured(2));
    }
    return entries;
}

// "usb-FTDI_FT232R_USB_UART_A601XYZ-if00-port0" -> "FTDI FT232R USB UART A601XYZ".
QString readableLinkName(QString name)
{
    static const QRegularExpression bus(QStringLiteral("^(usb|pci|platform)-"));
    static const QRegularExpression interfaceSuffix(QStringLiteral("-if[0-9a-fA-F]+(-port\\d+)?$"));
    name.remove(bus);
    name.remove(interfaceSuffix);
    return name.replace(u'_', u' ').simplified();
}

QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine()).trimmed();
}

QString byIdName(const QString& node, const QString& byIdFolder)
{
    const QDir folder(byIdFolder);
    for (const QString& link :
        folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo(folder.filePath(link)).canonicalFilePath() == node)
            return readableLinkName(link);
    return {};
}

// The USB device above the tty's interface holds "manufacturer", "product"
// and "serial"; a UART on the main board has none of them.
QString sysfsName(const QString& node, const QString& ttyClassFolder)
{
    QString dir = QFileInfo(ttyClassFolder + u'/' + QFileInfo(node).fileName() + QStringLiteral("/device"))
                      .canonicalFilePath();
    for (int up = 0; up < 4 && !dir.isEmpty() && dir != QStringLiteral("/"); ++up) {
        const QString product = firstLine(dir + QStringLiteral("/product"));
        if (!product.isEmpty()) {
            const QString maker = firstLine(dir + QStringLiteral("/manufacturer"));
            QStringList parts;
            if (!maker.isEmpty() && !product.startsWith(maker))
                parts << maker;
            parts << product;
            const QString serial = firstLine(dir + QStringLiteral("/serial"));
            if (!serial.isEmpty())
                parts << serial;
            return parts.join(u' ');
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}

} // namespace

QString ComPortTable::adapterName(
    const QString& path, const QString& byIdFolder, const QString& ttyClassFolder)
{
    // The user may name the port by one of its links: compare the nodes.
    const QString node = QFileInfo(path).canonicalFilePath();
    if (node.isEmpty())
        return {};
    const QString named = byIdName(node, byIdFolder);
    return named.isEmpty() ? sysfsName(node, ttyClassFolder) : named;
}

QString ComPortTable::description(int number)
{
    const QString path = devicePath(number);
    if (path.isEmpty())
        return {};
    const QString adapter = adapterName(path);
    return adapter.isEmpty() ? path : path + QStringLiteral(", ") + adapter;
}

QString ComPortTable::userFilePath()
{
    return getDataDir() + QStringLiteral("Config/ComPorts.ini");
}

QMap<int, QString> ComPortTable::table()
{
    QMap<int, QString> result = userFileEntries();
    {
        std::lock_guard lock(overridesMutex);
        for (auto it = overrides().cbegin(); it != overrides().cend(); ++it)
            result.insert(it.key(), it.value());
    }
    const QStringList taken = result.values();
    int number = 1;
    for (const QString& path : automaticNodes()) {
        if (taken.contains(path))
            continue;
        while (result.contains(number))
            ++number;
        result.insert(number++, path);
    }
    return result;
}

QString ComPortTable::devicePath(int number)
{
    return table().value(number);
}

void ComPortTable::setDevicePath(int number, const QString& path)
{
    std::lock_guard lock(overridesMutex);
    if (path.isEmpty())
        overrides().remove(number);
    else
        overrides().insert(number, path);
}

void ComPortTable::clearOverrides()
{
    std::lock_guard lock(overridesMutex);
    overrides().clear();
}

} // namespace lumora
