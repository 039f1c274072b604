#pragma once
// Direct access to one table file for tools and bulk work outside the cursor model: the host
// simulator making its tables, benchmarks measuring the floor, the engine's own consistent copies.
// Program code uses Table; only the engine, quillsim and benchmarks use this.

#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tables {

class SqlFile {
public:
    enum class Mode { OpenExisting, Create };
    // Opens a table file, protected with password (empty: unprotected). Create makes a new file
    // (an existing file of that name is an error). Raises EngineError on failure.
    SqlFile(const QString& path, const QString& password, Mode mode = Mode::OpenExisting);
    ~SqlFile();
    SqlFile(const SqlFile&) = delete;
    SqlFile& operator=(const SqlFile&) = delete;

    void Exec(const QString& sql);  // one or more statements without results

    class Statement {
    public:
        Statement(SqlFile& file, const QString& sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        void Bind(int index, const QVariant& value);  // 1-based; invalid QVariant binds NULL
        bool Step();                                  // true while a row is available
        void Reset();                                 // for the next Bind/Step round
        int ColumnCount() const;
        QVariant Column(int index) const;             // 0-based; NULL gives an invalid QVariant
    private:
        SqlFile& m_file;
        sqlite3_stmt* m_stmt = nullptr;
    };

    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// Derives the SQLCipher key of a protected file from a password and the file's salt (its first 16
// bytes), as SQLCipher itself does for a passphrase: PBKDF2-HMAC-SHA1, 64000 rounds, 32 bytes.
QByteArray DeriveTableKey(const QString& password, const QByteArray& salt);

}  // namespace tables
