/*
 * Turns the force-off request of the settings record into a single output record.
 * forceStatusColumns names six columns, and forceStatusValues gives their values in that same
 * order. writeForceStatus reads the record and writes those values through a RecordWriter shaped
 * for exactly one record.
 */
#include "ForceStatusListing.h"

#include "Invocation.h"
#include "session/ForceOff.h"

namespace ctl {

namespace {

// An empty text becomes an invalid QVariant, so a date or time that is not stored shows as having
// no value.
QVariant textOrNone(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

}  // namespace

QList<Column> forceStatusColumns() {
    return {{QStringLiteral("forcedOff"), QStringLiteral("Forced off?")},
            {QStringLiteral("who"), QStringLiteral("Who")},
            {QStringLiteral("date"), QStringLiteral("Date")},
            {QStringLiteral("time"), QStringLiteral("Time")},
            {QStringLiteral("reason"), QStringLiteral("Reason")},
            {QStringLiteral("warnMinutes"), QStringLiteral("Warning (minutes)")}};
}

QVariantList forceStatusValues(const session::ForceStatus& status) {
    // The order must match forceStatusColumns, since the writer pairs values with columns by
    // position.
    return {status.forcedOff, status.who, textOrNone(status.dateText), textOrNone(status.timeText),
            status.reason,    status.warn};
}

void writeForceStatus(Invocation& call, tables::Table& settings) {
    RecordWriter writer(call.format(), call.out(), forceStatusColumns(), Shape::One);
    writer.add(forceStatusValues(session::readForceStatus(settings)));
    writer.finish();
}

}  // namespace ctl
