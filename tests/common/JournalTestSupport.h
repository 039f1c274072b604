#pragma once
// The journal tests' view of a sample installation: options for one with or without merge.db, and
// the journal's entries as the merge add-on reads them.

#include <QVector>

#include "TestInstallation.h"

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

// A tiny installation, with merge.db when journal is true.
quillsim::CreateOptions JournalOptions(bool journal, int contacts = 10);

// The journal's entries in insertion order, read through a session of its own.
QVector<JournalEntry> JournalEntries(const TestInstallation& installation);
