#include "link/MatchClasses.h"

#include "base/Global.h"

#include <algorithm>
#include <bit>

namespace lumora {

namespace {

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}
// ASCII only: the instrument speaks ASCII, and the locale must never change a match.
bool isLetter(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isLowerLetter(uint8_t c)
{
    return c >= 'a' && c <= 'z';
}

// Pattern bytes taken by an escape selected by `selector`, the "%" included.
int escapeSize(uint8_t selector)
{
    switch (selector) {
    case '=':
    case 'b':
        return 3;
    case 'w':
        return 4;
    default:
        return 2;
    }
}

} // namespace

// ---------------------------------------------------------------- TMatchInfo

TMatchInfo::TMatchInfo(const uint8_t* pattern, int length, int id, bool final)
    : pattern_(reinterpret_cast<const char*>(pattern), length > 0 ? length : 0)
    , length_(length > 0 ? length : 0)
    , id_(id)
    , final_(final)
{
    for (int c = 0; c < 256; ++c) {
        reset();
        if (matchChar(static_cast<uint8_t>(c)))
            startsWith_[c >> 6] |= uint64_t{1} << (c & 63);
    }
    reset();
}

bool TMatchInfo::isWellFormed(const uint8_t* pattern, int length)
{
    if (!pattern || length <= 0)
        return false;
    int i = 0;
    while (i < length) {
        if (pattern[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 >= length)
            return false;
        const int size = escapeSize(pattern[i + 1]);
        if (i + size > length)
            return false;
        i += size;
    }
    return true;
}

void TMatchInfo::reset()
{
    position_ = 0;
    matched_ = false;
    counter_ = 0;
    clearNumberState();
}

void TMatchInfo::markFailed()
{
    reset();
    failed_ = true;
}

void TMatchInfo::clearNumberState()
{
    number_ = NumberState{};
}

int TMatchInfo::matchNow(uint8_t c)
{
    if (failed_)
        return NoMatch;
    // Idle and the byte cannot start the pattern: the common case while
    // scanning a stream, answered without walking the elements.
    if (position_ == 0 && !number_.started && !canStart(c))
        return NoMatch;

    const bool ok = matchChar(c);
    if (ok && position_ >= length_) {
        reset();
        matched_ = true;
        if (debugEnabled.load(std::memory_order_relaxed))
            logMatch();
        return id_;
    }
    if (!ok && (position_ > 0 || number_.started)) {
        markFailed();
        return Failed;
    }
    return ok ? InProgress : NoMatch;
}

void TMatchInfo::logMatch() const
{
    debugLog(QStringLiteral("For \"") + QString::fromLatin1(pattern_) + QStringLiteral("\" matchnow = ")
        + QString::number(id_));
}

bool TMatchInfo::matchChar(uint8_t c)
{
    if (position_ >= length_)
        return true; // nothing left: accept without consuming
    const uint8_t p = byteAt(position_);
    if (p != '%') {
        if (c == p || (isLowerLetter(c | 0x20) && (c | 0x20) == (p | 0x20))) {
            ++position_;
            return true;
        }
        return false;
    }
    return matchEscape(c);
}

bool TMatchInfo::matchEscape(uint8_t c)
{
    // Patterns are checked when added; the bounds test keeps a read from ever
    // passing the end even so.
    if (position_ + 1 >= length_)
        return false;
    const uint8_t selector = byteAt(position_ + 1);
    if (position_ + escapeSize(selector) > length_)
        return false;

    bool accepted = false;
    switch (selector) {
    case 'b':
        return matchByteCount(c);
    case 'w':
        return matchWordCount(c);
    case '*':
        return matchStar(c);
    case 'd':
    case 'e':
    case 'f':
    case 'g':
        return matchNumber(c);
    case '=':
        if (c == byteAt(position_ + 2)) {
            position_ += 3;
            return true;
        }
        return false;
    case '?':
        accepted = true;
        break;
    case '#':
        accepted = isDigit(c);
        break;
    case '!':
        accepted = isLetter(c);
        break;
    case '$':
        accepted = isLetter(c) || isDigit(c);
        break;
    case '~':
        accepted = c == '\r' || c == '\n';
        break;
    default:
        accepted = c == selector;
        break;
    }
    if (accepted)
        position_ += 2;
    return accepted;
}

bool TMatchInfo::matchByteCount(uint8_t /*c*/)
{
    return countAnyByte(byteAt(position_ + 2), 3);
}

bool TMatchInfo::matchWordCount(uint8_t /*c*/)
{
    return countAnyByte((static_cast<unsigned>(byteAt(position_ + 2)) << 8) | byteAt(position_ + 3), 4);
}

// Takes one more of `count` arbitrary bytes (a count of 0 means 1); the escape
// of `escapeLength` bytes is passed once the last of them has arrived.
bool TMatchInfo::countAnyByte(unsigned count, int escapeLength)
{
    if (count == 0)
        count = 1;
    if (++counter_ >= count) {
        counter_ = 0;
        position_ += escapeLength;
    }
    return true;
}

bool TMatchInfo::matchStar(uint8_t c)
{
    const int starPosition = position_;
    position_ += 2;
    if (matchChar(c))
        return true; // the following element took the byte: the wildcard is over
    position_ = starPosition;
    return true; // absorbed
}

int TMatchInfo::absorb(const uint8_t* bytes, int n)
{
    if (failed_ || n <= 0 || number_.started || position_ + 1 >= length_ || byteAt(position_) != '%')
        return 0;
    const uint8_t selector = byteAt(position_ + 1);
    if (position_ + escapeSize(selector) > length_)
        return 0;
    switch (selector) {
    case 'b':
        return absorbCount(byteAt(position_ + 2), n);
    case 'w':
        return absorbCount((static_cast<unsigned>(byteAt(position_ + 2)) << 8) | byteAt(position_ + 3), n);
    case '*':
        return absorbStar(bytes, n);
    default:
        return 0;
    }
}

// The count's last byte moves on to the next element (and may complete the
// pattern): it is left to `matchNow`.
int TMatchInfo::absorbCount(unsigned count, int n)
{
    if (count == 0)
        count = 1;
    const unsigned left = count - 1 - counter_;
    const int taken = static_cast<int>(std::min<unsigned>(left, static_cast<unsigned>(n)));
    counter_ += static_cast<unsigned>(taken);
    return taken;
}

int TMatchInfo::absorbStar(const uint8_t* bytes, int n) const
{
    const int next = position_ + 2;
    if (next >= length_)
        return 0; // a final "%*" ends at once
    const uint8_t p = byteAt(next);
    const uint8_t* const end = bytes + n;
    const uint8_t* at = end;
    if (p != '%') {
        // As `matchChar`: a letter in either case, any other byte exactly.
        if (isLetter(p)) {
            const uint8_t other = p ^ 0x20;
            at = std::find_if(bytes, end, [p, other](uint8_t c) { return c == p || c == other; });
        } else {
            at = std::find(bytes, end, p);
        }
    } else if (next + 1 < length_) {
        const uint8_t selector = byteAt(next + 1);
        if (selector == '~')
            at = std::find_if(bytes, end, [](uint8_t c) { return c == '\r' || c == '\n'; });
        else if (selector == '=' && next + 2 < length_)
            at = std::find(bytes, end, byteAt(next + 2));
        else
            return 0; // a class or a number: not worth a scan of its own
    } else {
        return 0;
    }
    return static_cast<int>(at - bytes);
}

bool TMatchInfo::matchNumber(uint8_t c)
{
    NumberState& n = number_;
    if (isDigit(c)) {
        if (n.exponent)
            n.exponentDigit = true;
        n.started = n.digit = true;
        return true;
    }
    if (c == '-' && !n.minus) {
        n.started = n.minus = true;
        return true;
    }
    if (c == '.' && !n.point && !n.exponent) {
        n.started = n.point = true;
        return true;
    }
    if ((c == 'e' || c == 'E') && !n.exponent && n.digit) {
        n.started = n.exponent = true;
        return true;
    }
    if ((c == '+' || c == '-') && n.exponent && !n.exponentSign && !n.exponentDigit) {
        n.started = n.exponentSign = true;
        return true;
    }

    // The byte ends the number and belongs to the next element. An invalid
    // number rejects it before the next element sees it, so a rejection never
    // leaves state behind in the elements after it.
    const bool valid = n.digit && !(n.exponent && !n.exponentDigit);
    if (!valid)
        return false;
    const int numberPosition = position_;
    position_ += 2;
    if (matchChar(c)) {
        clearNumberState();
        return true;
    }
    position_ = numberPosition;
    return false;
}

// ---------------------------------------------------------------- TMatchData

bool TMatchData::addMatch(const uint8_t* pattern, int length, int id, bool final)
{
    if (!pattern || length <= 0)
        return false;
    if (!TMatchInfo::isWellFormed(pattern, length)) {
        if (debugEnabled.load(std::memory_order_relaxed))
            debugLog(QStringLiteral("Refused Match #") + QString::number(id)
                + QStringLiteral(": the pattern ends inside an escape"));
        return false;
    }
    if (debugEnabled.load(std::memory_order_relaxed))
        debugLog(QStringLiteral("Adding Match #") + QString::number(id));
    matches_.push_back(std::make_unique<TMatchInfo>(pattern, length, id, final));
    const int index = count() - 1;
    allMasked_ = index < maskedPatterns;
    if (index < maskedPatterns) {
        const TMatchInfo& added = *matches_.back();
        for (int c = 0; c < 256; ++c)
            if (added.canStart(static_cast<uint8_t>(c)))
                startMask_[c] |= uint32_t{1} << index;
    }
    return true;
}

bool TMatchData::addMatch(const QByteArray& pattern, int id, bool final)
{
    return addMatch(
        reinterpret_cast<const uint8_t*>(pattern.constData()), static_cast<int>(pattern.size()), id, final);
}

int TMatchData::matchByte(uint8_t c)
{
    if (lastResult_ == TMatchInfo::InProgress && current_) {
        lastResult_ = current_->matchNow(c);
    } else {
        lastResult_ = offerToIdlePatterns(c);
    }
    if (lastResult_ > 0) {
        if (current_->isFinal())
            matchedCount_ = count();
        else
            ++matchedCount_;
    }
    return lastResult_;
}

// The first unmatched pattern, in the order added, that reacts takes the byte.
int TMatchData::offerToIdlePatterns(uint8_t c)
{
    current_ = nullptr;
    uint32_t candidates = startMask_[c];
    while (candidates) {
        const int i = std::countr_zero(candidates);
        candidates &= candidates - 1;
        TMatchInfo* m = matches_[static_cast<size_t>(i)].get();
        if (m->isMatched())
            continue;
        const int result = m->matchNow(c);
        if (result != TMatchInfo::NoMatch) {
            current_ = m;
            return result;
        }
    }
    for (size_t i = maskedPatterns; i < matches_.size(); ++i) {
        TMatchInfo* m = matches_[i].get();
        if (m->isMatched())
            continue;
        const int result = m->matchNow(c);
        if (result != TMatchInfo::NoMatch) {
            current_ = m;
            return result;
        }
    }
    return TMatchInfo::NoMatch;
}

void TMatchData::resetAll()
{
    for (const auto& m : matches_)
        m->reset();
    current_ = nullptr;
    lastResult_ = 0;
    matchedCount_ = 0;
}

void TMatchData::clearFailed()
{
    for (const auto& m : matches_)
        m->clearFailed();
}

void TMatchData::clear()
{
    current_ = nullptr;
    lastResult_ = 0;
    matchedCount_ = 0;
    matches_.clear();
    startMask_.fill(0);
    allMasked_ = true;
}

void TMatchData::failCurrent()
{
    if (current_)
        current_->markFailed();
    current_ = nullptr;
    lastResult_ = TMatchInfo::Failed;
}

TMatchInfo* TMatchData::getMatch(int i) const
{
    if (i < 0 || i >= count())
        return nullptr;
    return matches_[static_cast<size_t>(i)].get();
}

TMatchInfo* TMatchData::nextUnmatched(const TMatchInfo* p) const
{
    size_t i = 0;
    if (p) {
        while (i < matches_.size() && matches_[i].get() != p)
            ++i;
        ++i; // after p (past the end when p is not in the set)
    }
    for (; i < matches_.size(); ++i)
        if (!matches_[i]->isMatched())
            return matches_[i].get();
    return nullptr;
}

} // namespace lumora
