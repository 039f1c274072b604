#include "BulkTestSupport.h"

#include <gtest/gtest.h>

#include "Installation.h"
#include "UsersTestSupport.h"
#include "common/Utilities.h"
#include "tables/SqlFile.h"

quillsim::CreateOptions BulkOptions() {
    quillsim::CreateOptions options = TestInstallation::Tiny();
    options.contacts = 60;
    options.events = 60;
    // Turning the journal on gives the installation a change journal, so ExpectReplaced has
    // entries to match against changed records.
    options.journal = true;
    return options;
}

const QList<WorkTable>& WorkTables() {
    // TakeSnapshot and ExpectReplaced both walk this list. The third value is what a journal
    // entry's `database` field must equal, for example 1 for an EVENT.DB change. Only the
    // CONTACT.DB and EVENT.DB entries carry the record's DB.
    static const QList<WorkTable> tables{{"CONTACT.DB", "recno", 0, true},
                                         {"EVENT.DB", "erecno", 1, true},
                                         {"holiday.DB", "twinfoldno", 6, false},
                                         {"Steps.DB", "twinfoldno", 4, false},
                                         {"actions.DB", "twinfoldno", 3, false}};
    return tables;
}

Snapshot TakeSnapshot(tables::Session& session) {
    Snapshot snapshot;
    for (const WorkTable& t : WorkTables()) snapshot.insert(t.file, readTable(session, t.file));
    return snapshot;
}

// The owner matches searchId only after trailing blanks are stripped, so a stored "JS " counts as
// "JS". Events are split by their completed flag. Steps.DB, actions.DB and any other unlisted file
// fall through to request.marketing.
bool Selected(const bulk::ReplaceRequest& request, const QString& file, const QVariantMap& record) {
    if (TrimTrailing(record.value("who").toString()) != request.searchId)
        return false;
    if (file == "CONTACT.DB")
        return request.contacts;
    if (file == "EVENT.DB")
        return record.value("completed").toBool() ? request.doneEvents : request.notDoneEvents;
    if (file == "holiday.DB")
        return request.holidays;
    return request.marketing;
}

QMap<QString, int> ExpectReplaced(TestInstallation& inst, const Snapshot& before, const bulk::ReplaceRequest& request,
                                  const QStringList& completeFiles) {
    // The journal's entries by record key; each is checked off by its changed record.
    QMultiMap<QString, QVariantMap> entries;
    // Entries are keyed by their recno text, which is looked up with the record's key field.
    // Matched entries are removed, so whatever is left at the end is unclaimed.
    for (const QVariantMap& e : journalEntries(inst.session)) entries.insert(e.value("recno").toString(), e);

    QMap<QString, int> changedByFile;
    for (const WorkTable& t : WorkTables()) {
        SCOPED_TRACE(t.file.toStdString());
        const QList<QVariantMap> now = readTable(inst.session, t.file);
        const QList<QVariantMap>& was = before.value(t.file);
        EXPECT_EQ(now.size(), was.size());
        int changed = 0;
        // Records are compared by position, so each table must read back in the same order as in
        // the snapshot. The min stops a size mismatch, already reported above, from indexing past
        // either list.
        for (int i = 0; i < std::min(now.size(), was.size()); ++i) {
            const QString key = was[i].value(t.key).toString();
            QVariantMap expected = was[i];
            // A record counts as changed when its `who` differs. It also counts when it is
            // selected in a table listed in completeFiles, so a selected record left unchanged
            // there fails the record comparison below instead of passing.
            const bool isChanged = now[i].value("who") != was[i].value("who") ||
                                   (Selected(request, t.file, was[i]) && completeFiles.contains(t.file));
            if (isChanged) {
                EXPECT_TRUE(Selected(request, t.file, was[i])) << "changed but not chosen: " << key.toStdString();
                expected["who"] = request.replacement;
                ++changed;
                // Each changed record must have exactly one entry under its key. The first one is
                // used so that its fields can still be checked.
                const QList<QVariantMap> mine = entries.values(key);
                EXPECT_EQ(mine.size(), 1) << "entries of " << key.toStdString();
                if (mine.isEmpty())
                    continue;
                const QVariantMap& e = mine.first();
                EXPECT_EQ(e.value("database").toInt(), t.number);
                EXPECT_EQ(e.value("action").toInt(), 0);
                EXPECT_EQ(e.value("fieldname").toString(), "who");
                EXPECT_EQ(e.value("to").toString(), request.replacement);
                // An entry carries the record's DB only for tables marked carriesDb; for the other
                // tables the entry's db must be empty.
                EXPECT_EQ(e.value("db").toString(), t.carriesDb ? was[i].value("db").toString() : QString());
                entries.remove(key);
            }
            // The whole record must equal the snapshot, with `who` replaced only where it changed,
            // so an edit to any other field fails here.
            EXPECT_EQ(now[i], expected) << "record " << key.toStdString();
        }
        changedByFile.insert(t.file, changed);
    }
    EXPECT_TRUE(entries.isEmpty()) << entries.size() << " entries without a change, first for "
                                   << entries.firstKey().toStdString();
    return changedByFile;
}

QString IntegrityCheck(const TestInstallation& inst, const QString& fileName) {
    tables::SqlFile file(inst.tablePath(fileName), quillsim::TablePassword(inst.root, fileName));
    tables::SqlFile::Statement check(file, "PRAGMA integrity_check");
    QStringList result;
    while (check.Step()) result << check.Column(0).toString();
    return result.join('\n');
}
