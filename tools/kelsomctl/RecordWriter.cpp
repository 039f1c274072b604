/*
 * Turns each record, a list of QVariants in column order, into one of four outputs. add() writes
 * TSV, JSON and JSON lines at once and flushes after each record, while aligned text is kept in
 * m_rows until finish() knows the widest cell of each column. finish() closes what add() left
 * open: the TSV header when no record came, the JSON array's closing bracket (or the whole empty
 * array), and the text table. jsonValue and escaped serve the JSON forms, and textOf gives the
 * cell text for TSV and text, so finish() must follow the last add().
 */
#include "RecordWriter.h"

namespace ctl {

namespace {

bool isLogical(const QVariant& value) {
    return value.typeId() == QMetaType::Bool;
}

// Only these numeric types go out bare in JSON; any other type, such as a QString holding digits,
// becomes a quoted string.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

// Backslash escapes for what would break a TSV line (tab, line breaks, the backslash itself) and,
// in JSON, also for the quote and every other control character.
QString escaped(const QString& text, bool json) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\':
                result += QStringLiteral("\\\\");
                break;
            case '\t':
                result += QStringLiteral("\\t");
                break;
            case '\n':
                result += QStringLiteral("\\n");
                break;
            case '\r':
                result += QStringLiteral("\\r");
                break;
            // A quote is escaped only in JSON, where it would end the string; TSV has no quoting,
            // so it stays as typed.
            case '"':
                result += json ? QStringLiteral("\\\"") : QString(c);
                break;
            default:
                if (json && c.unicode() < 0x20)
                    result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    result += c;
        }
    }
    return result;
}

}  // namespace

QString jsonValue(const QVariant& value) {
    // An invalid or null QVariant, which is how a record says "no value", is JSON null.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    if (isLogical(value))
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumber(value))
        return value.toString();
    return QLatin1Char('"') + escaped(value.toString(), true) + QLatin1Char('"');
}

RecordWriter::RecordWriter(Format format, QTextStream& out, const QList<Column>& columns, Shape shape)
    : m_format(format), m_out(out), m_columns(columns), m_shape(shape) {}

QString RecordWriter::jsonObject(const QVariantList& values) const {
    QStringList members;
    for (int i = 0; i < m_columns.size(); ++i)
        members.append(jsonValue(m_columns[i].field) + QLatin1Char(':') + jsonValue(values.value(i)));
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString RecordWriter::textOf(const QVariant& value) const {
    // No value is an empty cell in both text and TSV.
    if (!value.isValid() || value.isNull())
        return QString();
    if (isLogical(value)) {
        // People read yes/no in the aligned text; TSV keeps true/false like JSON.
        if (m_format == Format::Text)
            return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return value.toString();
}

void RecordWriter::add(const QVariantList& values) {
    switch (m_format) {
        case Format::Text: {
            QStringList row;
            for (int i = 0; i < m_columns.size(); ++i) row.append(textOf(values.value(i)));
            m_rows.append(row);
            return;
        }
        case Format::Tsv: {
            // The header goes out with the first record, so add() writes nothing before it and
            // finish() only needs it when no record came.
            if (!m_headerDone) {
                QStringList header;
                for (const Column& column : m_columns) header.append(column.field);
                m_out << header.join(QLatin1Char('\t')) << '\n';
                m_headerDone = true;
            }
            QStringList fields;
            for (int i = 0; i < m_columns.size(); ++i) fields.append(escaped(textOf(values.value(i)), false));
            m_out << fields.join(QLatin1Char('\t')) << '\n';
            // Each record is flushed at once, so a reader of a pipe sees it as it is added rather
            // than when the program ends.
            m_out.flush();
            return;
        }
        case Format::Json:
            // One document: the objects of a list go into one array, written as they come, on one line.
            if (m_shape == Shape::One)
                m_out << jsonObject(values) << '\n';
            else
                m_out << (m_count == 0 ? '[' : ',') << jsonObject(values);
            ++m_count;
            m_out.flush();
            return;
        case Format::JsonLines:
            m_out << jsonObject(values) << '\n';
            m_out.flush();
            return;
    }
}

void RecordWriter::finish() {
    // A second finish() writes nothing, so the header, the closing bracket or the table never
    // appear twice.
    if (m_finished)
        return;
    m_finished = true;
    if (m_format == Format::Tsv && !m_headerDone) {
        // A script reading the output still learns the fields when there is no record.
        QStringList header;
        for (const Column& column : m_columns) header.append(column.field);
        m_out << header.join(QLatin1Char('\t')) << '\n';
    }
    if (m_format == Format::Json && m_shape == Shape::List)
        m_out << (m_count == 0 ? QStringLiteral("[]\n") : QStringLiteral("]\n"));
    if (m_format == Format::Text) {
        QList<int> widths;
        // Each column starts as wide as its title and grows to its longest cell: the title "Who"
        // (3) with cells "JS" and "ADMIN" gives width 5.
        for (const Column& column : m_columns) widths.append(column.title.size());
        for (const QStringList& row : m_rows)
            for (int i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], int(row[i].size()));
        auto line = [&](const QStringList& cells) {
            QString text;
            for (int i = 0; i < cells.size(); ++i) {
                // Tabs and line breaks inside a value would break the columns: shown as spaces here.
                QString cell = cells[i];
                for (const QChar c : {QLatin1Char('\t'), QLatin1Char('\n'), QLatin1Char('\r')})
                    cell.replace(c, QLatin1Char(' '));
                // Every cell but the last is padded to its column's width and followed by two
                // spaces; the last is left unpadded, so lines carry no trailing spaces.
                text += i + 1 < cells.size() ? cell.leftJustified(widths[i]) + QStringLiteral("  ") : cell;
            }
            m_out << text << '\n';
        };
        QStringList titles;
        for (const Column& column : m_columns) titles.append(column.title);
        line(titles);
        for (const QStringList& row : m_rows) line(row);
    }
    m_out.flush();
}

}  // namespace ctl
