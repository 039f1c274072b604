#include "ExitCode.h"

#include "common/ErrorText.h"

namespace ctl {

int exitCodeOfCause(tables::EngineError::Cause cause) {
    return cause == tables::EngineError::Cause::Other ? kEngineError : kTableInUse;
}

int exitCodeOf(const std::exception& error) {
    if (auto* refusal = dynamic_cast<const Refusal*>(&error))
        return refusal->exitCode();
    if (dynamic_cast<const BadCommandLine*>(&error))
        return kBadCommandLine;
    return exitCodeOfCause(ErrorCause(error));
}

}  // namespace ctl
