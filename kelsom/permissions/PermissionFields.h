#pragma once
// The permission fields: the 32 data rights and 13 tab flags of PERM.DB by name, the action run of
// PERM.DB (actBrowse .. actSetupScreen) and the system run of USERPREF.DB (sysBroadcast .. sysSetupWP)
// by position, and the captions of the two permission lists, item k standing for the run's field k.
// Field names are matched without regard to case; the runs' inner fields are reached by position only.

#include <QString>
#include <QStringList>

namespace tables {
class Table;
}

namespace perms {

// The 32 data rights, kind by kind (C, N, P, L, M, T, Q, S), each as view, add, change, delete.
const QStringList& DataRightFields();
// The 13 tab flags with their captions on the database editor's "Visible Tabs" page.
const QStringList& TabFields();
const QStringList& TabCaptions();
// The 27 captions of the action list and the 49 of the system list, in field order.
const QStringList& ActionCaptions();
const QStringList& SystemCaptions();

// A run of consecutive fields, by field position; both ends included.
struct FieldRun {
    int first = -1;
    int last = -1;
    int count() const { return first < 0 ? 0 : last - first + 1; }
};

// The runs of an open table, looked up by name each time an editor opens: a table without one of the
// end fields raises the engine's EngineError naming the field.
FieldRun ActionRun(tables::Table& perm);
FieldRun SystemRun(tables::Table& users);

}  // namespace perms
