// The pieces of a command template ("BAUD newrate [/Q]\r") as the command
// parameter form shows them: fixed text as labels, parameter names as labels
// with an edit box each. Kept apart from the form so the rules can be tested
// without a window.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace lumora {

class TCommand;

struct TemplateField {
    QByteArray text;      // the label's caption: fixed text or the parameter's name
    bool hasEdit = false; // a parameter: the user types its value
};

// Splits a template into fields. The first field is always label-only (the
// command word, or empty when the template starts with a delimiter).
std::vector<TemplateField> parseCommandTemplate(const QByteArray& commandTemplate);

// Joins the fields left to right: a label field gives its text, a parameter
// its value (values[i] for field i; missing or empty values add nothing).
QByteArray joinCommandFields(const std::vector<TemplateField>& fields, const std::vector<QByteArray>& values);

// The command's bytes as text of exactly their length.
QString getTemplateText(const TCommand* command);

// The help text of `topic` from a plain-text help file whose topic headers
// are lines starting with "/". `templateText` follows a "not found" line.
QString readCommandHelp(const QString& helpPath, const QString& topic, const QString& templateText);

} // namespace lumora
