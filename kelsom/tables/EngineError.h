#pragma once
// The one exception type of the table engine. Its message is fit to show the administrator: it names
// the table, the field and the cause in words, never SQL.

#include <QString>
#include <stdexcept>

namespace tables {

class EngineError : public std::runtime_error {
public:
    // Busy: another session holds the file for a moment (writing, or reading while a commit waits);
    // the same call may succeed when tried again. InUse: another session has the table open in a way
    // that keeps this open out (exclusively, or at all for an exclusive open). RecordLocked: another
    // session is editing the record. Everything else (a damaged, missing or unreadable file, a full
    // disk, a fault of the installation) is Other.
    enum class Cause { Other, Busy, InUse, RecordLocked };

    explicit EngineError(const QString& message, Cause cause = Cause::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_cause(cause) {}
    const QString& message() const { return m_message; }
    Cause cause() const { return m_cause; }
    bool isBusy() const { return m_cause == Cause::Busy; }
    bool isInUse() const { return m_cause == Cause::InUse; }
    bool isRecordLocked() const { return m_cause == Cause::RecordLocked; }
    // Another session or program holds what was asked for: trying again later may succeed.
    bool isHeldElsewhere() const { return m_cause != Cause::Other; }

private:
    QString m_message;
    Cause m_cause;
};

}  // namespace tables
