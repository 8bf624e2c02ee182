#include "desktop/EscapedExceptions.h"

#include "platform/Dialogs.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lumora {

namespace {

// The exception's class as the source names it ("std::runtime_error").
QString className(const std::exception& exception)
{
    const char* mangled = typeid(exception).name();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : mangled);
}

void show(const QString& text)
{
    showMessage(text, QStringLiteral("Lumora"), MessageIcon::Error);
}

} // namespace

QString escapedExceptionText(const std::exception* exception)
{
    const QString goesOn = QStringLiteral("\r\n\r\nThe action was not completed; Lumora goes on.");
    if (!exception)
        return QStringLiteral("Error: an unknown exception was not handled.") + goesOn;
    const QString what = QString::fromLocal8Bit(exception->what());
    return QStringLiteral("Error: ") + (what.isEmpty() ? QStringLiteral("(no message)") : what)
        + QStringLiteral(" (") + className(*exception) + QLatin1Char(')') + goesOn;
}

bool deliverShowingExceptions(const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& e) {
        show(escapedExceptionText(&e));
    } catch (...) {
        show(escapedExceptionText(nullptr));
    }
    return false;
}

} // namespace lumora
