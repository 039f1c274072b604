#pragma once
// Tiny quillsim installations for the journal tests, their own engine session each, and a reader of
// the journal table as the merge add-on sees it.

#include <QTemporaryDir>
#include <QVector>
#include <memory>

#include "Installation.h"
#include "tables/Session.h"
#include "tables/Table.h"

// One entry of merge.db, field by field.
struct JournalEntry {
    QString recno;
    double dateGMT = 0;
    double time = 0;
    QString who;
    int database = -1;
    int action = -1;
    QString fieldname;
    QString to;
    QString memo;
    QString DB;
};

class TestInstallation {
public:
    explicit TestInstallation(bool journal, int contacts = 12);
    ~TestInstallation();

    const quillsim::InstallationPaths& paths() const { return m_paths; }
    tables::Session& session() { return *m_session; }
    QString dataFile(const QString& name) const { return m_paths.tablePath(name); }

    // The journal's entries in insertion order, read through a separate session.
    QVector<JournalEntry> entries() const;

private:
    QTemporaryDir m_dir;
    quillsim::InstallationPaths m_paths;
    std::unique_ptr<tables::Session> m_session;
};
