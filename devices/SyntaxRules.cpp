#include "devices/SyntaxRules.h"

#include "platform/RegularFile.h"

#include <QFile>

namespace lumora {

int syntaxClass(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x7F)
        return 3;
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')
        return 0;
    if (u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == '\v' || u == '\f')
        return 2;
    if (u > 0x20 && u < 0x7F)
        return 1;
    return 3;
}

namespace {

bool isPunctuation(QChar c)
{
    return syntaxClass(c) == 1;
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

} // namespace

QString nextWord(const QString& text, int p)
{
    const int n = static_cast<int>(text.size());
    if (p < 1 || p > n)
        return {};
    const int start = p - 1;
    const QChar c = text[start];
    int end = start + 1;
    if (c == QLatin1Char('\\') && end < n && isPunctuation(text[end]))
        return text.mid(start, 2);
    if (c == QLatin1Char('\\') || c == QLatin1Char('{')) {
        while (end < n && syntaxClass(text[end]) <= 1)
            ++end;
    } else {
        const int cls = syntaxClass(c);
        while (end < n && syntaxClass(text[end]) == cls)
            ++end;
    }
    return text.mid(start, end - start);
}

int wordStart(const QString& text, int caret)
{
    int p = std::min(caret, static_cast<int>(text.size()));
    while (p > 0 && syntaxClass(text[p - 1]) <= 1)
        --p;
    return p + 1;
}

bool TSyntaxRules::loadKeyWordFile(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    const QString text = QString::fromLatin1(file.readAll());
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('&')))
            addVariable(line.mid(1));
        else if (line.startsWith(QLatin1Char('!')))
            addComment(line.mid(1));
        else
            addKeyWord(line);
    }
    return true;
}

QString TSyntaxRules::firstWord(const QString& line)
{
    const int blank = static_cast<int>(line.indexOf(QLatin1Char(' ')));
    return blank <= 0 ? line : line.left(blank);
}

void TSyntaxRules::addKeyWord(const QString& line)
{
    const QString key = firstWord(line).toUpper();
    if (!key.isEmpty() && !keywords_.contains(key))
        keywords_.insert(key, line);
}

void TSyntaxRules::addVariable(const QString& name)
{
    if (!name.isEmpty())
        variables_.insert(name.toUpper());
}

void TSyntaxRules::addComment(const QString& marker)
{
    if (!marker.isEmpty())
        comments_.insert(marker.toUpper());
}

bool TSyntaxRules::isKeyWord(const QString& word) const
{
    return keywords_.contains(word.toUpper());
}
bool TSyntaxRules::isComment(const QString& word) const
{
    return comments_.contains(word.toUpper());
}
bool TSyntaxRules::isVariable(const QString& word) const
{
    return variables_.contains(word.toUpper());
}
QString TSyntaxRules::keywordDef(const QString& word) const
{
    return keywords_.value(word.toUpper());
}

std::vector<SyntaxSpan> TSyntaxRules::colourLine(const QString& line) const
{
    std::vector<SyntaxSpan> spans;
    bool inComment = false;
    bool inQuote = false;
    int colour = colourPlain;
    for (int p = 1;;) {
        const QString token = nextWord(line, p);
        if (token.isEmpty())
            break;
        const QChar c = token[0];
        const bool quoteChar = c == QLatin1Char('"') || c == QLatin1Char('\'');
        if (isLetter(c)) {
            if (!inComment && !inQuote) {
                if (isKeyWord(token)) {
                    colour = colourKeyword;
                } else if (isComment(token)) {
                    colour = colourComment;
                    inComment = true;
                } else {
                    colour = isVariable(token) ? colourVariable : colourPlain;
                }
            }
        } else if (isPunctuation(c)) {
            if (isComment(token) && !inQuote) {
                colour = colourComment;
                inComment = true;
            } else if (quoteChar && !inQuote && !inComment) {
                colour = colourQuote;
                inQuote = true;
            } else if (quoteChar && inQuote) {
                inQuote = false; // the closing quote keeps the quote's colour
            }
        } else if (!inComment && !inQuote) {
            colour = colourPlain;
        }
        if (colour != colourPlain)
            spans.push_back({p - 1, static_cast<int>(token.size()), colour});
        p += static_cast<int>(token.size());
    }
    return spans;
}

} // namespace lumora
