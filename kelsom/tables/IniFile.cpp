#include "IniFile.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>

namespace tables {

namespace {

// The parser library as the platform builds it treats " ;" inside a value as the start of a comment,
// an indented line as the continuation of the value above, ":" like "=" and lines beyond 200 bytes as
// two lines; profile files know none of that. So the lines reach it with their leading blanks taken
// off and with ";" and ":" (and the escape byte itself) escaped, and a line too long for its buffer
// hands over its name with a mark in place of the value, which is then taken whole from the line.
constexpr char kEscape = '\x01';
const QByteArray kLongValueMark = QByteArrayLiteral("\x01L");

QByteArray escaped(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case kEscape:
                out +=
                    "\x01"
                    "e";
                break;
            case ';':
                out +=
                    "\x01"
                    "s";
                break;
            case ':':
                out +=
                    "\x01"
                    "c";
                break;
            default:
                out += c;
        }
    }
    return out;
}

QByteArray unescaped(const char* text) {
    QByteArray out;
    for (const char* p = text; *p; ++p) {
        if (*p != kEscape || !p[1]) {
            out += *p;
            continue;
        }
        ++p;
        out += *p == 's' ? ';' : *p == 'c' ? ':' : kEscape;
    }
    return out;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArray trimmedLeft(const QByteArray& line) {
    qsizetype start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    return line.mid(start);
}

// A value's surrounding quotes go, as profile files read them: one pair of the same kind.
QByteArray withoutQuotes(const QByteArray& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

struct IniParse {
    IniFile* file = nullptr;
    int next = 0;  // the next line to hand to the parser
    bool utf8 = true;
    QString section;

    QString decode(const QByteArray& bytes) const {
        return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }

    static char* reader(char* buffer, int size, void* stream) {
        auto* self = static_cast<IniParse*>(stream);
        if (self->next >= self->file->m_lines.size())
            return nullptr;
        const int index = self->next++;
        const QByteArray line = trimmedLeft(self->file->m_lines.at(index));
        QByteArray fed;
        if (line.isEmpty() || line.front() == ';' || line.front() == '#') {
            fed = line.left(1);  // a blank line or a comment: its text does not matter
        } else if (line.front() == '[') {
            // Entries are filed under the section this reader saw last, so a name too long for the
            // parser's buffer still heads its entries.
            const qsizetype close = line.indexOf(']');
            if (close > 0) {
                const QByteArray name = line.mid(1, close - 1).trimmed();
                self->section = self->decode(name);
                self->file->m_headers.append({self->section, index});
                fed = "[" + escaped(name) + "]";
                if (fed.size() > size - 2)
                    fed = "[]";
            }
        } else if (line.indexOf('=') > 0) {
            const qsizetype equals = line.indexOf('=');
            fed = escaped(line.left(equals)) + "=" + escaped(line.mid(equals + 1));
            if (fed.size() > size - 2)
                fed = escaped(line.left(equals)) + "=" + kLongValueMark;
        }
        // Anything else (a line without "=", or one starting with it) is no entry.
        if (fed.size() > size - 2)
            fed.clear();
        std::memcpy(buffer, fed.constData(), size_t(fed.size()));
        buffer[fed.size()] = '\n';
        buffer[fed.size() + 1] = '\0';
        return buffer;
    }

    static int handler(void* user, const char* sectionText, const char* name, const char* value) {
        auto* self = static_cast<IniParse*>(user);
        const int index = self->next - 1;
        Q_UNUSED(sectionText);  // the section as read by the reader, with case and blanks as written
        QByteArray raw;
        if (kLongValueMark == value) {
            const QByteArray line = self->file->m_lines.at(index);
            raw = line.mid(line.indexOf('=') + 1).trimmed();
        } else {
            raw = unescaped(value);
        }
        self->file->m_entries.append(
            {self->section, self->decode(unescaped(name)), self->decode(withoutQuotes(raw)), index});
        return 1;
    }
};

IniFile IniFile::parse(const QByteArray& text) {
    IniFile file;
    QByteArray body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    file.m_crlf = body.contains("\r\n");
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        file.m_lines.append(line);
    }
    if (!file.m_lines.isEmpty() && file.m_lines.back().isEmpty() && body.endsWith('\n'))
        file.m_lines.removeLast();  // the ending of the last line is no line of its own

    IniParse state;
    state.file = &file;
    // Files written on Windows are often in the local 8-bit code page rather than UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(body);  // decodes when converted: only then is hasError() known
    state.utf8 = !utf8.hasError();
    ini_parse_stream(&IniParse::reader, &state, &IniParse::handler, &state);
    return file;
}

IniFile IniFile::load(const QString& path) {
    QFile source(path);
    if (!source.exists())
        return IniFile();
    if (!source.open(QIODevice::ReadOnly)) {
        IniFile file;
        file.m_exists = true;
        file.m_error = QStringLiteral("%1 cannot be read: %2").arg(path, source.errorString());
        return file;
    }
    IniFile file = parse(source.readAll());
    file.m_exists = true;
    return file;
}

QString IniFile::value(const QString& section, const QString& name, const QString& fallback) const {
    for (const Entry& entry : m_entries) {
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
            entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return fallback;
}

bool IniFile::contains(const QString& section, const QString& name) const {
    for (const Entry& entry : m_entries) {
        if (entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
            entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList IniFile::sections() const {
    QStringList names;
    for (const Header& header : m_headers) names << header.name;
    return names;
}

bool IniFile::setValue(const QString& section, const QString& name, const QString& value) {
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return false;
    QByteArray text = value.toUtf8();
    const bool changedByReading =
        !text.isEmpty() && (isBlank(text.front()) || isBlank(text.back()) || withoutQuotes(text).size() != text.size());
    if (changedByReading)
        text = '"' + text + '"';

    auto sameSection = [&](const QString& other) { return other.compare(section, Qt::CaseInsensitive) == 0; };
    for (Entry& entry : m_entries) {
        if (sameSection(entry.section) && entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            m_lines[entry.line] = entry.name.toUtf8() + '=' + text;
            entry.value = value;
            return true;
        }
    }
    const QByteArray line = name.toUtf8() + '=' + text;
    for (int h = 0; h < m_headers.size(); ++h) {
        if (!sameSection(m_headers[h].name))
            continue;
        // After the section's last entry, or right under its header when it has none.
        const int end = h + 1 < m_headers.size() ? m_headers[h + 1].line : int(m_lines.size());
        int at = m_headers[h].line + 1;
        for (const Entry& entry : m_entries)
            if (entry.line > m_headers[h].line && entry.line < end)
                at = entry.line + 1;
        m_lines.insert(at, line);
        for (Entry& entry : m_entries)
            if (entry.line >= at)
                ++entry.line;
        for (Header& header : m_headers)
            if (header.line >= at)
                ++header.line;
        m_entries.append({m_headers[h].name, name, value, at});
        return true;
    }
    if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
        m_lines.append(QByteArray());
    m_headers.append({section, int(m_lines.size())});
    m_lines.append('[' + section.toUtf8() + ']');
    m_entries.append({section, name, value, int(m_lines.size())});
    m_lines.append(line);
    return true;
}

bool IniFile::save(const QString& path, QString* error, int mode) const {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, why);
        return false;
    };
    struct stat existing {};
    const QByteArray target = QFile::encodeName(path);
    const bool hadFile = ::stat(target.constData(), &existing) == 0;
    const QByteArray temporary = QFile::encodeName(
        QFileInfo(path).absolutePath() + QStringLiteral("/.%1.new-%2").arg(QFileInfo(path).fileName()).arg(::getpid()));
    ::unlink(temporary.constData());
    const mode_t createMode = mode >= 0 ? mode_t(mode) : hadFile ? (existing.st_mode & 07777) : 0666;
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray text;
    const char* ending = m_crlf ? "\r\n" : "\n";
    for (const QByteArray& line : m_lines) text += line + ending;
    bool ok = true;
    int why = 0;
    // The umask has no say over an explicit or kept mode.
    if ((mode >= 0 || hadFile) && ::fchmod(fd, createMode) != 0) {
        ok = false;
        why = errno;
    }
    if (ok && ::write(fd, text.constData(), size_t(text.size())) != text.size()) {
        ok = false;
        why = errno ? errno : ENOSPC;
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        return fail(QString::fromLocal8Bit(std::strerror(why)));
    }
    return true;
}

}  // namespace tables
