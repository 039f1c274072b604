// SqlFile: making protected and unprotected table files, statements, and the key derivation that
// lets the engine open a protected file with a raw key.

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <QFile>
#include <QTemporaryDir>

#include "tables/DateTime.h"
#include "tables/EngineError.h"
#include "tables/SqlFile.h"

using namespace tables;

TEST(SqlFile, MakesAndReadsProtectedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("T.DB");
    {
        // The inner scope closes the created file before the same path is opened again below.
        SqlFile file(path, "secretx", SqlFile::Mode::Create);
        file.Exec(R"(CREATE TABLE "t" ("k" VARCHAR(3) PRIMARY KEY, "to" VARCHAR(10), "n" INTEGER) WITHOUT ROWID)");
        SqlFile::Statement insert(file, R"(INSERT INTO "t" VALUES (?, ?, ?))");
        insert.Bind(1, QString("007"));
        // An invalid QVariant binds NULL, and Column(1) later returns it as an invalid QVariant.
        insert.Bind(2, QVariant());
        insert.Bind(3, 42);
        // Step returns false for a statement that yields no row, as an INSERT does once it has
        // run.
        EXPECT_FALSE(insert.Step());
    }
    // Opening an existing protected file needs its passphrase: a wrong or empty one raises, and
    // Create refuses a path that already holds a file.
    EXPECT_THROW(SqlFile(path, "wrong"), EngineError);
    EXPECT_THROW(SqlFile(path, ""), EngineError);
    EXPECT_THROW(SqlFile(path, "secretx", SqlFile::Mode::Create), EngineError);
    SqlFile file(path, "secretx");
    SqlFile::Statement select(file, R"(SELECT "k", "to", "n" FROM "t")");
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.Column(0).toString(), "007");  // text affinity keeps the leading zeros
    EXPECT_FALSE(select.Column(1).isValid());
    EXPECT_EQ(select.Column(2).toLongLong(), 42);
    EXPECT_FALSE(select.Step());
}

TEST(SqlFile, DerivedRawKeyOpensPassphraseFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("T.DB");
    {
        SqlFile file(path, "abcdefg", SqlFile::Mode::Create);
        file.Exec("CREATE TABLE t (a INTEGER)");
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray salt = raw.read(16);
    raw.close();
    // A protected file does not begin with the plain SQLite header, so its first 16 bytes are the
    // salt SQLCipher stored.
    ASSERT_NE(salt, QByteArray("SQLite format 3\0", 16));
    const QByteArray key = DeriveTableKey("abcdefg", salt);
    ASSERT_EQ(key.size(), 32);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // SQLCipher's x'…' form takes the 32 bytes as the key itself and skips its own passphrase
    // derivation. The query therefore succeeds only if DeriveTableKey matches the engine's
    // derivation.
    const QByteArray rawKey = "x'" + key.toHex() + "'";
    sqlite3_key(db, rawKey.constData(), rawKey.size());
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(SqlFile, KnownPbkdf2Vector) {
    // PBKDF2-HMAC-SHA1, "password", "salt", 64000 rounds, 32 bytes, computed independently; the
    // second 20-byte block checks the block chaining.
    EXPECT_EQ(DeriveTableKey("password", "salt").toHex(),
              "a8bfcee38a97723bdb66e32e096ba15b96dcd8ca6631a3ed85837a12597d2e3e");
}

TEST(DateTime, DaysAndFractions) {
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2; an invalid date also gives 0.
    EXPECT_EQ(DateToDays(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(DateToDays(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(DateToDays(QDate()), 0);
    EXPECT_EQ(DaysToDate(45000.75), QDate(2023, 3, 15));
    EXPECT_DOUBLE_EQ(TimeToFraction(QTime(6, 0)), 0.25);
    EXPECT_EQ(FractionToTime(45000.75), QTime(18, 0));
    EXPECT_EQ(DaysToDateTime(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    // The fraction rounds up to a whole day, so the carry moves the date to 1899-12-31 at midnight
    // instead of showing a time just before it.
    EXPECT_EQ(DaysToDateTime(0.99999999999), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
}
