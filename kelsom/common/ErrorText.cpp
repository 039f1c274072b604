/*
 * Turns an exception into its message for the administrator, and tells whether an engine error
 * reports something held elsewhere; any other exception never does.
 */
#include "ErrorText.h"

#include "tables/EngineError.h"

QString ErrorText(const std::exception& error) {
    if (auto* engine = dynamic_cast<const tables::EngineError*>(&error))
        return engine->message();
    return QString::fromLocal8Bit(error.what());
}

bool IsHeldElsewhere(const std::exception& error) {
    auto* engine = dynamic_cast<const tables::EngineError*>(&error);
    return engine && engine->isHeldElsewhere();
}
