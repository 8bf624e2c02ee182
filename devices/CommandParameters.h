// The door through which the core reaches the command parameter form: the
// desktop installs the form (a widget), the core asks it through this
// interface, and a core without a display simply has none.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

class TCommand;
class TDevice;

class ICommandForm {
public:
    enum Result { Ok = 1, Cancel = 2 };
    virtual ~ICommandForm() = default;
    // Shows the command's template as fields for `device`; returns Ok or Cancel.
    virtual int execute(TCommand* command, TDevice* device, const QString& okCaption) = 0;
    // The fields joined into the command's bytes; empty without fields.
    virtual QByteArray buildCommand() const = 0;
    // The same as text; a final CR gets an LF after it (a script line).
    virtual QString getCommandText() const = 0;
};

ICommandForm* commandForm(); // none until the desktop installs one
void setCommandForm(ICommandForm* form);

} // namespace lumora
