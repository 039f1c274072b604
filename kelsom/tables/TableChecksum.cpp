/*
 * Builds an order-independent checksum of a table's records. Each record's values are turned into
 * a tagged, length-prefixed byte form in m_record between beginRecord and endRecord. endRecord
 * hashes those bytes twice with different seeds and adds each hash into one of two 64-bit lanes.
 * Calls must run beginRecord, then addValue once per field, then endRecord, for each record.
 */
#include "TableChecksum.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace tables {

namespace {

constexpr qint64 kMsPerDay = 86400000;

template <typename T>
void appendRaw(QByteArray& out, T value) {
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

void appendCanonical(QByteArray& out, FieldType type, const QVariant& value) {
    // Null and invalid values both become one byte, which no tagged form below starts with.
    if (!value.isValid() || value.isNull()) {
        out += '\x01';
        return;
    }
    const int kind = value.typeId();
    // Only a LongLong counts as an integer; an int of another type falls through to the text form
    // with its type id.
    const bool integer = kind == QMetaType::LongLong;
    const bool real = kind == QMetaType::Double;
    switch (type) {
        case FieldType::Logical:
            if (integer) {
                out += value.toLongLong() ? "L1" : "L0";
                return;
            }
            break;
        case FieldType::ShortInt:
        case FieldType::Integer:
        case FieldType::Date:
        case FieldType::Time:
            if (integer) {
                out += 'I';
                appendRaw(out, qint64(value.toLongLong()));
                return;
            }
            break;
        case FieldType::Number:
        case FieldType::Money:
            if (integer || real) {
                double number = value.toDouble();
                // -0.0 compares equal to 0, so this stores +0.0. Integer 5 and real 5.0 then give
                // the same bits.
                if (number == 0)
                    number = 0;  // no negative zero: the server's money has none
                quint64 bits;
                std::memcpy(&bits, &number, sizeof bits);
                out += 'R';
                appendRaw(out, bits);
                return;
            }
            break;
        case FieldType::DateTime:
            if (integer || real) {
                const double days = value.toDouble();
                double whole = std::trunc(days);
                // Example: 1.5 days gives whole 1, ms 43200000; -1.25 gives whole -1, ms 21600000.
                // A fraction that rounds to a full day carries into whole, away from zero.
                qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
                if (ms >= kMsPerDay) {
                    ms -= kMsPerDay;
                    whole += days >= 0 ? 1 : -1;
                }
                out += 'D';
                appendRaw(out, qint64(whole));
                appendRaw(out, ms);
                return;
            }
            break;
        case FieldType::Alpha:
        case FieldType::Memo:
        case FieldType::Unknown:
            break;
    }
    // Text, and whatever a field holds that its type does not: compared as it is, with its kind.
    out += 'T';
    // The type id and the length prefix keep differently typed values and adjacent fields from
    // running together.
    appendRaw(out, qint32(kind));
    if (kind == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        appendRaw(out, qint64(bytes.size()));
        out += bytes;
        return;
    }
    const QString text = value.toString();  // shared with the value, not copied
    appendRaw(out, qint64(text.size()));
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
}

// A 64-bit hash of bytes, a word at a time, the same on every machine and in every version of the
// program (the checksums it prints may be compared between runs).
quint64 mixBits(quint64 x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Two 64-bit hashes of the same bytes with different seeds, in one pass.
void hashBytes(const char* data, qsizetype size, quint64* first, quint64* second) {
    constexpr quint64 kSeed1 = 0x9e3779b97f4a7c15ULL, kSeed2 = 0xc2b2ae3d27d4eb4fULL;
    // Seeding with the length makes inputs of different lengths start from different states.
    quint64 a = mixBits(kSeed1 ^ quint64(size)), b = mixBits(kSeed2 ^ quint64(size));
    for (; size >= 8; data += 8, size -= 8) {
        const quint64 word = qFromLittleEndian<quint64>(data);
        a = mixBits(a ^ word) + kSeed1;
        b = mixBits(b ^ word) + kSeed2;
    }
    quint64 tail = 0;
    // The last 0–7 bytes are packed little-endian into the low bits. Their count goes in the top
    // byte, so 11 bytes hash one word plus a tail tagged 3<<56.
    for (qsizetype i = 0; i < size; ++i) tail |= quint64(quint8(data[i])) << (8 * i);
    tail ^= quint64(size) << 56;
    *first = mixBits(a ^ tail);
    *second = mixBits(b ^ tail);
}

}  // namespace

void TableChecksum::beginRecord(qint64 place) {
    // resize(0) empties the buffer but keeps its allocation for the next record.
    m_record.resize(0);
    if (place >= 0)
        appendRaw(m_record, place);
}

void TableChecksum::addValue(FieldType type, const QVariant& stored) {
    appendCanonical(m_record, type, stored);
}

void TableChecksum::endRecord() {
    quint64 first, second;
    hashBytes(m_record.constData(), m_record.size(), &first, &second);
    // Unsigned addition wraps and commutes, so the lanes don't depend on record order.
    m_lanes[0] += first;
    m_lanes[1] += second;
    ++m_records;
}

QString TableChecksum::text() const {
    // Width 16, base 16, padded with '0'.
    return QStringLiteral("%1").arg(m_lanes[0], 16, 16, QLatin1Char('0'));
}

}  // namespace tables
