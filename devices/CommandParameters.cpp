/*
 * An atomic pointer holds the installed form; commandForm returns null until setCommandForm stores
 * one.
 */
#include "devices/CommandParameters.h"

#include <atomic>

namespace lumora {

namespace {
std::atomic<ICommandForm*> installedForm{nullptr};
}

ICommandForm* commandForm()
{
    return installedForm.load();
}
void setCommandForm(ICommandForm* form)
{
    installedForm.store(form);
}

} // namespace lumora
