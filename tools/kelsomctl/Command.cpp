#include "Command.h"

namespace ctl {

namespace {

// A function-local list, so that registrations made during static initialisation of any file find
// it constructed.
QList<Command>& commandList() {
    static QList<Command> commands;
    return commands;
}

}  // namespace

const QList<Command>& registeredCommands() {
    return commandList();
}

CommandRegistration::CommandRegistration(Command command) {
    commandList().append(std::move(command));
}

}  // namespace ctl
