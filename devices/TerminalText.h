// What the terminal window shows of the bytes it receives, apart from the
// widgets that show it: the text view's line and backspace handling, the hex
// view's digits and line wrapping, and how much of a full view to drop.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace lumora {

// One chunk for the text view: characters to erase from the view's end
// (backspaces with nothing before them in the chunk), then text to append.
// Line breaks are '\n'.
struct TTextChunk {
    int erase = 0;
    QString text;
};

class TTerminalText {
public:
    // Backspaces take the byte before them (or a character already shown);
    // NUL bytes are dropped; CR, LF, CR LF and LF CR each make one line break,
    // also when a CR LF pair is split between two chunks.
    TTextChunk convert(const uint8_t* bytes, int length);

private:
    char lastByte_ = 0;
};

class THexText {
public:
    // Bytes per line; 0 or less: no count wrap.
    void setWrapCount(int count) { wrapCount_ = count; }
    int wrapCount() const { return wrapCount_; }
    // Pairs of hexadecimal digits (an odd last digit is ignored); empty text
    // switches the wrap string off. Text with anything but digits (blanks at
    // either end aside) is refused, false, and the string in force stays.
    bool applyWrap(const QString& digits);
    // The wrap string as two capital digits per byte.
    QString wrapText() const;
    // Two capital digits per byte; a '\n' before a byte that starts a line.
    QString convert(const uint8_t* bytes, int length);

private:
    int wrapCount_ = 16;
    int column_ = 0;     // bytes on the current line
    QByteArray pattern_; // the wrap string
    QByteArray carry_;   // the last pattern-length bytes of the stream
};

// Characters to delete from the start of a view of `current` characters
// before `added` more arrive so that it stays within `limit`: none while it
// fits, else the overflow, at least `step`, at most what the view holds.
int terminalTrimCount(int current, int added, int limit = 20000, int step = 5000);

} // namespace lumora
