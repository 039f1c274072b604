#pragma once
// A tiny user table for the data-aware controls: a temporary alias directory with one USERPREF.DB
// made through SqlFile (rows stored out of key order), a session configured for it and an open cursor.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "ModalDriver.h"
#include "tables/Session.h"
#include "tables/SqlFile.h"
#include "tables/Table.h"

class UserTableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        root.mkpath("data");
        root.mkpath("netctl");
        QFile ini(root.filePath("tables.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
        ini.write(QStringLiteral("[QUILLDB]\nPATH=%1\n").arg(root.filePath("data")).toUtf8());
        ini.close();
        {
            tables::SqlFile sql(root.filePath("data/USERPREF.DB"), QString(), tables::SqlFile::Mode::Create);
            sql.Exec(
                "CREATE TABLE userpref (Who VARCHAR(3) PRIMARY KEY, FullName VARCHAR(20), SuperUser LOGICAL, "
                "Logins INTEGER, Notes TEXT) WITHOUT ROWID;"
                "INSERT INTO userpref VALUES ('MKT', 'Marketing', NULL, 3, NULL);"
                "INSERT INTO userpref VALUES ('ADM', 'Administrator', 1, 1, 'first line');"
                "INSERT INTO userpref VALUES ('JS', 'Jane Smith', 0, 2, NULL);");
        }
        session = newSession();
        tblUserPref = std::make_unique<tables::Table>("QUILLDB", "USERPREF.DB", QString(), *session);
        tblUserPref->Open();
    }

    void TearDown() override { gui::closeLeftoverModals(); }

    std::unique_ptr<tables::Session> newSession() const {
        auto s = std::make_unique<tables::Session>();
        const QDir root(m_dir.path());
        s->SetConfigFile(root.filePath("tables.ini"));
        s->SetNetFileDir(root.filePath("netctl"));
        s->SetPrivateDir(m_dir.path());
        return s;
    }

    // A field of a record as stored, read through a fresh cursor.
    QString stored(const QString& who, const QString& field) const {
        tables::Table table("QUILLDB", "USERPREF.DB", QString(), *session);
        table.Open();
        if (!table.FindKey({who}))
            return QStringLiteral("<no record>");
        return table.FieldByName(field).AsString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<tables::Session> session;
    std::unique_ptr<tables::Table> tblUserPref;
};
