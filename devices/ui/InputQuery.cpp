#include "devices/ui/InputQuery.h"

#include <QApplication>
#include <QInputDialog>

namespace lumora {

namespace {
InputQueryHandler& handler()
{
    static InputQueryHandler installed;
    return installed;
}
} // namespace

void setInputQueryHandler(InputQueryHandler h)
{
    handler() = std::move(h);
}

bool inputQuery(const QString& caption, const QString& prompt, QString& value)
{
    if (handler())
        return handler()(caption, prompt, value);
    bool ok = false;
    const QString answer
        = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

} // namespace lumora
