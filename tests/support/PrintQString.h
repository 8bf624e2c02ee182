// Readable texts in GoogleTest's failure messages (found by argument lookup,
// so it lives in Qt's namespace).
#pragma once

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
