#include "devices/TerminalText.h"

#include <algorithm>

namespace lumora {

namespace {
constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char backspace = 8;
} // namespace

TTextChunk TTerminalText::convert(const uint8_t* bytes, int length)
{
    TTextChunk chunk;
    QByteArray kept;
    kept.reserve(length);
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == backspace) {
            if (kept.isEmpty())
                ++chunk.erase;
            else
                kept.chop(1);
        } else if (c != 0) {
            kept.append(c);
        }
    }
    if (kept.isEmpty())
        return chunk;
    qsizetype start = 0;
    if (lastByte_ == cr && kept.front() == lf)
        start = 1; // ends a CR LF pair split between chunks
    lastByte_ = kept.back();
    chunk.text.reserve(kept.size() - start);
    for (qsizetype i = start; i < kept.size(); ++i) {
        const char c = kept[i];
        if (c == cr || c == lf) {
            const char pair = c == cr ? lf : cr;
            if (i + 1 < kept.size() && kept[i + 1] == pair)
                ++i;
            chunk.text.append(QLatin1Char('\n'));
        } else {
            chunk.text.append(QLatin1Char(c));
        }
    }
    return chunk;
}

bool THexText::applyWrap(const QString& digits)
{
    const QString text = digits.trimmed().toUpper();
    QByteArray pattern;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        pattern.append(static_cast<char>(text.mid(i, 2).toInt(nullptr, 16)));
    pattern_ = pattern;
    // The complement never matches, so no break comes before the first byte.
    carry_.resize(pattern_.size());
    for (qsizetype i = 0; i < pattern_.size(); ++i)
        carry_[i] = static_cast<char>(~pattern_[i]);
    return true;
}

QString THexText::wrapText() const
{
    return QString::fromLatin1(pattern_.toHex().toUpper());
}

QString THexText::convert(const uint8_t* bytes, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(length * 2 + length / std::max(wrapCount_, 1) + 2);
    for (int i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        const bool countWrap = wrapCount_ >= 1 && column_ >= wrapCount_;
        const bool stringWrap = !pattern_.isEmpty() && carry_ == pattern_;
        if (countWrap || stringWrap) {
            text.append(QLatin1Char('\n'));
            column_ = 0;
        }
        text.append(QLatin1Char(digits[b >> 4]));
        text.append(QLatin1Char(digits[b & 0x0F]));
        ++column_;
        if (!carry_.isEmpty()) {
            carry_.remove(0, 1);
            carry_.append(static_cast<char>(b));
        }
    }
    return text;
}

int terminalTrimCount(int current, int added, int limit, int step)
{
    const int overflow = current + added - limit;
    if (overflow <= 0)
        return 0;
    return std::min(current, std::max(step, overflow));
}

} // namespace lumora
