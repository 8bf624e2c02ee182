// What the script editor colours: the vocabulary of a device family's keyword
// file (keywords with their definition lines, variables and comment markers),
// the word tokens of a script line and the colour of each token.
#pragma once

#include <QChar>
#include <QMap>
#include <QSet>
#include <QString>

#include <vector>

namespace lumora {

// Colour indexes: 0 plain, 1 keyword, 2 comment, 3 quoted text, 4 variable.
enum SyntaxColour : int {
    colourPlain = 0,
    colourKeyword = 1,
    colourComment = 2,
    colourQuote = 3,
    colourVariable = 4
};

// 0 letters, digits and "_"; 1 other printable punctuation; 2 white space;
// 3 anything else (control bytes, characters above 0x7F).
int syntaxClass(QChar c);

// The token that starts at 1-based position `p` of `text`: a run of one class,
// a backslash with what is glued to it, or empty past the end.
QString nextWord(const QString& text, int p);

// Moves back from the 0-based caret over characters of class 0 or 1; the
// 1-based index where it stopped (caret + 1 when nothing was passed).
int wordStart(const QString& text, int caret);

struct SyntaxSpan {
    int start = 0; // 0-based, within the line
    int length = 0;
    int colour = colourPlain;
};

class TSyntaxRules {
public:
    // Adds the file's definitions to the lists. False when it cannot be read
    // (the lists keep what they held).
    bool loadKeyWordFile(const QString& path);

    // The keyword part of a definition line: the text before the first blank,
    // or the whole line when it has none or begins with one.
    static QString firstWord(const QString& line);
    void addKeyWord(const QString& line); // the first definition of a word wins
    void addVariable(const QString& name);
    void addComment(const QString& marker);

    bool isKeyWord(const QString& word) const;
    bool isComment(const QString& word) const;
    bool isVariable(const QString& word) const;
    QString keywordDef(const QString& word) const; // empty for no keyword
    bool isEmpty() const { return keywords_.isEmpty() && variables_.isEmpty() && comments_.isEmpty(); }

    // The coloured runs of one line (a comment or a quote ends with its line).
    std::vector<SyntaxSpan> colourLine(const QString& line) const;

private:
    QMap<QString, QString> keywords_; // upper-cased word -> definition line
    QSet<QString> variables_;         // upper-cased
    QSet<QString> comments_;          // upper-cased
};

} // namespace lumora
