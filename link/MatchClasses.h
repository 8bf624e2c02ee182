// Reply patterns: the small language that tells where an instrument's reply
// ends, one pattern's incremental matcher (`TMatchInfo`) and a command's set
// of patterns (`TMatchData`).
//
// Language (one element after another):
//   literal byte   the same byte; ASCII letters also match the other case
//   %?             any byte                 %#   one digit 0-9
//   %!             one ASCII letter         %$   one ASCII letter or digit
//   %~             CR or LF                 %=c  exactly c, case-sensitive
//   %b n           any n bytes (n unsigned 0-255; 0 counts as 1)
//   %w hi lo       any hi*256+lo bytes (0 counts as 1)
//   %*             any run of bytes, as short as possible, no back-tracking
//   %d %e %f %g    one decimal number (all the same element)
//   %x (other x)   exactly x, case-sensitive
//
// Matching is strictly incremental: one byte in, one result out. Back-tracking
// across patterns happens one level up (the reader thread re-feeds held bytes
// after a failure). Hot path: no allocation, the debug line only when asked.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class TMatchInfo {
public:
    // Results of `matchNow` besides a positive reply id.
    static constexpr int InProgress = -1;
    static constexpr int Failed = -2;
    static constexpr int NoMatch = 0;

    // Copies the bytes. The pattern must be well formed (see `isWellFormed`);
    // `TMatchData::addMatch` refuses the others before they get here.
    TMatchInfo(const uint8_t* pattern, int length, int id, bool final);

    // True when the pattern is not empty and does not end inside an escape.
    static bool isWellFormed(const uint8_t* pattern, int length);

    void reset();            // back to the start; the failed flag stays
    int matchNow(uint8_t c); // reply id, InProgress, Failed or NoMatch
    // Takes, in one step, the leading bytes that the element at the position
    // only absorbs: all but the last byte of a "%b"/"%w" count, or bytes a
    // "%*" keeps because they cannot start its next element (a plain byte,
    // "%~" or "%=c"). Each such byte would give InProgress and change nothing
    // else, so the outcome is that of `matchNow` byte by byte. Returns the
    // number taken (0 for any other element).
    int absorb(const uint8_t* bytes, int n);

    // Element matchers: one byte against the element at the position.
    bool matchChar(uint8_t c);
    bool matchEscape(uint8_t c);
    bool matchByteCount(uint8_t c);
    bool matchWordCount(uint8_t c);
    bool countAnyByte(unsigned count, int escapeLength);
    bool matchStar(uint8_t c);
    bool matchNumber(uint8_t c);
    void clearNumberState();
    int absorbCount(unsigned count, int n);
    int absorbStar(const uint8_t* bytes, int n) const;

    const QByteArray& pattern() const { return pattern_; }
    int length() const { return length_; }
    int position() const { return position_; }
    int id() const { return id_; }
    bool isFinal() const { return final_; }
    bool isMatched() const { return matched_; }
    bool isFailed() const { return failed_; }
    void clearFailed() { failed_ = false; }
    void markFailed(); // reset and disable until `clearFailed`
    // Whether the byte can start the pattern from its idle state.
    bool canStart(uint8_t c) const { return (startsWith_[c >> 6] >> (c & 63)) & 1u; }

private:
    struct NumberState {
        bool started = false;
        bool digit = false;
        bool minus = false;
        bool point = false;
        bool exponent = false;
        bool exponentSign = false;
        bool exponentDigit = false;
    };

    uint8_t byteAt(int index) const { return static_cast<uint8_t>(pattern_[index]); }
    void logMatch() const;

    QByteArray pattern_;
    int length_ = 0;
    int position_ = 0;
    int id_ = 0;
    bool final_ = false;
    bool matched_ = false;
    bool failed_ = false;
    unsigned counter_ = 0;
    NumberState number_;
    // Bytes that can start the pattern from its idle state, one bit each.
    std::array<uint64_t, 4> startsWith_{};
};

class TMatchData {
public:
    TMatchData() = default;
    TMatchData(const TMatchData&) = delete;
    TMatchData& operator=(const TMatchData&) = delete;

    // Appends a pattern. Empty patterns and patterns ending inside an escape
    // are not stored; the result tells whether one was added.
    bool addMatch(const uint8_t* pattern, int length, int id, bool final);
    bool addMatch(const QByteArray& pattern, int id, bool final);

    int match(uint8_t c)
    {
        // Hot path: between replies most bytes can start none of the patterns.
        if (lastResult_ != TMatchInfo::InProgress && startMask_[c] == 0 && allMasked_) {
            lastResult_ = TMatchInfo::NoMatch;
            current_ = nullptr;
            return lastResult_;
        }
        return matchByte(c);
    }
    // Inside a reply: the leading bytes its pattern only absorbs, taken in one
    // step (see `TMatchInfo::absorb`); 0 between replies.
    int absorb(const uint8_t* bytes, int n)
    {
        return lastResult_ == TMatchInfo::InProgress && current_ ? current_->absorb(bytes, n) : 0;
    }
    void resetAll();
    void clearFailed();
    void clear();
    // The pattern in progress gives up as if its next byte had broken it: it
    // is reset and disabled, so re-fed bytes back-track as after a failure.
    void failCurrent();

    int count() const { return static_cast<int>(matches_.size()); }
    TMatchInfo* getMatch(int i) const;
    TMatchInfo* nextUnmatched(const TMatchInfo* p) const;
    TMatchInfo* current() const { return current_; }
    int lastResult() const { return lastResult_; }
    int matchedCount() const { return matchedCount_; }
    bool isComplete() const { return matchedCount_ == count(); }

private:
    static constexpr int maskedPatterns = 32;
    int matchByte(uint8_t c);
    int offerToIdlePatterns(uint8_t c);

    // The state read for every byte comes first, on one cache line.
    int lastResult_ = 0;
    int matchedCount_ = 0;
    bool allMasked_ = true; // no pattern beyond the first 32
    TMatchInfo* current_ = nullptr;
    std::vector<std::unique_ptr<TMatchInfo>> matches_;
    // For each byte, the first 32 patterns that it can start (bit i = pattern
    // i). Between replies every pattern is idle, so a byte is offered only to
    // these: the same outcome as asking each pattern, without touching them.
    std::array<uint32_t, 256> startMask_{};
};

} // namespace lumora
