#include "ServerDecode.h"

#include <QtEndian>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "ServerCursor.h"

#include <libpq-fe.h>

namespace tables {

namespace {

// The server's binary dates and times count from 1 January 2000; the stored form's days from
// 30 December 1899, 36,526 days earlier.
constexpr qint64 kDaysToServerEpoch = 36526;
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kUsPerDay = kMsPerDay * 1000;

template <typename T>
T bigEndian(const char* data) {
    return qFromBigEndian<T>(data);
}

// A signed integer of 2, 4 or 8 bytes (the column's width tells which: "integer" fields may be bigint).
qint64 integerOf(const char* data, int length) {
    switch (length) {
        case 2:
            return bigEndian<qint16>(data);
        case 4:
            return bigEndian<qint32>(data);
        case 8:
            return bigEndian<qint64>(data);
        default:
            return 0;
    }
}

double floatOf(const char* data, int length) {
    if (length == 4) {
        // A real column: the double its text form reads as (0.1, not the float's 0.100000001...), from
        // the shortest text that gives the float back, as the server writes it.
        const quint32 bits = bigEndian<quint32>(data);
        float value;
        memcpy(&value, &bits, 4);
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        return QByteArray::fromRawData(text, int(written.ptr - text)).toDouble();
    }
    if (length == 8) {
        const quint64 bits = bigEndian<quint64>(data);
        double value;
        memcpy(&value, &bits, 8);
        return value;
    }
    return 0;
}

// numeric: digit count, weight (the power of 10,000 of the first digit), sign, display scale, then its
// digits in base 10,000. Written out as decimal text and read as a double, so that a value comes out
// exactly as its text form would (12.5 and not 12.499999...).
double numericOf(const char* data, int length) {
    if (length < 8)
        return 0;
    const int count = bigEndian<qint16>(data);
    const int weight = bigEndian<qint16>(data + 2);
    const quint16 sign = bigEndian<quint16>(data + 4);
    if (sign == 0xC000)
        return std::numeric_limits<double>::quiet_NaN();
    if (sign == 0xD000)
        return std::numeric_limits<double>::infinity();
    if (sign == 0xF000)
        return -std::numeric_limits<double>::infinity();
    if (length < 8 + 2 * count)
        return 0;
    auto digit = [&](int k) { return k >= 0 && k < count ? int(bigEndian<qint16>(data + 8 + 2 * k)) : 0; };
    char text[512];
    int at = 0;
    auto put = [&](int value, bool padded) {
        char group[8];
        const int n = padded ? snprintf(group, sizeof group, "%04d", value) : snprintf(group, sizeof group, "%d", value);
        for (int i = 0; i < n && at < int(sizeof text) - 2; ++i) text[at++] = group[i];
    };
    if (sign == 0x4000)
        text[at++] = '-';
    if (weight < 0) {
        text[at++] = '0';
    } else {
        for (int power = weight; power >= 0; --power) put(digit(weight - power), power != weight);
    }
    const int lowest = weight - (count - 1);  // the power of the last digit
    if (lowest < 0) {
        text[at++] = '.';
        for (int power = -1; power >= lowest; --power) put(digit(weight - power), true);
    }
    text[at] = 0;
    return QByteArray::fromRawData(text, at).toDouble();
}

// Whole days and the milliseconds of the day (rounded) of a count of microseconds since the server's
// epoch; the days count from the stored form's.
void dayAndMs(qint64 us, qint64* day, qint64* ms) {
    qint64 days = us / kUsPerDay;
    qint64 rest = us % kUsPerDay;
    if (rest < 0) {
        rest += kUsPerDay;
        --days;
    }
    *day = days + kDaysToServerEpoch;
    *ms = std::llround(double(rest) / 1000.0);
}

}  // namespace

bool ServerBinaryReadable(FieldType type) {
    return type != FieldType::Unknown;
}

QVariant ServerStoredOfBinary(FieldType type, const char* data, int length) {
    switch (type) {
        case FieldType::Logical:
            return QVariant(qlonglong(length > 0 && data[0] != 0 ? 1 : 0));
        case FieldType::ShortInt:
        case FieldType::Integer:
            return QVariant(qlonglong(integerOf(data, length)));
        case FieldType::Number:
            return QVariant(floatOf(data, length));
        case FieldType::Money:
            return QVariant(numericOf(data, length));
        case FieldType::Date: {
            if (length != 4)
                return QVariant(qlonglong(0));
            const qint32 days = bigEndian<qint32>(data);
            // Infinite dates have no day: as their text would, they give the epoch.
            if (days == std::numeric_limits<qint32>::max() || days == std::numeric_limits<qint32>::min())
                return QVariant(qlonglong(0));
            return QVariant(qlonglong(days + kDaysToServerEpoch));
        }
        case FieldType::Time: {
            if (length != 8)
                return QVariant(qlonglong(0));
            return QVariant(qlonglong(std::llround(double(bigEndian<qint64>(data)) / 1000.0)));
        }
        case FieldType::DateTime: {
            if (length != 8)
                return QVariant(0.0);
            const qint64 us = bigEndian<qint64>(data);
            if (us == std::numeric_limits<qint64>::max() || us == std::numeric_limits<qint64>::min())
                return QVariant(0.0);
            // The whole days from the epoch, and the time of day as a fraction on the same side of it,
            // as the program's date-time values have it.
            qint64 day, ms;
            dayAndMs(us, &day, &ms);
            const double fraction = double(ms) / kMsPerDay;
            return QVariant(day >= 0 ? double(day) + fraction : double(day) - fraction);
        }
        default:
            return QVariant(QString::fromUtf8(data, length));
    }
}

QVariant ServerStoredAt(FieldType type, const pg_result* result, int row, int column) {
    if (PQgetisnull(result, row, column))
        return QVariant();
    const char* data = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    return PQfformat(result, column) == 1 ? ServerStoredOfBinary(type, data, length)
                                          : ServerStoredValue(type, data, length);
}

}  // namespace tables
