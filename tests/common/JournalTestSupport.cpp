/*
 * Builds options for a tiny sample installation with the journal switched on or off, and reads an
 * installation's merge table back into JournalEntry values, one per row.
 */
#include "JournalTestSupport.h"

#include "tables/Table.h"

quillsim::CreateOptions JournalOptions(bool journal, int contacts) {
    // Only the journal flag and the contact count differ from Tiny()'s settings.
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.journal = journal;
    options.contacts = contacts;
    return options;
}

QVector<JournalEntry> JournalEntries(const TestInstallation& installation) {
    // This session belongs to this call alone and is opened on installation.root.
    tables::Session reader;
    quillsim::OpenSession(installation.root, reader);
    tables::Table merge(QStringLiteral("QUILLDB"), QStringLiteral("merge"), QString(), reader);
    merge.Open();
    QVector<JournalEntry> result;
    // An empty table gives an empty vector.
    for (merge.First(); !merge.Eof(); merge.Next()) {
        JournalEntry e;
        e.recno = merge.FieldByName("recno").AsString();
        e.dateGMT = merge.FieldByName("dateGMT").AsDateTime();
        e.time = merge.FieldByName("time").AsDateTime();
        e.who = merge.FieldByName("who").AsString();
        e.database = merge.FieldByName("database").AsInteger();
        e.action = merge.FieldByName("action").AsInteger();
        e.fieldname = merge.FieldByName("fieldname").AsString();
        e.to = merge.FieldByName("to").AsString();
        e.memo = merge.FieldByName("memo").AsString();
        e.DB = merge.FieldByName("DB").AsString();
        result << e;
    }
    return result;
}
