#pragma once
// The installation's settings files (tables.ini, NETDIR.INI, kelsom-passwords.ini) as administrators
// write them, by the rules of Windows profile files: section and key names match without regard to
// case, a value is taken literally after the first "=" (backslashes, ";" and "#" inside it are part of
// it), blanks around names and values are dropped and so are the quotes around a quoted value, lines
// that start with ";" or "#" are comments, blank lines and lines without "=" are ignored. Where a name
// occurs twice, the first one counts. Writing changes one line (or adds it) and keeps every other line
// of the file as it was: other sections, comments and the line endings.

#include <QList>
#include <QString>
#include <QStringList>

namespace tables {

class IniFile {
public:
    struct Entry {
        QString section;  // as written, without the brackets
        QString name;     // as written
        QString value;
        int line = 0;  // index into the file's lines
    };

    // Reads the file. A missing file reads as an empty one (exists() false); a file that exists but
    // cannot be read leaves error() set.
    static IniFile load(const QString& path);
    // The same rules applied to a text, for files read some other way.
    static IniFile parse(const QByteArray& text);

    bool exists() const { return m_exists; }
    const QString& error() const { return m_error; }

    // The value of the first entry of that name in a section of that name, or fallback when there is
    // none. An entry written "Name=" has the value "" (not the fallback).
    QString value(const QString& section, const QString& name, const QString& fallback = QString()) const;
    bool contains(const QString& section, const QString& name) const;
    // Every entry in file order.
    const QList<Entry>& entries() const { return m_entries; }
    // Every section header in file order, as written (a section may have no entries).
    QStringList sections() const;

    // Gives the first entry of that name in the section the value, or adds the entry at the end of the
    // first section of that name, or adds the section at the end of the file. A value that reading
    // would change (blanks at either end, quotes around it) is written in quotes so it reads back as
    // given. False when the value cannot be written on one line.
    bool setValue(const QString& section, const QString& name, const QString& value);

    // Writes the file through a new file in the same directory that then replaces it, so a reader
    // never sees half a file. mode: the new file's permission bits; -1 keeps those of the file it
    // replaces (or gives a new file the usual ones, 0666 less the umask). The file is created with
    // its final mode, never readable by others for a moment. False with a reason in *error.
    bool save(const QString& path, QString* error, int mode = -1) const;

private:
    struct Header {
        QString name;
        int line = 0;
    };
    friend struct IniParse;

    QList<QByteArray> m_lines;  // the file's lines without their endings
    QList<Entry> m_entries;
    QList<Header> m_headers;
    bool m_crlf = false;
    bool m_exists = false;
    QString m_error;
};

}  // namespace tables
