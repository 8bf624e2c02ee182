// The calibration file reader and the Nereon calibration built on it: any
// file reads, lists and loads without faults.
#include "FuzzSupport.h"

#include "nereon/CalFileReader.h"
#include "nereon/NereonCal.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFolder folder;
    static const int installed = (fuzz::installSilentDialogs(), 0);
    (void)installed;
    const QString path = folder.filePath(QStringLiteral("fuzz.cal"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    const TCalFileReader reader(path);
    if (!reader.isOpen())
        std::abort();
    // Every header line names a section; read each one's lines and one past
    // either end. Lines end at CR, LF or both; names are looked up as text, so
    // only ASCII names are checked.
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bytes.replace('\r', '\n');
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.startsWith('[') || !line.contains(']'))
            continue;
        const QByteArray raw = line.mid(1, line.indexOf(']') - 1);
        if (std::any_of(raw.begin(), raw.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
            continue;
        const QString name = QString::fromLatin1(raw);
        if (!reader.sectionExists(name))
            std::abort();
        const int32_t count = reader.sectionLineCount(name);
        for (int32_t n = -1; n <= count + 1 && n < 4096; ++n)
            if (!reader.readLine(name, n))
                std::abort();
    }

    TNereonCal calibration(QStringLiteral("NX0001"));
    (void)calibration.loadFromFile(path);
    return 0;
}
