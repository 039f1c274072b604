#include "Commands.h"

#include <QRandomGenerator>
#include <QStringList>

#include "Installation.h"
#include "TwinfoldKey.h"
#include "tables/DateTime.h"
#include "tables/EngineError.h"
#include "tables/Table.h"

namespace quillsim {

namespace {

std::unique_ptr<tables::Table> openTable(tables::Session& session, const QString& name, bool exclusive = false) {
    auto table = std::make_unique<tables::Table>(QString::fromLatin1(kAlias), name, QString(), session);
    table->SetExclusive(exclusive);
    table->Open();
    return table;
}

// Sets a field the table may lack (a host version without it); text is cut to the field's width,
// a double goes to a date or time field as days.
void setIfPresent(tables::Table& table, const QString& name, const QVariant& value) {
    tables::Field* field = table.FindField(name);
    if (!field)
        return;
    const tables::FieldType type = field->DataType();
    if (value.typeId() == QMetaType::QString && field->Size() > 0)
        field->SetAsString(value.toString().left(field->Size()));
    else if (value.typeId() == QMetaType::Double &&
             (type == tables::FieldType::Date || type == tables::FieldType::Time ||
              type == tables::FieldType::DateTime))
        field->SetAsDateTime(value.toDouble());
    else
        field->SetAsVariant(value);
}

}  // namespace

QString DumpValue(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                text += QLatin1String("\\\\");
                break;
            case '\t':
                text += QLatin1String("\\t");
                break;
            case '\r':
                text += QLatin1String("\\r");
                break;
            case '\n':
                text += QLatin1String("\\n");
                break;
            default:
                text += c;
        }
    }
    return text;
}

void DumpTable(tables::Session& session, const QString& tableName, QTextStream& out) {
    auto table = openTable(session, tableName);
    QStringList names;
    for (const QString& name : table->FieldNames()) names << DumpValue(name);
    out << names.join(QLatin1Char('\t')) << '\n';
    const int count = table->FieldCount();
    QStringList values;
    for (table->First(); !table->Eof(); table->Next()) {
        values.clear();
        for (int i = 0; i < count; ++i) values << DumpValue(table->Fields(i).AsString());
        out << values.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
    table->Close();
}

std::unique_ptr<tables::Table> HoldTable(tables::Session& session, const QString& tableName, bool exclusive) {
    return openTable(session, tableName, exclusive);
}

void LogIn(tables::Session& session, const QString& who, const QString& db, const QString& machine,
           const QDateTime& at) {
    if (who.isEmpty() || db.isEmpty())
        throw tables::EngineError(QStringLiteral("A login needs a user ID and a database."));

    // Every table is opened before anything is written, so a table in use stops the login whole.
    auto settings = openTable(session, QStringLiteral("SETTINGS.DB"));
    auto users = openTable(session, QStringLiteral("USERPREF.DB"));
    auto databases = openTable(session, QStringLiteral("DATABASE.DB"));
    auto userDb = openTable(session, QStringLiteral("USERDB.DB"));
    auto usersOn = openTable(session, QStringLiteral("USERSON.DB"));

    if (!settings->IsEmpty() && settings->FieldByName(QStringLiteral("ForceOff")).AsBoolean()) {
        const QString reason = settings->FieldByName(QStringLiteral("forceReason")).AsString();
        throw tables::EngineError(
            QStringLiteral("Logins are refused: users are forced off%1")
                .arg(reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(reason)));
    }
    if (!users->FindKey({who}))
        throw tables::EngineError(QStringLiteral("There is no user %1.").arg(who));
    if (!databases->FindKey({db}))
        throw tables::EngineError(QStringLiteral("There is no contact database %1.").arg(db));

    const double day = tables::DateToDays(at.date());
    const double time = tables::TimeToFraction(at.time());

    // The record may be made by another program between the look-up and the store (the close-time
    // sweep adds every missing one): then the login counts on the record that is there now.
    const auto storeUserDb = [&] {
        if (userDb->FindKey({db, who})) {
            userDb->Edit();
            tables::Field& count = userDb->FieldByName(QStringLiteral("ntimes"));
            count.SetAsInteger(count.AsInteger() + 1);
        } else {
            // The host application makes the record on a user's first login to a database, with the
            // defaults the close-time sweep would give it.
            userDb->Append();
            for (int i = 0; i < userDb->FieldCount(); ++i)
                if (userDb->Fields(i).DataType() == tables::FieldType::Logical)
                    userDb->Fields(i).SetAsBoolean(false);
            userDb->FieldByName(QStringLiteral("DB")).SetAsString(db);
            userDb->FieldByName(QStringLiteral("Who")).SetAsString(who);
            userDb->FieldByName(QStringLiteral("ntimes")).SetAsInteger(1);
            for (const char* area : {"Data", "Label", "Grid"}) {
                const QString prefix = QStringLiteral("Font") + QLatin1String(area);
                setIfPresent(*userDb, prefix + QStringLiteral("Size"), 9);
                setIfPresent(*userDb, prefix + QStringLiteral("Color"), 0);
                setIfPresent(*userDb, prefix + QStringLiteral("Style"), 0);
                setIfPresent(*userDb, prefix + QStringLiteral("Name"), QStringLiteral("Arial"));
            }
            userDb->FieldByName(QStringLiteral("twinfoldno"))
                .SetAsString(MakeTwinfoldKey(at.date(), *QRandomGenerator::global()));
        }
        userDb->FieldByName(QStringLiteral("datelastlogin")).SetAsDateTime(day);
        userDb->FieldByName(QStringLiteral("timelastlogin")).SetAsDateTime(time);
        userDb->Post();
    };
    try {
        storeUserDb();
    } catch (const tables::EngineError&) {
        userDb->Cancel();
        if (!userDb->FindKey({db, who}))
            throw;
        storeUserDb();
    }

    users->Edit();
    setIfPresent(*users, QStringLiteral("LogInMachineName"), machine);
    users->Post();

    usersOn->Append();
    usersOn->FieldByName(QStringLiteral("Who")).SetAsString(who);
    setIfPresent(*usersOn, QStringLiteral("MachineName"), machine);
    setIfPresent(*usersOn, QStringLiteral("DB"), db);
    setIfPresent(*usersOn, QStringLiteral("LogInDate"), day);
    setIfPresent(*usersOn, QStringLiteral("LogInTime"), time);
    setIfPresent(*usersOn, QStringLiteral("Program"), QStringLiteral("Quillary 4.2"));
    usersOn->Post();
}

int LogOut(tables::Session& session, const QString& who) {
    auto usersOn = openTable(session, QStringLiteral("USERSON.DB"));
    int removed = 0;
    usersOn->First();
    while (!usersOn->Eof() && !usersOn->IsEmpty()) {
        // After a delete the following record is current (after the last one, the new last one,
        // which was already seen and kept, so looking at it again changes nothing).
        if (usersOn->FieldByName(QStringLiteral("Who")).AsString() == who) {
            usersOn->Delete();
            ++removed;
        } else {
            usersOn->Next();
        }
    }
    usersOn->Close();
    return removed;
}

}  // namespace quillsim
