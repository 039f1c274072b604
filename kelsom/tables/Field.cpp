/*
 * Converts values between the forms callers use and the stored forms the SQLite columns hold, by
 * field type, and gives Field its getters and setters. On writing, fromCaller picks a converter by
 * the caller's QVariant type. The converters call each other so that every path into a text field
 * ends in fromString and its width check, and every path into an integer field ends in fromInteger
 * and its range check. Stored forms: Logical 0 or 1, Date whole days, Time milliseconds since
 * midnight, DateTime real days, and null for empty text. On reading, the to* methods turn stored
 * values back, and columnToCaller reads a statement column directly. Field methods fetch the
 * cursor's stored value and codec for their index, and setters hand the converted value to the
 * cursor.
 */
#include "Field.h"

#include <sqlcipher/sqlite3.h>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

#include "DateTime.h"
#include "EngineError.h"
#include "Table.h"
#include "TableCursor.h"

namespace tables {

namespace {

constexpr double kMsecsPerDay = 86400000.0;

// The shortest text that reads back as the same double, so 0.1 gives "0.1" rather than a long
// expansion.
QString shortest(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The time-of-day part of a days value in milliseconds, with the sign dropped: -1.25 gives
// 21600000 (06:00). The clamp keeps a fraction that rounds up to a whole day, such as
// 0.9999999999, at 23:59:59.999 instead of the next midnight.
qint64 msecsOfDay(double days) {
    qint64 msecs = std::llround(std::fabs(days - std::trunc(days)) * kMsecsPerDay);
    return qMin<qint64>(msecs, qint64(kMsecsPerDay) - 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Writing: caller values to the stored form

QVariant FieldCodec::fromString(const QString& text, bool strict) const {
    // Returns rather than throws, so each caller writes "throw invalid(...)". Unlike the width
    // error, this message quotes the text.
    auto invalid = [&](const char* kind) -> EngineError {
        return EngineError(QStringLiteral("'%1' is not a valid %2 for field %3 of table %4.")
                               .arg(text, QString::fromLatin1(kind), fieldName, tableLabel));
    };
    switch (type) {
        case FieldType::Alpha:
            // The width is checked only when strict and size is positive, so size 0 sets no limit.
            // Length counts QString units.
            if (strict && size > 0 && text.size() > size)
                // The value stays out of the message: the field may hold a password.
                throw EngineError(
                    QStringLiteral("The text is too long for field %1 of table %2 (at most %3 characters).")
                        .arg(fieldName, tableLabel)
                        .arg(size));
            // Alpha shares Memo's rule: empty text is stored as null, never as an empty string.
            [[fallthrough]];
        case FieldType::Memo:
            return text.isEmpty() ? QVariant() : QVariant(text);
        case FieldType::Unknown:
            // Unknown fields keep the text untrimmed, like Alpha and Memo.
            return text.isEmpty() ? QVariant() : QVariant(text);
        default:
            break;
    }
    // For every other type surrounding blanks are ignored, and blank text stores null.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QVariant();
    switch (type) {
        case FieldType::Logical: {
            const QString word = trimmed.toLower();
            // Case-insensitive after trimming, so " Yes " stores 1. A word in neither list, such
            // as "2", raises EngineError.
            if (word == QLatin1String("true") || word == QLatin1String("t") || word == QLatin1String("yes") ||
                word == QLatin1String("y") || word == QLatin1String("1"))
                return QVariant(qlonglong(1));
            if (word == QLatin1String("false") || word == QLatin1String("f") || word == QLatin1String("no") ||
                word == QLatin1String("n") || word == QLatin1String("0"))
                return QVariant(qlonglong(0));
            throw invalid("logical value");
        }
        case FieldType::ShortInt:
        case FieldType::Integer: {
            bool ok = false;
            const qint64 value = trimmed.toLongLong(&ok);
            if (!ok)
                throw invalid("integer");
            // Parsing and range checks are kept apart: "40000" parses, then fromInteger rejects it
            // for a ShortInt field when strict.
            return fromInteger(value, strict);
        }
        case FieldType::Number:
        case FieldType::Money: {
            bool ok = false;
            // The C locale makes '.' the decimal point whatever the user's locale, so "1,5" is
            // refused.
            const double value = QLocale::c().toDouble(trimmed, &ok);
            if (!ok)
                throw invalid("number");
            return QVariant(value);
        }
        case FieldType::Date: {
            // Only the first 10 characters are read, so a value with a time after the date still
            // gives its date. For example, 1900-01-01 is stored as 2.
            QDate date = QDate::fromString(trimmed.left(10), Qt::ISODate);
            if (!date.isValid())
                throw invalid("date");
            return QVariant(qlonglong(DateToDays(date)));
        }
        case FieldType::Time: {
            QTime time;
            // Formats are tried in order and the first valid one wins. "01:30" stores 5400000
            // milliseconds.
            for (const char* format : {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm", "h:mm:ss", "h:mm"}) {
                time = QTime::fromString(trimmed, QString::fromLatin1(format));
                if (time.isValid())
                    break;
            }
            if (!time.isValid())
                throw invalid("time");
            return QVariant(qlonglong(time.msecsSinceStartOfDay()));
        }
        case FieldType::DateTime: {
            QString iso = trimmed;
            // Turning spaces into 'T' lets "yyyy-MM-dd hh:mm:ss" text parse as ISO. A bare date
            // falls back to midnight of that day.
            iso.replace(QLatin1Char(' '), QLatin1Char('T'));
            QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODateWithMs);
            if (!dateTime.isValid()) {
                const QDate date = QDate::fromString(trimmed, Qt::ISODate);
                if (date.isValid())
                    dateTime = QDateTime(date, QTime(0, 0));
            }
            if (!dateTime.isValid())
                throw invalid("date and time");
            return QVariant(DateTimeToDays(dateTime));
        }
        default:
            return QVariant(text);
    }
}

// Text fields go through fromString, so a number wider than an Alpha field's size is refused when
// strict: 123456 into size 4 raises EngineError.
QVariant FieldCodec::fromInteger(qint64 value, bool strict) const {
    switch (type) {
        case FieldType::Alpha:
        case FieldType::Memo:
            return fromString(QString::number(value), strict);
        case FieldType::Logical:
            return QVariant(qlonglong(value != 0 ? 1 : 0));
        case FieldType::ShortInt:
            // Outside strict mode an out-of-range value is stored unchanged.
            if (strict && (value < -32768 || value > 32767))
                throw EngineError(QStringLiteral("%1 is out of range for field %2 of table %3 (-32768 to 32767).")
                                      .arg(value)
                                      .arg(fieldName, tableLabel));
            return QVariant(qlonglong(value));
        case FieldType::Integer:
            if (strict && (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()))
                throw EngineError(QStringLiteral("%1 is out of range for field %2 of table %3.")
                                      .arg(value)
                                      .arg(fieldName, tableLabel));
            return QVariant(qlonglong(value));
        case FieldType::Number:
        case FieldType::Money:
        case FieldType::DateTime:
            // A DateTime given an integer gets that many whole days, at midnight.
            return QVariant(double(value));
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Unknown:
            return QVariant(qlonglong(value));
    }
    return QVariant(qlonglong(value));
}

QVariant FieldCodec::fromFloat(double value, bool strict) const {
    switch (type) {
        case FieldType::Alpha:
        case FieldType::Memo:
            return fromString(shortest(value), strict);
        case FieldType::Logical:
            return QVariant(qlonglong(value != 0 ? 1 : 0));
        case FieldType::ShortInt:
        case FieldType::Integer:
            // The guard keeps qRound64 within qint64, whose limit is about 9.22e18. Then
            // fromInteger applies the field's own range: 2.5 becomes 3 before that check.
            if (!std::isfinite(value) || std::fabs(value) > 9.2e18)
                throw EngineError(QStringLiteral("%1 is out of range for field %2 of table %3.")
                                      .arg(shortest(value), fieldName, tableLabel));
            return fromInteger(qRound64(value), strict);
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
            // For date and time fields a float is read as days, as SetAsDateTime passes it.
            return fromDays(value, strict);
        default:
            return QVariant(value);
    }
}

QVariant FieldCodec::fromDays(double days, bool strict) const {
    switch (type) {
        case FieldType::Date:
            // Truncation is toward zero: 2.75 stores 2 and -1.5 stores -1.
            return QVariant(qlonglong(std::trunc(days)));
        case FieldType::Time:
            // 2.75 keeps only its 0.75, which stores 64800000 milliseconds (18:00).
            return QVariant(qlonglong(msecsOfDay(days)));
        case FieldType::DateTime:
        case FieldType::Number:
        case FieldType::Money:
        case FieldType::Unknown:
            return QVariant(days);
        case FieldType::Alpha:
        case FieldType::Memo:
            // A text field gets the local date and time as text, which then meets the field's
            // width check.
            return fromString(DaysToDateTime(days).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), strict);
        case FieldType::ShortInt:
        case FieldType::Integer:
            return fromInteger(qint64(std::trunc(days)), strict);
        case FieldType::Logical:
            return QVariant(qlonglong(days != 0 ? 1 : 0));
    }
    return QVariant(days);
}

// Text fields get "True" or "False", which fromString reads back for a Logical field. Date, Time
// and DateTime fields refuse a logical value.
QVariant FieldCodec::fromBool(bool value, bool strict) const {
    switch (type) {
        case FieldType::Alpha:
        case FieldType::Memo:
            return fromString(value ? QStringLiteral("True") : QStringLiteral("False"), strict);
        case FieldType::Number:
        case FieldType::Money:
            return QVariant(value ? 1.0 : 0.0);
        case FieldType::Logical:
        case FieldType::ShortInt:
        case FieldType::Integer:
        case FieldType::Unknown:
            return QVariant(qlonglong(value ? 1 : 0));
        default:
            throw EngineError(
                QStringLiteral("A logical value cannot be stored in field %1 of table %2.").arg(fieldName, tableLabel));
    }
}

QVariant FieldCodec::fromCaller(const QVariant& value, bool strict) const {
    // An invalid or null variant stores null for any field type, with no check.
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return fromBool(value.toBool(), strict);
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return fromInteger(value.toLongLong(), strict);
        case QMetaType::Double:
        case QMetaType::Float:
            return fromFloat(value.toDouble(), strict);
        case QMetaType::QDate:
            // Dates, times and date-times become days first, then fromDays picks the stored form
            // for the field. So a QTime written to a Date field stores 0.
            return fromDays(DateToDays(value.toDate()), strict);
        case QMetaType::QTime:
            return fromDays(TimeToFraction(value.toTime()), strict);
        case QMetaType::QDateTime:
            return fromDays(DateTimeToDays(value.toDateTime()), strict);
        case QMetaType::QByteArray:
            // Bytes are kept as they are only for Unknown fields. Any other field decodes them as
            // UTF-8 text.
            if (type == FieldType::Unknown)
                return value;
            return fromString(QString::fromUtf8(value.toByteArray()), strict);
        default:
            // Any other caller type goes through its text form.
            return fromString(value.toString(), strict);
    }
}

// ---------------------------------------------------------------------------------------------------
// Reading: the stored form to what callers read

QString FieldCodec::toString(const QVariant& stored) const {
    // Null reads as empty text, which is also what an emptied Alpha field gives back.
    if (!stored.isValid())
        return QString();
    switch (type) {
        case FieldType::Logical:
            return stored.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
        case FieldType::ShortInt:
        case FieldType::Integer:
            return QString::number(stored.toLongLong());
        case FieldType::Number:
        case FieldType::Money:
            return shortest(stored.toDouble());
        case FieldType::Date:
            return DaysToDate(stored.toDouble()).toString(QStringLiteral("yyyy-MM-dd"));
        case FieldType::Time:
            // The clamp to 0..86399999 keeps an out-of-range stored number readable as a time of
            // day.
            return QTime::fromMSecsSinceStartOfDay(int(std::clamp<qint64>(stored.toLongLong(), 0, 86399999)))
                .toString(QStringLiteral("hh:mm:ss"));
        case FieldType::DateTime:
            return DaysToDateTime(stored.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        default:
            // Unknown, Alpha and Memo fields holding a real show it in its shortest form.
            if (stored.typeId() == QMetaType::Double)
                return shortest(stored.toDouble());
            return stored.toString();
    }
}

qint64 FieldCodec::toInteger(const QVariant& stored) const {
    // Null reads as 0, so AsInteger cannot tell null from zero; IsNull can.
    if (!stored.isValid())
        return 0;
    switch (type) {
        case FieldType::Number:
        case FieldType::Money:
            // Number and Money round to the nearest integer (2.5 gives 3). DateTime keeps only the
            // whole days.
            return qRound64(stored.toDouble());
        case FieldType::DateTime:
            return qint64(std::trunc(stored.toDouble()));
        default:
            break;
    }
    // Text found in the file is parsed after trimming; text that is not an integer raises
    // EngineError quoting it.
    if (stored.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 value = stored.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw EngineError(QStringLiteral("'%1' in field %2 of table %3 is not a valid integer.")
                                  .arg(stored.toString(), fieldName, tableLabel));
        return value;
    }
    if (stored.typeId() == QMetaType::Double)
        return qRound64(stored.toDouble());
    return stored.toLongLong();
}

double FieldCodec::toFloat(const QVariant& stored) const {
    if (!stored.isValid())
        return 0;
    if (type == FieldType::Time)
        return stored.toLongLong() / kMsecsPerDay;
    if (stored.typeId() == QMetaType::QString) {
        bool ok = false;
        const double value = QLocale::c().toDouble(stored.toString().trimmed(), &ok);
        if (!ok)
            throw EngineError(QStringLiteral("'%1' in field %2 of table %3 is not a valid number.")
                                  .arg(stored.toString(), fieldName, tableLabel));
        return value;
    }
    return stored.toDouble();
}

double FieldCodec::toDays(const QVariant& stored) const {
    if (!stored.isValid())
        return 0;
    // A Date reads as whole days; other types go through toFloat, so a Time gives its fraction and
    // a DateTime its days.
    if (type == FieldType::Date)
        return std::trunc(stored.toDouble());
    return toFloat(stored);
}

bool FieldCodec::toBool(const QVariant& stored) const {
    if (!stored.isValid())
        return false;
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed();
        // Text is judged by its first letter, so "yes", "True" and "t" all give true. "1" and "0"
        // must match exactly, and anything else raises EngineError.
        const QChar c = text.isEmpty() ? QChar() : text.at(0).toUpper();
        if (c == QLatin1Char('T') || c == QLatin1Char('Y') || text == QLatin1String("1"))
            return true;
        if (c == QLatin1Char('F') || c == QLatin1Char('N') || text == QLatin1String("0"))
            return false;
        throw EngineError(QStringLiteral("'%1' in field %2 of table %3 is not a valid logical value.")
                              .arg(text, fieldName, tableLabel));
    }
    // Stored numbers are true when nonzero.
    return stored.toDouble() != 0;
}

// Moves Alpha and Memo text instead of copying it; every other case goes to the const overload.
QVariant FieldCodec::toCaller(QVariant&& stored) const {
    if (stored.typeId() == QMetaType::QString && (type == FieldType::Alpha || type == FieldType::Memo))
        return std::move(stored);
    return toCaller(static_cast<const QVariant&>(stored));
}

// The common column forms are built straight from the statement, without a stored QVariant in
// between. Every other combination of SQLite type and field type falls back to columnStored and
// toCaller.
void FieldCodec::columnToCaller(sqlite3_stmt* statement, int column, QVariant& cell) const {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            cell = QVariant();
            return;
        case SQLITE_TEXT:
            if (type == FieldType::Alpha || type == FieldType::Memo) {
                cell = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                                  sqlite3_column_bytes(statement, column)));
                return;
            }
            break;
        case SQLITE_INTEGER:
            if (type == FieldType::Logical) {
                cell = QVariant(sqlite3_column_int64(statement, column) != 0);
                return;
            }
            if (type == FieldType::ShortInt || type == FieldType::Integer) {
                // The 64-bit column value is narrowed to int, as toCaller does for ShortInt and
                // Integer.
                cell = QVariant(int(sqlite3_column_int64(statement, column)));
                return;
            }
            break;
        default:
            break;
    }
    cell = toCaller(columnStored(statement, column));
}

QVariant FieldCodec::toCaller(const QVariant& stored) const {
    if (!stored.isValid())
        return QVariant();
    // The forms the files hold for the common types, handed on without a conversion: a text as it is,
    // a logical or an integer stored as an integer.
    const int storedType = stored.typeId();
    // These fast paths give the same results as the switch below, without its conversions.
    if (storedType == QMetaType::QString && (type == FieldType::Alpha || type == FieldType::Memo))
        return stored;
    if (storedType == QMetaType::LongLong) {
        if (type == FieldType::Logical)
            return QVariant(stored.toLongLong() != 0);
        if (type == FieldType::ShortInt || type == FieldType::Integer)
            return QVariant(int(stored.toLongLong()));
    }
    switch (type) {
        case FieldType::Alpha:
        case FieldType::Memo:
            return QVariant(toString(stored));
        case FieldType::Logical:
            return QVariant(toBool(stored));
        case FieldType::ShortInt:
        case FieldType::Integer:
            return QVariant(int(toInteger(stored)));
        case FieldType::Number:
        case FieldType::Money:
            return QVariant(toFloat(stored));
        case FieldType::Date:
        case FieldType::Time:
        // Date, Time and DateTime reach callers as days (a double), with a Time as its fraction of
        // a day.
        case FieldType::DateTime:
            return QVariant(toDays(stored));
        case FieldType::Unknown:
            return stored;
    }
    return stored;
}

// ---------------------------------------------------------------------------------------------------
// Field

Field::Field(Table* table, int index, const QString& name, FieldType type, int size)
    : m_table(table), m_index(index), m_name(name), m_type(type), m_size(size) {}

namespace {
// The value the table's cursor holds for field index. An invalid QVariant means null.
const QVariant& storedValue(Table* table, int index) {
    return table->cursor().storedValue(index);
}
}  // namespace

bool Field::IsNull() const {
    return !storedValue(m_table, m_index).isValid();
}
// Writes null straight to the cursor without the codec, so no width or range check applies.
void Field::Clear() {
    m_table->cursor().setValue(m_index, QVariant());
}

QString Field::AsString() const {
    return m_table->cursor().codec(m_index).toString(storedValue(m_table, m_index));
}
QString Field::Text() const {
    return AsString();
}

qint32 Field::AsInteger() const {
    const qint64 value = m_table->cursor().codec(m_index).toInteger(storedValue(m_table, m_index));
    // The 64-bit result is clamped rather than wrapped: a stored 5000000000 reads as 2147483647.
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool Field::AsBoolean() const {
    return m_table->cursor().codec(m_index).toBool(storedValue(m_table, m_index));
}
double Field::AsFloat() const {
    return m_table->cursor().codec(m_index).toFloat(storedValue(m_table, m_index));
}
double Field::AsDateTime() const {
    return m_table->cursor().codec(m_index).toDays(storedValue(m_table, m_index));
}
QVariant Field::AsVariant() const {
    return m_table->cursor().codec(m_index).toCaller(storedValue(m_table, m_index));
}

// Each setter converts first, so a value the codec refuses raises EngineError before the cursor's
// value changes.
void Field::SetAsString(const QString& value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromString(value));
}

void Field::SetAsInteger(qint32 value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromInteger(value));
}

void Field::SetAsBoolean(bool value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromBool(value));
}

void Field::SetAsFloat(double value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromFloat(value));
}

void Field::SetAsDateTime(double value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromDays(value));
}

void Field::SetAsVariant(const QVariant& value) {
    TableCursor& cursor = m_table->cursor();
    cursor.setValue(m_index, cursor.codec(m_index).fromCaller(value));
}

}  // namespace tables
