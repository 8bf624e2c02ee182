// A one-line text question ("FileName:"), through a handler that tests can
// replace, as the message boxes go through the dialogs layer.
#pragma once

#include <QString>

#include <functional>

namespace lumora {

// Asks with `value` preset; true and the answer in `value` on OK.
bool inputQuery(const QString& caption, const QString& prompt, QString& value);

using InputQueryHandler = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
// Null restores the input dialog.
void setInputQueryHandler(InputQueryHandler handler);

} // namespace lumora
