#pragma once
// What the bulk maintenance tests share: the sample installation they work on, the five work tables
// of a replacement with their journal numbers, snapshots of those tables, SQL run on a table file to
// inject a failure or check its integrity, and the records a replacement is expected to change.

#include <QList>
#include <QMap>
#include <QVariantMap>

#include "TestInstallation.h"
#include "bulk/ReplaceUserIds.h"

// A small office with merge.db: 3 users (ADM, JS, MKT), 2 databases, 60 contacts, 60 events.
quillsim::CreateOptions BulkOptions();

// A work table of the replacement: its file, key field, journal table number, whether entries carry DB.
struct WorkTable {
    QString file;
    QString key;
    int number;
    bool carriesDb;
};
const QList<WorkTable>& WorkTables();

// Every record of each work table, by file name, in table order (lower-case field names).
using Snapshot = QMap<QString, QList<QVariantMap>>;
Snapshot TakeSnapshot(tables::Session& session);

// Whether the request selects the record of that work table (the rule of the replace dialog).
bool Selected(const bulk::ReplaceRequest& request, const QString& file, const QVariantMap& record);

// Checks the work tables and the journal against `before`: a record changed only in `who`, only when
// the request selects it, and then to the replacement; every selected record of the tables in
// `completeFiles` changed; the journal holds exactly one entry per changed record (action 0, field
// "who", the record's key, table number and DB) and nothing else. Returns the changed records by file.
QMap<QString, int> ExpectReplaced(TestInstallation& inst, const Snapshot& before, const bulk::ReplaceRequest& request,
                                  const QStringList& completeFiles);

// PRAGMA integrity_check of a table file (shared directory only): "ok" when sound.
QString IntegrityCheck(const TestInstallation& inst, const QString& fileName);
