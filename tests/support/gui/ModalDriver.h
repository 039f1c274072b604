#pragma once
// Drives code that calls exec() on a dialog or a message box: polls QApplication::activeModalWidget()
// every 10 ms and hands each new modal window to the next expected handler, invoked queued (so a
// handler may itself open nested modals, which the driver keeps serving). A modal that nobody
// expected, or one that stays on top longer than the timeout, fails the test and is closed, so a
// test never hangs. Handlers that were never used fail the test when the driver is destroyed.
//
// Usage:
//     ModalDriver driver;
//     driver.expect<TfrmUser>([](TfrmUser* dlg) {
//               QTest::keyClicks(dlg->edWho, "ab");
//               gui::clickButton(dlg, "OK");      // may show a box: the next handler answers it
//           })
//           .expectMessageBox(QMessageBox::Ok, "Use at least 2 characters for the user ID.");
//     frmMain.btAddClick();                      // runs TfrmUser::exec()
//     EXPECT_TRUE(driver.done());
//
// One handler serves one appearance of a modal; to do several things in one dialog (type, press OK,
// answer the box, type again), do them all in its handler: clicks that open nested modals return once
// the later handlers have closed those.

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

namespace gui {

class ModalDriver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget* modal)>;

    // timeoutMs: how long one modal may stay on top before the test fails and the driver closes it.
    explicit ModalDriver(int timeoutMs = 5000);
    ~ModalDriver() override;

    // The next new modal goes to this handler.
    ModalDriver& expect(Handler handler);
    // The same, failing the test (and closing the modal) unless the modal is a W.
    template <class W>
    ModalDriver& expect(std::function<void(W*)> handler) {
        return expect([handler](QWidget* modal) {
            W* typed = qobject_cast<W*>(modal);
            if (!typed) {
                ADD_FAILURE() << "Expected a modal " << W::staticMetaObject.className() << ", got "
                              << describe(modal).toStdString();
                closeModal(modal);
                return;
            }
            handler(typed);
        });
    }
    // A real QMessageBox whose text equals text (any text when empty): clicks its button.
    ModalDriver& expectMessageBox(QMessageBox::StandardButton button, const QString& text = QString());

    // Every expected handler has run and returned, and no modal is open.
    bool done() const;
    // Processes events until done() or the timeout; returns done().
    bool waitUntilDone(int timeoutMs = 5000);
    int pending() const { return int(m_handlers.size()); }

    // Class, caption and (for a message box) text of a modal, for failure messages.
    static QString describe(QWidget* modal);
    // Ends a modal window: done(Rejected) for a dialog, else close() and hide().
    static void closeModal(QWidget* modal);

private:
    void poll();

    std::deque<Handler> m_handlers;
    QList<QPointer<QWidget>> m_seen;  // modals already handed out and still shown
    QPointer<QWidget> m_top;
    QElapsedTimer m_topSince;
    int m_running = 0;  // handlers queued or running
    int m_timeoutMs;
    QTimer m_timer;
};

// Closes every modal window still open (TearDown); returns how many there were.
int closeLeftoverModals();

}  // namespace gui
