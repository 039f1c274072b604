/*
 * Writes values of the engine's stored form as elements of the server's array text form, for bulk
 * stores that bind a whole column as one array parameter. Whole numbers, dates and times are
 * written digit by digit straight into the array. Texts are quoted with backslash and double quote
 * escaped, taking a UTF-8 copy only when a character lies outside ASCII. Any other value goes
 * through ServerText and is quoted.
 */
#include "ServerEncode.h"

#include <QDate>
#include <QRegularExpression>

#include "ServerCursor.h"

namespace tables {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;

// Digits are gathered lowest first and written back reversed, zero-padded to width; the do-while
// gives zero as "0", and 7 at width 2 gives "07".
void appendDigits(QByteArray& out, qint64 value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0) out += digits[--n];
}

// Text in double quotes, backslash and double quote escaped; the bytes are UTF-8.
void appendQuoted(QByteArray& out, const char* data, qsizetype size) {
    out += '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

void appendText(QByteArray& out, const QString& text) {
    // Text of plain ASCII, as nearly every key and setting is, goes over without a converted copy.
    const ushort* data = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // One character of 0x80 or above sends the whole text through one UTF-8 conversion; below
        // that, each UTF-16 unit is its own byte.
        if (data[i] >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            appendQuoted(out, utf8.constData(), utf8.size());
            return;
        }
    }
    out += '"';
    for (qsizetype i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

qint64 wholeNumber(const QVariant& stored) {
    // A held qlonglong is read in place, without toLongLong's conversion.
    return stored.typeId() == QMetaType::LongLong ? *static_cast<const qlonglong*>(stored.constData())
                                                  : stored.toLongLong();
}

}  // namespace

void AppendArrayElement(QByteArray& array, qint64 value) {
    if (value < 0) {
        // The most negative qint64 cannot be negated, so QByteArray::number writes it.
        if (value == std::numeric_limits<qint64>::min()) {
            array += QByteArray::number(value);
            return;
        }
        array += '-';
        value = -value;
    }
    appendDigits(array, value, 1);
}

void AppendArrayElement(QByteArray& array, FieldType type, const QVariant& stored) {
    // An unquoted NULL is the array text's own no-value; a quoted "NULL" would be text.
    if (!stored.isValid() || stored.isNull()) {
        array += "NULL";
        return;
    }
    switch (type) {
        case FieldType::Logical:
            array += wholeNumber(stored) ? "t" : "f";
            return;
        case FieldType::ShortInt:
        case FieldType::Integer:
            AppendArrayElement(array, wholeNumber(stored));
            return;
        case FieldType::Date: {
            // Days count from 30 December 1899, so 45000 gives 2023-03-15; a year outside 1..9999
            // is left to ServerText.
            const QDate day = kDayZero.addDays(wholeNumber(stored));
            if (day.year() < 1 || day.year() > 9999)
                break;  // the general form below
            appendDigits(array, day.year(), 4);
            array += '-';
            appendDigits(array, day.month(), 2);
            array += '-';
            appendDigits(array, day.day(), 2);
            return;
        }
        case FieldType::Time: {
            // Wraps any count into one day, so -1000 ms gives 23:59:59.000.
            const qint64 ms = ((wholeNumber(stored) % kMsPerDay) + kMsPerDay) % kMsPerDay;
            appendDigits(array, ms / 3600000, 2);
            array += ':';
            appendDigits(array, ms / 60000 % 60, 2);
            array += ':';
            appendDigits(array, ms / 1000 % 60, 2);
            array += '.';
            appendDigits(array, ms % 1000, 3);
            return;
        }
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::Unknown:
            // Only a value held as QString goes straight in; any other form is left to ServerText.
            if (stored.typeId() == QMetaType::QString) {
                appendText(array, *static_cast<const QString*>(stored.constData()));
                return;
            }
            break;
        default:
            break;
    }
    // Numbers with a fraction, date-times and anything unusual: the server's text of it, quoted.
    const QByteArray text = ServerText(type, stored);
    appendQuoted(array, text.constData(), text.size());
}

QString ServerElementType(const QString& declared) {
    // "character varying(20)" -> "character varying", "numeric(19,4)" -> "numeric",
    // "time(3) without time zone" -> "time without time zone".
    static const QRegularExpression modifier(QStringLiteral("\\([^)]*\\)"));
    QString type = declared;
    type.remove(modifier);
    // simplified joins the two spaces left where a modifier stood between words.
    return type.simplified();
}

}  // namespace tables
