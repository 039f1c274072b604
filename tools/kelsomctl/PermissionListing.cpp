/*
 * Builds the box lists of the database and system permission editors, writes a user's permissions
 * as output records, and turns NAME=true|false arguments into box settings. It also opens,
 * prepares and stores the cursors the way the editors do. A database change goes through
 * openDatabaseEditor, prepareDatabaseEditor, the changes, then storeDatabaseEditor. runSetAll
 * follows that path for one family, or works on the user cursor alone for --system. A box either
 * owns a field or is an item of a field run, and that choice decides how applySetting writes it.
 */
#include "PermissionListing.h"

#include "ExitCode.h"
#include "Invocation.h"
#include "UserListing.h"
#include "permissions/PermissionModel.h"
#include "permissions/PermissionRecords.h"
#include "tables/Table.h"

namespace ctl {

namespace {

// The rows and columns of the data page; Contacts has no View box.
const char* const kRowCaptions[] = {"Contacts", "Notes",   "Phone calls", "Correspondence",
                                    "Meetings", "To-do's", "Quotes",      "Sales"};
const char* const kColumnCaptions[] = {"View", "Add", "Chg", "Delete"};

QString normalName(const QString& name) {
    // Field names and captions compare after trimming and case folding, so " notes add " matches
    // "Notes Add".
    return name.trimmed().toCaseFolded();
}

QVariant logicalValue(tables::Field& field) {
    // A null logical field becomes an invalid QVariant, so the output keeps an unset value apart
    // from false.
    return field.IsNull() ? QVariant() : QVariant(field.AsBoolean());
}

}  // namespace

QList<PermissionBox> databaseBoxes(tables::Table& perm, perms::FieldRun actions) {
    QList<PermissionBox> boxes;
    const QString data = QStringLiteral("Data");
    // Each box carries the field name as the table reports it, taken from the field that
    // FieldByName finds.
    boxes.append({data, QStringLiteral("Yes, user has access to database"),
                  perm.FieldByName(QStringLiteral("Access")).FieldName()});
    const QStringList& rights = perms::DataRightFields();
    for (int i = 0; i < rights.size(); ++i) {
        // The first data right gets no caption, since the Contacts view right has no box. The
        // others are named from the row and column tables. For example, i = 5 gives
        // kRowCaptions[1] and kColumnCaptions[1], "Notes Add".
        const QString caption = i == 0 ? QString()
                                       : QStringLiteral("%1 %2").arg(QString::fromLatin1(kRowCaptions[i / 4]),
                                                                     QString::fromLatin1(kColumnCaptions[i % 4]));
        boxes.append({data, caption, perm.FieldByName(rights[i]).FieldName()});
    }
    for (int i = 0; i < perms::TabFields().size(); ++i)
        boxes.append({QStringLiteral("Visible Tabs"), perms::TabCaptions()[i],
                      perm.FieldByName(perms::TabFields()[i]).FieldName()});
    // Action boxes address their field by position in the run (actions.first + k) and keep k as
    // item, so applySetting writes them as a list. A missing caption becomes empty, and
    // parseSettings skips empty captions.
    for (int k = 0; k < actions.count(); ++k)
        boxes.append({QStringLiteral("Actions"), perms::ActionCaptions().value(k).trimmed(),
                      perm.Fields(actions.first + k).FieldName(), k});
    return boxes;
}

QList<PermissionBox> systemBoxes(tables::Table& users, perms::FieldRun system) {
    QList<PermissionBox> boxes;
    const QString page = QStringLiteral("System");
    for (int k = 0; k < system.count(); ++k)
        boxes.append({page, perms::SystemCaptions().value(k).trimmed(), users.Fields(system.first + k).FieldName(), k});
    // The supervisor box owns its field (item -1) and follows the system list.
    boxes.append({page, QStringLiteral("Yes, supervisor overrides all permission settings"),
                  users.FieldByName(QStringLiteral("SuperUser")).FieldName()});
    return boxes;
}

QList<Column> permissionColumns() {
    return {{QStringLiteral("db"), QStringLiteral("Database")},
            {QStringLiteral("page"), QStringLiteral("Page")},
            {QStringLiteral("caption"), QStringLiteral("Caption")},
            {QStringLiteral("field"), QStringLiteral("Field")},
            {QStringLiteral("value"), QStringLiteral("Set")}};
}

void addPermissionRecords(RecordWriter& writer, const QVariant& db, tables::Table& table,
                          const QList<PermissionBox>& boxes) {
    for (const PermissionBox& box : boxes)
        writer.add({db, box.page, box.caption, box.field, logicalValue(table.FieldByName(box.field))});
}

QList<BoxSetting> parseSettings(const QStringList& settings, const QList<PermissionBox>& boxes, const QString& editor) {
    // At least one setting is required; an empty list is a bad command line.
    if (settings.isEmpty())
        throw BadCommandLine(QStringLiteral("Name at least one NAME=true or NAME=false."));
    QList<BoxSetting> parsed;
    for (const QString& setting : settings) {
        // The last '=' splits the name from the value, so "a=b=true" names "a=b" with value
        // "true". The value is trimmed and lower-cased, so " TRUE" counts as true.
        const qsizetype equals = setting.lastIndexOf(QLatin1Char('='));
        if (equals < 0)
            throw BadCommandLine(QStringLiteral("\"%1\" is not NAME=true or NAME=false.").arg(setting));
        const QString name = normalName(setting.left(equals));
        const QString value = setting.mid(equals + 1).trimmed().toLower();
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            throw BadCommandLine(QStringLiteral("\"%1\" is not NAME=true or NAME=false.").arg(setting));
        const PermissionBox* found = nullptr;
        for (const PermissionBox& box : boxes) {
            // A box without a caption cannot be named, not even by its field name.
            if (box.caption.isEmpty())
                continue;  // no box to tick in the editor
            // The first box whose field or caption matches is taken.
            if (normalName(box.field) == name || normalName(box.caption) == name) {
                found = &box;
                break;
            }
        }
        if (!found)
            throw BadCommandLine(
                QStringLiteral("\"%1\" is no box of the %2 (perm show lists them).").arg(setting.left(equals), editor));
        // A box is ticked once: named twice (by its caption and its field, or twice alike) it is a
        // mistake, which the editor cannot make.
        for (const BoxSetting& earlier : parsed)
            if (earlier.box.field == found->field)
                throw BadCommandLine(QStringLiteral("The box \"%1\" (%2) is named more than once.")
                                         .arg(found->caption, found->field));
        parsed.append({*found, value == QLatin1String("true")});
    }
    return parsed;
}

void applySetting(tables::Table& table, perms::FieldRun run, const BoxSetting& setting) {
    // A box of its own is set directly once the record is in edit state. A list item goes through
    // its whole run instead.
    if (setting.box.item < 0) {
        perms::ensureEditing(table);
        table.FieldByName(setting.box.field).SetAsBoolean(setting.value);
        return;
    }
    // A click in a permission list writes the whole list back to its run, as the editors do.
    QList<bool> ticks = perms::runTicks(table, run);
    // The item is the box's position in the run, as databaseBoxes and systemBoxes set it; item 3
    // changes field run.first + 3.
    ticks[setting.box.item] = setting.value;
    perms::setRunTicks(table, run, ticks);
}

std::unique_ptr<tables::Table> openUser(Invocation& call, const QString& who) {
    auto users = std::make_unique<tables::Table>(kAlias, QStringLiteral("USERPREF.DB"), QString(), call.session());
    users->Open();
    findUser(*users, who);
    return users;
}

DatabaseEditor openDatabaseEditor(Invocation& call, const QString& who, const QString& db) {
    DatabaseEditor editor;
    editor.perm = std::make_unique<tables::Table>(kAlias, QStringLiteral("Perm.DB"), QString(), call.session());
    // The permission cursor is prepared before it is opened, and the action run is read from the
    // opened table.
    perms::preparePermissionCursor(*editor.perm);
    editor.perm->Open();
    editor.actions = perms::ActionRun(*editor.perm);
    editor.databases =
        std::make_unique<tables::Table>(kAlias, QStringLiteral("Database.DB"), QString(), call.session());
    editor.databases->SetCachedUpdates(true);
    editor.databases->Open();
    // The user is looked up before the database, so a missing user is refused first.
    editor.users = openUser(call, who);
    bool known = false;
    // The loop stops once known turns true. Codes compare exactly, case included.
    for (editor.databases->First(); !editor.databases->Eof() && !known; editor.databases->Next())
        known = editor.databases->FieldByName(QStringLiteral("DB")).AsString() == db;
    if (!known)
        throw Refusal(QStringLiteral("There is no database \"%1\".").arg(db));
    return editor;
}

void prepareDatabaseEditor(DatabaseEditor& editor, const QString& who, const QString& db) {
    // InitializeAllUsers writes records for every user. The supervisor flag is settled only when
    // the user cursor is left on who.
    perms::InitializeAllUsers(*editor.users, *editor.databases, *editor.perm, who);
    if (editor.users->FieldByName(QStringLiteral("Who")).AsString() == who)
        perms::settleSuperUser(*editor.users);
    // FindKey leaves the permission cursor on the (db, who) record that later changes edit. If no
    // such record exists, the editor's message is the refusal.
    if (!editor.perm->FindKey({db, who}))
        throw Refusal(perms::kShortcutNoSource);
}

void storeDatabaseEditor(Invocation& call, DatabaseEditor& editor) {
    // The warning is decided on the unsaved values, before either record is stored. The permission
    // record is stored before the user record.
    if (perms::dbSupervisorWarningDue(*editor.users, *editor.perm, editor.actions))
        warnSupervisor(call, perms::kDBSupervisorWarning);
    perms::storeShown(*editor.perm);
    perms::storeShown(*editor.users);
}

QString requiredDatabase(Invocation& call) {
    const QString db = call.value(QStringLiteral("db"));
    // --db given with an empty value is refused like a missing one.
    if (!call.isSet(QStringLiteral("db")) || db.isEmpty())
        throw BadCommandLine(QStringLiteral("%1 needs --db CODE.").arg(call.command().name()));
    return db;
}

void warnSupervisor(Invocation& call, const QString& warning) {
    // The warning is copied because replace changes the string in place. Each "\r\r" paragraph
    // break becomes one line end.
    call.warn(QString(warning).replace(QStringLiteral("\r\r"), QStringLiteral("\n")));
}

int runSetAll(Invocation& call, bool value) {
    const QString who = userIdArgument(call.argument(0));
    const bool system = call.isSet(QStringLiteral("system"));
    RecordWriter writer(call.format(), call.out(), permissionColumns());
    if (system) {
        // --system works on the user record only, so --db and --family are refused rather than
        // ignored.
        if (call.isSet(QStringLiteral("db")) || call.isSet(QStringLiteral("family")))
            throw BadCommandLine(
                QStringLiteral("%1 --system takes no --db and no --family.").arg(call.command().name()));
        std::unique_ptr<tables::Table> users = openUser(call, who);
        const perms::FieldRun run = perms::SystemRun(*users);
        // The system editor's buttons store at once; its OK then warns a supervisor.
        perms::setAllSysActions(*users, value);
        // The warning is decided on the values just set, and then the shown user record is stored.
        if (perms::sysSupervisorWarningDue(*users, run))
            warnSupervisor(call, perms::kSysSupervisorWarning);
        perms::storeShown(*users);
        // Records are read from the cursor after storing, so the output shows the stored values.
        // System boxes carry no database.
        addPermissionRecords(writer, QVariant(), *users, systemBoxes(*users, run));
        writer.finish();
        return kDone;
    }
    const QString family = call.value(QStringLiteral("family"));
    static const QStringList families = {QStringLiteral("data"), QStringLiteral("tabs"), QStringLiteral("actions")};
    // The family must be one of the three exact lower-case words. An unset --family gives an empty
    // value and is refused as well.
    if (!families.contains(family))
        throw BadCommandLine(QStringLiteral("%1 needs --family data, tabs or actions (with --db), or --system.")
                                 .arg(call.command().name()));
    const QString db = requiredDatabase(call);
    DatabaseEditor editor = openDatabaseEditor(call, who, db);
    prepareDatabaseEditor(editor, who, db);
    // Opening and preparing lie outside the try. A failure while changing or storing cancels the
    // permission record's edit state before the error goes on.
    try {
        // families holds data, tabs and actions in that order.
        if (family == families[0])
            perms::setAllDB(*editor.perm, value);
        else if (family == families[1])
            perms::setAllTabs(*editor.perm, value);
        else
            perms::setAllActions(*editor.perm, value);
        storeDatabaseEditor(call, editor);
    } catch (...) {
        if (perms::isEditing(*editor.perm))
            editor.perm->Cancel();
        throw;
    }
    addPermissionRecords(writer, db, *editor.perm, databaseBoxes(*editor.perm, editor.actions));
    writer.finish();
    return kDone;
}

QList<QCommandLineOption> setAllOptions() {
    // --system has no value name, so refuseRepeatedOptions skips it.
    return {
        QCommandLineOption(QStringLiteral("db"), QStringLiteral("The database of the record."), QStringLiteral("CODE")),
        QCommandLineOption(QStringLiteral("family"),
                           QStringLiteral("The page of the database editor: data, tabs or actions."),
                           QStringLiteral("FAMILY")),
        QCommandLineOption(QStringLiteral("system"), QStringLiteral("The system permissions."))};
}

QString setAllDescription() {
    return QStringLiteral(
        "--family data: the 32 data rights of the record (the access flag stays); tabs: the 13 visible\n"
        "tabs; actions: the 27 actions; each with --db CODE, stored as the database editor's OK stores\n"
        "(opening it first makes every user's missing permission records). --system: every system\n"
        "permission of the user, stored at once as the system editor's button does. A supervisor with a\n"
        "permission set to false is warned on standard error. Prints the record as perm show does.");
}

}  // namespace ctl
