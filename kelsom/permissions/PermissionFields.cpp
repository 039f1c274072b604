/*
 * Holds the fixed name and caption lists of the permission editors and finds the two field runs by
 * their end fields. Each list is a function-local static built on the first call and handed out by
 * const reference, so every caller shares one instance. The name lists are matched to fields by
 * name. The caption lists carry no names at all: item k pairs with field first + k of the run
 * found by ActionRun or SystemRun, so their order and length must follow the table's field order.
 */
#include "permissions/PermissionFields.h"

#include "tables/Table.h"

namespace perms {

const QStringList& DataRightFields() {
    // Four names per kind, always in the order Visible, Add, Change, Delete. CVisible must stay at
    // position 0, because the database editor's supervisor check drops the first name with mid(1)
    // to leave the 31 boxes it shows.
    static const QStringList names = {
        "CVisible", "CAdd", "CChange", "CDelete", "NVisible", "NAdd", "NChange", "NDelete",
        "PVisible", "PAdd", "PChange", "PDelete", "LVisible", "LAdd", "LChange", "LDelete",
        "MVisible", "MAdd", "MChange", "MDelete", "TVisible", "TAdd", "TChange", "TDelete",
        "QVisible", "QAdd", "QChange", "QDelete", "SVisible", "SAdd", "SChange", "SDelete"};
    return names;
}

const QStringList& TabFields() {
    // Parallel to TabCaptions: name k is captioned by caption k, so both lists must keep 13 items
    // in the same order. Inserting a tab in only one list moves every later caption onto the wrong
    // field.
    static const QStringList names = {"CatTab", "PhoneTab", "EmailTab", "DescTab", "AddrTab",  "Tab1",    "Tab2",
                                      "Tab3",   "SummTab",  "EventTab", "PlanTab", "DatesTab", "CountTab"};
    return names;
}

const QStringList& TabCaptions() {
    static const QStringList captions = {"Category Tab", "Phone Tab",  "E-mail Tab",   "Description Tab", "Address Tab",
                                         "User Tab 1",   "User Tab 2", "User Tab 3",   "Summary Tab",     "Events Tab",
                                         "Plans Tab",    "Dates",      "Counts/totals"};
    return captions;
}

// The 27 captions are bound to the action run by position, not by name: caption 0 labels the field
// at actBrowse's index and caption 26 the one at actSetupScreen's. Changing the wording changes
// only what is shown. Adding or removing a line shifts every later caption; permissionToCheckmarks
// then leaves items past the run's end unticked, and setRunTicks ignores them.
const QStringList& ActionCaptions() {
    // Several captions end in a blank; items 20 and 25 read alike but stand for two fields.
    static const QStringList captions = {"Browse contact list (F9)",
                                         "E-mail sending",
                                         "Edit quick letter templates (F6)",
                                         "Envelope printing (F5)",
                                         "Export data",
                                         "Filter contact records",
                                         "Graphs and chart display ",
                                         "Import data",
                                         "Mail/merge access (F6)",
                                         "Mailing labels ",
                                         "Marketing plan execute/run access",
                                         "Marketing plan scheduling access ",
                                         "Phone call dialing (F3)",
                                         "Phone calls receive allowed ",
                                         "Print contact from main screen",
                                         "Profile screen access ",
                                         "Quick letter merge (F6)",
                                         "Report printing/viewing access",
                                         "All contact list access",
                                         "Setup categories ",
                                         "Setup date fields ",
                                         "Setup form letter paths ",
                                         "Setup numeric fields ",
                                         "Setup user defined string fields",
                                         "Setup user tab formats",
                                         "Setup date fields",
                                         "Setup screen colors/fonts"};
    return captions;
}

const QStringList& SystemCaptions() {
    // The 49 captions label the user table's system run by position, from sysBroadcast's index to
    // sysSetupWP's. The count must equal SystemRun's count() for every item to map to exactly one
    // field.
    static const QStringList captions = {"Broadcast messages allowed",
                                         "Quick view access all databases (F9)",
                                         "Calendar access (F2)",
                                         "Calendar: access other user's calendar?",
                                         "Co-star mailing label: Editing allowed ",
                                         "Co-star mailing label: Printing allowed ",
                                         "Database: Create new databases?",
                                         "Database: Delete contact databases?",
                                         "E-mail: Receive e-mail messages into Quillary?",
                                         "E-mail: Templates add/edit/delete",
                                         "Equipment reservation access ",
                                         "Filter add/edit/delete",
                                         "View Events screen access (F4)",
                                         "View Events: Access all databases",
                                         "View Events: Allow user to view ALL events ",
                                         "View Events: Allow user to view CALLS ",
                                         "View Events: Allow user to view LETTERS",
                                         "View Events: Allow user to view MEETINGS",
                                         "View Events: Allow user to view QUOTES",
                                         "View Events: Allow user to view SALES",
                                         "View Events: Allow user to view TO-DO'S",
                                         "Holiday access",
                                         "In/Out board: access ",
                                         "In/Out board: Add/edit/delete",
                                         "Internet shortcut access",
                                         "InterOffice Mail access ",
                                         "InterOffice Mail: access other user's mail",
                                         "Marketing plan: allow user to access/edit plans?",
                                         "Password changing allowed",
                                         "Phone message access ",
                                         "Phone message: Access other user's messages",
                                         "Quick data entry edit access",
                                         "Quick data entry allowed ",
                                         "Report all databases or composite allowed",
                                         "Search for contact/event records (F8)",
                                         "Search for dates",
                                         "Search for e-mail addresses",
                                         "Search for phone numbers",
                                         "Transfer contacts between databases",
                                         "Who is on the system access",
                                         "Last Used screen access",
                                         "Last Used : view other user's last used records",
                                         "Setup duplicates",
                                         "Setup alarms",
                                         "Setup address formatting",
                                         "Setup International settings",
                                         "Setup dialer",
                                         "Setup winfax",
                                         "Setup word processor"};
    return captions;
}

// Both ends are looked up by name on each call and turned into positions. The run then takes every
// field between them in the table's field order, whatever their names. For example, with actBrowse
// at index 40 and actSetupScreen at 66, the run is 40..66 and count() is 27, matching
// ActionCaptions.
FieldRun ActionRun(tables::Table& perm) {
    return {perm.FieldByName(QStringLiteral("actBrowse")).Index(),
            perm.FieldByName(QStringLiteral("actSetupScreen")).Index()};
}

// Same as ActionRun, but on the user table: the system run spans sysBroadcast to sysSetupWP
// inclusive, so a run of 49 fields pairs one to one with SystemCaptions. A field added between the
// ends in the table shifts the mapping.
FieldRun SystemRun(tables::Table& users) {
    return {users.FieldByName(QStringLiteral("sysBroadcast")).Index(),
            users.FieldByName(QStringLiteral("sysSetupWP")).Index()};
}

}  // namespace perms
