/*
 * A 10 ms timer, started in the constructor, calls poll. poll gives each modal it has not seen
 * before to the front handler through a queued call, and m_running counts that call until it
 * returns. done() is true only when the queue is empty, the count is zero and no modal is open.
 * The destructor reports any handlers still unused.
 */
#include "ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QTest>

#include "GuiActions.h"

namespace gui {

ModalDriver::ModalDriver(int timeoutMs) : m_timeoutMs(timeoutMs) {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
    m_timer.start();
}

ModalDriver::~ModalDriver() {
    m_timer.stop();
    if (!m_handlers.empty())
        ADD_FAILURE() << m_handlers.size() << " expected modal window(s) never appeared";
}

ModalDriver& ModalDriver::expect(Handler handler) {
    m_handlers.push_back(std::move(handler));
    return *this;
}

ModalDriver& ModalDriver::expectMessageBox(QMessageBox::StandardButton button, const QString& text) {
    return expect<QMessageBox>([button, text](QMessageBox* box) {
        if (!text.isEmpty()) {
            EXPECT_EQ(box->text(), text);
        }
        QAbstractButton* target = box->button(button);
        if (!target) {
            ADD_FAILURE() << "The message box has no such button: " << describe(box).toStdString();
            closeModal(box);
            return;
        }
        click(target);
    });
}

bool ModalDriver::done() const {
    return m_handlers.empty() && m_running == 0 && !QApplication::activeModalWidget();
}

bool ModalDriver::waitUntilDone(int timeoutMs) {
    return QTest::qWaitFor([this] { return done(); }, timeoutMs);
}

void ModalDriver::poll() {
    // Dropping closed or hidden modals lets the same widget, shown again later, count as new and
    // take the next handler.
    m_seen.removeIf([](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
    QWidget* top = QApplication::activeModalWidget();
    if (!top) {
        m_top = nullptr;
        return;
    }
    // The clock restarts only when a different modal reaches the top, so the time a dialog spends
    // under a nested box it opened is not charged to it.
    if (top != m_top) {
        m_top = top;
        m_topSince.start();
    }
    if (!m_seen.contains(top)) {
        m_seen.append(top);
        if (m_handlers.empty()) {
            ADD_FAILURE() << "Unexpected modal window: " << describe(top).toStdString();
            closeModal(top);
            return;
        }
        Handler handler = std::move(m_handlers.front());
        m_handlers.pop_front();
        ++m_running;
        QPointer<QWidget> target(top);
        // Queued: the handler may open nested modals, whose event loops must keep this timer going.
        QMetaObject::invokeMethod(
            this,
            [this, handler, target] {
                // The modal may be destroyed before the queued call runs; the QPointer then reads
                // null, the handler is skipped, and the count still drops so done() can become
                // true.
                if (target)
                    handler(target);
                --m_running;
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_topSince.elapsed() > m_timeoutMs) {
        ADD_FAILURE() << "Modal window did not close within " << m_timeoutMs << " ms: " << describe(top).toStdString();
        closeModal(top);
        // Restarting the clock means a modal that ignores closeModal fails again only after
        // another full timeout, not on every 10 ms poll.
        m_topSince.start();
    }
}

QString ModalDriver::describe(QWidget* modal) {
    if (!modal)
        return QStringLiteral("(none)");
    QString text = QStringLiteral("%1 \"%2\"").arg(modal->metaObject()->className(), modal->windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text += QStringLiteral(": \"%1\"").arg(box->text());
    return text;
}

void ModalDriver::closeModal(QWidget* modal) {
    if (!modal)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
    } else {
        // hide() follows so the widget stops being shown even if its close event refuses close().
        modal->close();
        modal->hide();
    }
}

int closeLeftoverModals() {
    int closed = 0;
    // Bounded: a modal that refuses to close must not hang TearDown.
    for (int i = 0; i < 20; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        ModalDriver::closeModal(modal);
        // Lets the closed modal leave the modal stack before the next pass asks for
        // activeModalWidget again.
        QApplication::processEvents();
        ++closed;
    }
    return closed;
}

}  // namespace gui
