#include "data/DataFormatClasses.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace lumora {

namespace {

// Matches "%[.N][l]c" with c one of fFeEgG at `format[i]` (the '%'); returns
// the index past the conversion, or 0 when the conversion is not that simple.
size_t parseSimpleConversion(const std::string& format, size_t i, int& precision, char& conversion)
{
    size_t j = i + 1;
    precision = 6;
    if (j < format.size() && format[j] == '.') {
        ++j;
        int value = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
            value = value * 10 + (format[j] - '0');
            if (value > 300)
                return 0;
            ++j;
        }
        precision = value;
    }
    if (j < format.size() && format[j] == 'l')
        ++j;
    if (j >= format.size())
        return 0;
    const char c = format[j];
    if (c != 'f' && c != 'F' && c != 'e' && c != 'E' && c != 'g' && c != 'G')
        return 0;
    conversion = c;
    return j + 1;
}

std::string unescapePercent(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
    }
    return out;
}

} // namespace

TPrintFormat::TPrintFormat(const char* format) : text_(format ? format : "")
{
    size_t conversionAt = std::string::npos;
    size_t conversionEnd = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] != '%')
            continue;
        if (i + 1 < text_.size() && text_[i + 1] == '%') {
            ++i;
            continue;
        }
        if (conversionAt != std::string::npos)
            return; // more than one conversion: not ours to speed up
        conversionAt = i;
        conversionEnd = parseSimpleConversion(text_, i, precision_, conversion_);
        if (conversionEnd == 0)
            return;
        i = conversionEnd - 1;
    }
    if (conversionAt == std::string::npos)
        return;
    if (precision_ > 40)
        return;
    prefix_ = unescapePercent(text_.substr(0, conversionAt));
    suffix_ = unescapePercent(text_.substr(conversionEnd));
    lower_ = static_cast<char>(std::tolower(static_cast<unsigned char>(conversion_)));
    upper_ = lower_ != conversion_;
    fast_ = true;
}

namespace {

// Exact powers of ten as doubles (10^22 is the last one a double holds exactly).
constexpr double exactPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
    1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// |value| × 10^shift rounded to an integer the way printf rounds the exact
// value, when that can be decided from one correctly rounded multiplication
// or division: false near a tie, or when the scaled value is too large for
// the rounding error bound (the callers then ask the library).
bool roundScaled(double magnitude, int shift, uint64_t& rounded)
{
    if (shift > 22 || shift < -22)
        return false;
    const double scaled
        = shift >= 0 ? magnitude * exactPowersOfTen[shift] : magnitude / exactPowersOfTen[-shift];
    if (!(scaled < 1e15))
        return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The scaled value is within 2^-53 relative of the exact product: below
    // 1e15 that is under 0.125 absolute, far below this margin only for the
    // small values we accept here; stay away from ties by a wide margin.
    const double margin = scaled * 4.0e-16 + 1e-9;
    if (std::fabs(fraction - 0.5) <= margin)
        return false;
    rounded = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    return true;
}

// Writes the decimal digits of n, at least `width` of them (zero padded);
// returns the end.
char* writeDigits(char* p, uint64_t n, int width)
{
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (length < width)
        digits[length++] = '0';
    while (length > 0)
        *p++ = digits[--length];
    return p;
}

// "%.Nf" of a finite value into p (room for 40 characters); null when it
// cannot be decided here.
char* writeFixed(char* p, double value, int precision)
{
    uint64_t scaled = 0;
    if (precision > 15 || !roundScaled(std::fabs(value), precision, scaled))
        return nullptr;
    if (std::signbit(value))
        *p++ = '-';
    const uint64_t unit = static_cast<uint64_t>(exactPowersOfTen[precision]);
    p = writeDigits(p, scaled / unit, 1);
    if (precision > 0) {
        *p++ = '.';
        p = writeDigits(p, scaled % unit, precision);
    }
    return p;
}

// "%.Pg" of a finite, non-zero value into p (room for 40 characters); null
// when it cannot be decided here.
char* writeGeneral(char* p, double value, int precision, bool upper)
{
    const int digitCount = precision == 0 ? 1 : precision;
    if (digitCount > 9)
        return nullptr;
    const double magnitude = std::fabs(value);
    // floor(log10) from the binary exponent: right or one too small.
    int exponent = static_cast<int>(std::floor(std::ilogb(magnitude) * 0.30102999566398120));
    if (exponent >= -22 && exponent < 22
        && magnitude
            >= (exponent >= -1 ? exactPowersOfTen[exponent + 1] : 1.0 / exactPowersOfTen[-exponent - 1]))
        ++exponent;
    const uint64_t low = static_cast<uint64_t>(exactPowersOfTen[digitCount - 1]);
    const uint64_t high = low * 10;
    uint64_t digits = 0;
    // log10 may miss by one next to a power of ten: correct the exponent.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!roundScaled(magnitude, digitCount - 1 - exponent, digits))
            return nullptr;
        if (digits >= high && !(digits == high && attempt > 0))
            ++exponent;
        else if (digits < low)
            --exponent;
        else
            break;
    }
    if (digits == high) { // 9.9999 rounding up to 10.000
        digits = low;
        ++exponent;
    }
    if (digits < low || digits >= high)
        return nullptr;

    char text[12];
    for (int i = digitCount - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int used = digitCount; // trailing zeros go from the fraction
    if (std::signbit(value))
        *p++ = '-';
    if (exponent < -4 || exponent >= digitCount) {
        while (used > 1 && text[used - 1] == '0')
            --used;
        *p++ = text[0];
        if (used > 1) {
            *p++ = '.';
            p = std::copy(text + 1, text + used, p);
        }
        *p++ = upper ? 'E' : 'e';
        *p++ = exponent < 0 ? '-' : '+';
        return writeDigits(p, static_cast<uint64_t>(exponent < 0 ? -exponent : exponent), 2);
    }
    const int integerDigits = exponent + 1; // 0 or less below 1
    while (used > std::max(integerDigits, 1) && text[used - 1] == '0')
        --used;
    if (integerDigits <= 0) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -integerDigits, '0');
        return std::copy(text, text + used, p);
    }
    p = std::copy(text, text + integerDigits, p);
    if (used > integerDigits) {
        *p++ = '.';
        p = std::copy(text + integerDigits, text + used, p);
    }
    return p;
}

} // namespace

char* TPrintFormat::write(char* p, double value) const
{
    if (std::isfinite(value) && value != 0.0 && (lower_ == 'f' || lower_ == 'g')) {
        char digits[48];
        char* end = lower_ == 'f' ? writeFixed(digits, value, precision_)
                                  : writeGeneral(digits, value, precision_, upper_);
        if (end) {
            p = std::copy(prefix_.begin(), prefix_.end(), p);
            p = std::copy(digits, end, p);
            return std::copy(suffix_.begin(), suffix_.end(), p);
        }
    }
    std::string text;
    append(text, value);
    return std::copy(text.begin(), text.end(), p);
}

void TPrintFormat::append(std::string& out, double value) const
{
    if (text_.empty())
        return;
    std::array<char, 400> buffer;
    if (fast_) {
        const char lower = lower_;
        const bool upper = upper_;
        // Ordinary finite values take the quick decimal path; zero, infinities,
        // NaN, ties and extreme magnitudes go through the library's exact one.
        if (std::isfinite(value) && value != 0.0 && (lower == 'f' || lower == 'g')) {
            char* end = lower == 'f' ? writeFixed(buffer.data(), value, precision_)
                                     : writeGeneral(buffer.data(), value, precision_, upper);
            if (end) {
                if (!prefix_.empty())
                    out += prefix_;
                out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
                if (!suffix_.empty())
                    out += suffix_;
                return;
            }
        }
        std::chars_format style = std::chars_format::fixed;
        if (lower == 'e')
            style = std::chars_format::scientific;
        else if (lower == 'g')
            style = std::chars_format::general;
        const auto result
            = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, style, precision_);
        if (result.ec == std::errc()) {
            out += prefix_;
            const size_t start = out.size();
            out.append(buffer.data(), result.ptr);
            if (upper)
                std::transform(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                    out.begin() + static_cast<std::ptrdiff_t>(start),
                    [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
            out += suffix_;
            return;
        }
    }
    // Formats come from the descriptors (program constants), never from input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(buffer.data(), buffer.size(), text_.c_str(), value);
    if (length >= static_cast<int>(buffer.size())) {
        std::string large(static_cast<size_t>(length) + 1, '\0');
        std::snprintf(large.data(), large.size(), text_.c_str(), value);
        large.resize(static_cast<size_t>(length));
        out += large;
        return;
    }
#pragma GCC diagnostic pop
    if (length > 0)
        out.append(buffer.data(), static_cast<size_t>(length));
}

std::string TPrintFormat::format(double value) const
{
    std::string out;
    append(out, value);
    return out;
}

// --- TDataFormat -------------------------------------------------------------

TDataFormat::TDataFormat(const QString& name_, const QString& units_, uint16_t type_,
    const char* printFormat_, uint32_t flags_, TDataSet* owner_, int& runningOffset)
    : TDataFormat(name_, units_, type_, printFormat_, flags_, owner_, runningOffset, -1)
{ }

TDataFormat::TDataFormat(const QString& name_, const QString& units_, uint16_t type_,
    const char* printFormat_, uint32_t flags_, TDataSet* owner_, int& runningOffset, int fixedOffset)
    : name(name_)
    , units(units_)
    , type(type_)
    , printFormat(printFormat_ ? printFormat_ : "")
    , flags(flags_)
    , owner(owner_)
    , print(printFormat)
{
    place(runningOffset, fixedOffset);
}

int TDataFormat::cellSize(uint16_t type)
{
    switch (type) {
    case varEmpty:
        return 0;
    case varSmallint:
        return 2;
    case varInteger:
        return 4;
    case varSingle:
        return 4;
    case varDouble:
        return 8;
    case varShortInt:
        return 1;
    case varWord:
        return 2;
    case varLongWord:
        return 4;
    case varText:
        return static_cast<int>(sizeof(QString*));
    default:
        return 1;
    }
}

void TDataFormat::place(int& runningOffset, int fixedOffset)
{
    size = cellSize(type);
    // An array cell holds a pointer to the elements, whatever their type.
    if (isArray() && isStored())
        size = static_cast<int>(sizeof(float*));
    if (fixedOffset >= 0)
        offset = fixedOffset;
    else if (size == 0 || runningOffset % size == 0)
        offset = runningOffset;
    else
        offset = (runningOffset / size + 1) * size;
    runningOffset = std::max(runningOffset, offset + size);
}

// --- TDataFormatCollection ---------------------------------------------------

TDataFormatCollection::~TDataFormatCollection()
{
    qDeleteAll(formats_);
}

TDataFormat* TDataFormatCollection::append(TDataFormat* format)
{
    const QString folded = format->name.toCaseFolded();
    if (!byFoldedName_.contains(folded))
        byFoldedName_.insert(folded, static_cast<int>(formats_.size()));
    formats_.append(format);
    names_.append(format->name);
    return format;
}

TDataFormat* TDataFormatCollection::addFormat(const QString& name, const QString& units, uint16_t type,
    const char* printFormat, uint32_t flags, TDataSet* owner, int& runningOffset)
{
    return append(new TDataFormat(name, units, type, printFormat, flags, owner, runningOffset));
}

TDataFormat* TDataFormatCollection::addFormat(const QString& name, const QString& units, uint16_t type,
    const char* printFormat, uint32_t flags, TDataSet* owner, int& runningOffset, int fixedOffset)
{
    return append(new TDataFormat(name, units, type, printFormat, flags, owner, runningOffset, fixedOffset));
}

TDataFormat* TDataFormatCollection::findFormat(const QString& name) const
{
    const auto it = byFoldedName_.constFind(name.toCaseFolded());
    return it == byFoldedName_.cend() ? nullptr : formats_.at(it.value());
}

TDataFormat* TDataFormatCollection::at(int index) const
{
    return index >= 0 && index < formats_.size() ? formats_.at(index) : nullptr;
}

int TDataFormatCollection::indexOf(const TDataFormat* format) const
{
    return static_cast<int>(formats_.indexOf(const_cast<TDataFormat*>(format)));
}

} // namespace lumora
