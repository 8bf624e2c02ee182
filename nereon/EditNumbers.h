// Numbers as the Nereon dialogs' edits hold them: blanks around them are
// ignored, and a "," separates decimals as a "." does.
#pragma once

#include <QString>

#include <cstdint>

namespace lumora {

// An integer text's value, else `fallback`.
int32_t editInt(const QString& text, int32_t fallback);
// A decimal text as Qt reads it: trimmed, with "." for ",".
QString editDecimal(const QString& text);
// A finite decimal text's value, else `fallback`.
double editDouble(const QString& text, double fallback);
// The shortest decimal text of a value (up to 15 significant digits).
QString decimalText(double value);
// The shortest text that reads back as this single-precision value, with
// "." decimals whatever the locale.
QString floatText(float value);

} // namespace lumora
