// The INI reader: any bytes load, list, read and write back without faults,
// and a document written out reads back as the same text.
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdlib>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.setText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QStringList sections = ini.sections();
    for (const QString& section : sections) {
        if (!ini.sectionExists(section))
            std::abort(); // a listed section must be found
        for (const QString& key : ini.keys(section)) {
            if (!ini.valueExists(section, key))
                std::abort();
            (void)ini.readString(section, key);
            (void)ini.readInteger(section, key, 0);
            (void)ini.readFloat(section, key, 0.0);
            (void)ini.readBool(section, key, false);
        }
    }

    // The text we write is a fixed point: loading it again gives it back.
    const QByteArray once = ini.text();
    IniFile again;
    again.setText(once);
    if (again.text() != once)
        std::abort();

    // A value written reads back unchanged.
    const QString section = sections.isEmpty() ? QStringLiteral("Fuzz") : sections.front();
    ini.writeString(section, QStringLiteral("Written"), QStringLiteral("v\u00e9rit\u00e9 = 1"));
    if (ini.readString(section, QStringLiteral("Written")) != QStringLiteral("v\u00e9rit\u00e9 = 1"))
        std::abort();
    ini.deleteKey(section, QStringLiteral("Written"));
    ini.eraseSection(section);
    (void)ini.text();
    return 0;
}
