// The check lists of both permission editors under every gesture a list box knows: a click, with
// Shift or Ctrl, a double click, the space bar, a drag across items, Ctrl+A and Shift+Down. Whatever
// the gesture, the ticks shown, the count label and what OK stores agree: a tick changes only by the
// gestures that are clicks, and each of those reaches the record.

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "GuiActions.h"
#include "PermissionsTestSupport.h"
#include "Schema.h"
#include "ScriptedMessageBoxes.h"
#include "permissions/PermissionModel.h"
#include "permissions/TPickList.h"
#include "permissions/TfrmPerm.h"
#include "permissions/TfrmSysPerm.h"

namespace {

using CheckListGestures = OnBothBackends<PermissionsTest>;

// One editor, shown, with its list, label, OK button and what its record holds for the list's run.
struct EditorUnderTest {
    std::unique_ptr<tables::Table> users;
    std::unique_ptr<QDialog> dialog;
    TPickList* list = nullptr;
    QLabel* label = nullptr;
    QPushButton* ok = nullptr;
    std::function<QList<bool>()> stored;
};

EditorUnderTest openPerm(TestInstallation& inst) {
    EditorUnderTest e;
    {
        // Access, so that the Actions page shows.
        auto perm = openTable(inst, "PERM.DB");
        perm->FindKey({"MAIN", "JS"});
        perm->Edit();
        perm->FieldByName("Access").SetAsBoolean(true);
        perm->Post();
    }
    e.users = openTable(inst, "USERPREF.DB");
    e.users->FindKey({"JS"});
    auto dlg = std::make_unique<TfrmPerm>(nullptr, *e.users);
    dlg->UserId = "JS";
    dlg->show();
    dlg->nbook->setCurrentWidget(dlg->pageActions);
    e.list = dlg->lbPerm;
    e.label = dlg->lblNset;
    e.ok = dlg->OKBtn;
    e.dialog = std::move(dlg);
    e.stored = [&inst] {
        const QVariantMap record = permRecord(inst.session, "MAIN", "JS");
        QList<bool> ticks;
        for (const QString& name : quillsim::ActionFieldNames()) ticks.append(record.value(name.toLower()).toBool());
        return ticks;
    };
    return e;
}

EditorUnderTest openSysPerm(TestInstallation& inst) {
    EditorUnderTest e;
    auto dlg = std::make_unique<TfrmSysPerm>(nullptr, inst.session);
    dlg->UserId = "JS";
    dlg->show();
    e.list = dlg->lbPerm;
    e.label = dlg->lblNset;
    e.ok = dlg->OKBtn;
    e.dialog = std::move(dlg);
    e.stored = [&inst] {
        const QVariantMap record = userRecord(inst.session, "JS");
        QList<bool> ticks;
        for (const QString& name : quillsim::SystemFieldNames()) ticks.append(record.value(name.toLower()).toBool());
        return ticks;
    };
    return e;
}

QList<bool> shownTicks(TPickList* list) {
    QList<bool> ticks;
    for (int k = 0; k < list->count(); ++k) ticks.append(list->item(k)->isSelected());
    return ticks;
}

QPoint centreOf(TPickList* list, int row) {
    return list->visualItemRect(list->item(row)).center();
}

void mouse(TPickList* list, QEvent::Type type, int row, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint at = centreOf(list, row);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(list->viewport(), &event);
}

// Press on item from, move across to item to with the button held, release there.
void drag(TPickList* list, int from, int to) {
    mouse(list, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int row = from + 1; row <= to; ++row) mouse(list, QEvent::MouseMove, row, Qt::LeftButton);
    mouse(list, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

struct Gesture {
    const char* name;
    std::function<void(TPickList*)> perform;
    QList<int> toggled;  // the items whose tick the gesture changes
};

TEST_P(CheckListGestures, TheTicksShownTheCountAndWhatOkStoresAgreeInBothEditors) {
    const QList<Gesture> gestures{
        {"click", [](TPickList* l) { QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, centreOf(l, 3)); }, {3}},
        {"shift+click",
         [](TPickList* l) { QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(l, 3)); },
         {3}},
        {"ctrl+click",
         [](TPickList* l) { QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(l, 2)); },
         {2}},
        {"click one, then shift+click another",
         [](TPickList* l) {
             QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, centreOf(l, 1));
             QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(l, 4));
         },
         {1, 4}},
        {"double click: two clicks",
         [](TPickList* l) { QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, centreOf(l, 2)); },
         {}},
        {"drag across items", [](TPickList* l) { drag(l, 1, 4); }, {}},
        {"ctrl+a", [](TPickList* l) { QTest::keyClick(l, Qt::Key_A, Qt::ControlModifier); }, {}},
        {"space on the current item",
         [](TPickList* l) {
             QTest::keyClick(l, Qt::Key_Down);
             QTest::keyClick(l, Qt::Key_Down);
             QTest::keyClick(l, Qt::Key_Space);
         },
         {2}},
        {"shift+down", [](TPickList* l) { QTest::keyClick(l, Qt::Key_Down, Qt::ShiftModifier); }, {}},
    };
    const std::pair<const char*, EditorUnderTest (*)(TestInstallation&)> editors[] = {
        {"database permission editor", openPerm}, {"system permission editor", openSysPerm}};

    gui::ScriptedMessageBoxes boxes;
    boxes.setLenient(true);  // a supervisor warning, should one come, is not the question here
    for (const auto& [editorName, open] : editors) {
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(std::string(editorName) + ": " + g.name);
            EditorUnderTest e = open(*inst);
            TPickList* list = e.list;
            list->setFocus();
            list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
            QList<bool> expected = e.stored();
            ASSERT_EQ(shownTicks(list), expected);
            for (int k : g.toggled) expected[k] = !expected[k];

            g.perform(list);
            const QList<bool> shown = shownTicks(list);
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(e.label->text(), perms::numberSetText(int(shown.count(true)), list->count()));
            gui::click(e.ok);
            EXPECT_EQ(e.stored(), shown) << "OK stores what the list showed";
        }
    }
}

}  // namespace

INSTANTIATE_ON_BOTH_BACKENDS(CheckListGestures);
