#pragma once
// The one exception type of the table engine. Its message is fit to show the administrator: it names
// the table, the field and the cause in words, never SQL.

#include <QString>
#include <stdexcept>

namespace tables {

class EngineError : public std::runtime_error {
public:
    explicit EngineError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

}  // namespace tables
