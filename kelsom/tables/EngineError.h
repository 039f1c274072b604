#pragma once
// The one exception type of the table engine. Its message is fit to show the administrator: it names
// the table, the field and the cause in words, never SQL.

#include <QString>
#include <stdexcept>

namespace tables {

class EngineError : public std::runtime_error {
public:
    // Busy: another session holds the file for a moment (writing, or reading while a commit waits);
    // the same call may succeed when tried again. InUse: another program or workstation holds the
    // table (open exclusively, or open while an exclusive open was asked) or the record being edited,
    // for as long as it likes: worth telling apart, not worth waiting for. Everything else is Other.
    enum class Cause { Other, Busy, InUse };

    explicit EngineError(const QString& message, Cause cause = Cause::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_cause(cause) {}
    const QString& message() const { return m_message; }
    Cause cause() const { return m_cause; }
    bool isBusy() const { return m_cause == Cause::Busy; }
    bool isInUse() const { return m_cause == Cause::InUse; }
    // Busy or in use: the table or record is held by somebody else, nothing is wrong with it.
    bool isHeldElsewhere() const { return isBusy() || isInUse(); }

private:
    QString m_message;
    Cause m_cause;
};

}  // namespace tables
