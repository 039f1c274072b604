/*
 * Maps what ended a kelsomctl command to its exit code. A Refusal keeps its own code, and a
 * BadCommandLine gives kBadCommandLine. Any other exception is sorted by IsHeldElsewhere into
 * kTableInUse or kEngineError. Each message line gets the "kelsomctl: " prefix.
 */
#include "ExitCode.h"

#include <QStringList>

#include "common/ErrorText.h"

namespace ctl {

int exitCodeOfFailure(bool heldElsewhere) {
    return heldElsewhere ? kTableInUse : kEngineError;
}

void writeMessage(QTextStream& err, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        err << "kelsomctl: " << line << '\n';
    err.flush();
}

int exitCodeOf(const std::exception& error) {
    if (auto* refusal = dynamic_cast<const Refusal*>(&error))
        return refusal->exitCode();
    if (dynamic_cast<const BadCommandLine*>(&error))
        return kBadCommandLine;
    return exitCodeOfFailure(IsHeldElsewhere(error));
}

}  // namespace ctl
