#include "ExitCode.h"

#include <QRegularExpression>

#include "common/ErrorText.h"

namespace ctl {

int exitCodeOfEngineMessage(const QString& message) {
    // The engine has one error type; what tells a held table from other failures is its wording:
    // "Table X is in use." / "... is in use by ...", "Table X is busy: ...", "Record locked by another
    // user.". tests/kelsomctl holds tables from a second process to keep this in step with the engine.
    static const QRegularExpression inUse(QStringLiteral("^Table .+ is (in use|busy)\\b|Record locked by another user"),
                                          QRegularExpression::MultilineOption);
    return inUse.match(message).hasMatch() ? kTableInUse : kEngineError;
}

int exitCodeOf(const std::exception& error) {
    if (auto* refusal = dynamic_cast<const Refusal*>(&error))
        return refusal->exitCode();
    if (dynamic_cast<const BadCommandLine*>(&error))
        return kBadCommandLine;
    return exitCodeOfEngineMessage(ErrorText(error));
}

}  // namespace ctl
