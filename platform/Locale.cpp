/*
 * Makes the C library and Qt's default locale format numbers as the "C" locale does.
 */
#include "platform/Locale.h"

#include <QLocale>

#include <clocale>

namespace lumora {

void useLocaleFreeNumbers()
{
    // Only LC_NUMERIC changes, so other categories such as character classification keep the
    // environment's locale.
    std::setlocale(LC_NUMERIC, "C");
    // QLocale objects made after this call use C; ones that already exist keep their locale.
    QLocale::setDefault(QLocale::c());
}

} // namespace lumora
