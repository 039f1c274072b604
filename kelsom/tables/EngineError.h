#pragma once
// The one exception type of the table engine. Its message is fit to show the administrator: it names
// the table, the field and the cause in words, never SQL.

#include <QString>
#include <stdexcept>

namespace tables {

class EngineError : public std::runtime_error {
public:
    // Busy: another session holds the file for a moment (writing, or reading while a commit waits);
    // the same call may succeed when tried again. Everything else is Other.
    enum class Cause { Other, Busy };

    explicit EngineError(const QString& message, Cause cause = Cause::Other)
        : std::runtime_error(message.toStdString()), m_message(message), m_cause(cause) {}
    const QString& message() const { return m_message; }
    Cause cause() const { return m_cause; }
    bool isBusy() const { return m_cause == Cause::Busy; }

private:
    QString m_message;
    Cause m_cause;
};

}  // namespace tables
