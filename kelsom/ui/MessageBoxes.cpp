/*
 * Builds every box as a MessageBoxRequest and hands it to the service messageBoxService() picks:
 * the installed one when setMessageBoxService set it, else the QMessageBox-based one. The named
 * boxes differ only in kind, sound, buttons and caption; free functions forward to the chosen
 * service, and runGuarded turns an escaping std::exception into the default error box.
 */
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "common/ErrorText.h"

namespace ui {

namespace {

// Not owned; set and cleared only through setMessageBoxService.
MessageBoxService* g_installed = nullptr;

QString& captionSetting() {
    static QString caption = QStringLiteral("Kelsom");
    return caption;
}

MessageBoxRequest request(BoxKind kind, BoxSound sound, BoxButtons buttons, const QString& text,
                          const QString& caption = QString()) {
    MessageBoxRequest r;
    r.kind = kind;
    r.sound = sound;
    r.buttons = buttons;
    r.text = text;
    // An empty caption argument means the box takes the current boxCaption().
    r.caption = caption.isEmpty() ? boxCaption() : caption;
    return r;
}

QMessageBox::Icon iconOf(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error:
            return QMessageBox::Critical;
        case BoxKind::Warning:
            return QMessageBox::Warning;
        case BoxKind::Information:
            return QMessageBox::Information;
        case BoxKind::Question:
            return QMessageBox::Question;
    }
    // Reached only for a value outside the enum's four members, which gets no icon.
    return QMessageBox::NoIcon;
}

// A bare carriage return separates lines in the program's texts (the supervisor warnings hold two
// between sentences); a plain-text box would run such lines together, so it shows them as line feeds.
// The request keeps the text exactly as given.
QString shownText(const QString& text) {
    QString shown = text;
    // '\r\n' is replaced first so it becomes one line feed, not two: 'A\r\rB' and 'A\r\n\r\nB'
    // both give 'A\n\nB'.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

}  // namespace

void MessageBoxService::ShowWarning(const QString& text) {
    showBox(request(BoxKind::Error, BoxSound::Exclamation, BoxButtons::Ok, text));
}

void MessageBoxService::ShowWarning(const QString& text, const QString& detail) {
    MessageBoxRequest r = request(BoxKind::Error, BoxSound::Exclamation, BoxButtons::Ok, text);
    r.detail = detail;
    showBox(r);
}

void MessageBoxService::ShowError(const QString& text) {
    showBox(request(BoxKind::Warning, BoxSound::Stop, BoxButtons::Ok, text));
}

void MessageBoxService::ShowInfo(const QString& text) {
    showBox(request(BoxKind::Information, BoxSound::None, BoxButtons::Ok, text));
}

bool MessageBoxService::questionBox(const QString& text, const QString& caption) {
    return showBox(request(BoxKind::Question, BoxSound::None, BoxButtons::YesNo, text, caption)) == BoxAnswer::Yes;
}

void MessageBoxService::informationBox(const QString& text, const QString& caption) {
    showBox(request(BoxKind::Information, BoxSound::None, BoxButtons::Ok, text, caption));
}

void MessageBoxService::errorBox(const QString& text) {
    showBox(request(BoxKind::Error, BoxSound::None, BoxButtons::Ok, text));
}

BoxAnswer QtMessageBoxService::showBox(const MessageBoxRequest& r) {
    // A box with no sound plays nothing; otherwise a set playSound takes the sound instead of the
    // beep.
    if (r.sound != BoxSound::None) {
        if (playSound)
            playSound(r.sound);
        else
            QApplication::beep();
    }
    // The modal dialog comes first so the box stays above it; with neither, the box has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(iconOf(r.kind), r.caption, shownText(r.text), QMessageBox::NoButton, parent);
    // Plain text, so markup characters in a message are shown as typed.
    box.setTextFormat(Qt::PlainText);
    if (!r.detail.isEmpty())
        box.setInformativeText(r.detail.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
    if (r.buttons == BoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes and Escape answers No; on an OK box both close it.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    // clickedButton() rather than exec()'s code: a box closed without a button counts as No/OK.
    QAbstractButton* clicked = box.clickedButton();
    if (r.buttons == BoxButtons::YesNo)
        return clicked && clicked == box.button(QMessageBox::Yes) ? BoxAnswer::Yes : BoxAnswer::No;
    return BoxAnswer::Ok;
}

QtMessageBoxService& realMessageBoxService() {
    // Made on first use and kept for the program's life, so a playSound set on it stays in effect.
    static QtMessageBoxService service;
    return service;
}

MessageBoxService& messageBoxService() {
    return g_installed ? *g_installed : realMessageBoxService();
}

MessageBoxService* setMessageBoxService(MessageBoxService* service) {
    MessageBoxService* previous = g_installed;
    g_installed = service;
    // Returning the previous service lets a caller put it back when done, e.g. a test restoring
    // the real boxes with the value it got.
    return previous;
}

QString boxCaption() {
    return captionSetting();
}

void setBoxCaption(const QString& caption) {
    captionSetting() = caption;
}

void ShowWarning(const QString& text) {
    messageBoxService().ShowWarning(text);
}

void ShowWarning(const QString& text, const QString& detail) {
    messageBoxService().ShowWarning(text, detail);
}

void ShowError(const QString& text) {
    messageBoxService().ShowError(text);
}

void ShowInfo(const QString& text) {
    messageBoxService().ShowInfo(text);
}

bool questionBox(const QString& text, const QString& caption) {
    return messageBoxService().questionBox(text, caption);
}

void informationBox(const QString& text, const QString& caption) {
    messageBoxService().informationBox(text, caption);
}

void errorBox(const QString& text) {
    messageBoxService().errorBox(text);
}

QString errorText(const std::exception& error) {
    return ErrorText(error);
}

bool runGuarded(const std::function<void()>& body) {
    // Only std::exception and its subclasses are caught; any other exception leaves runGuarded
    // unchanged.
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        errorBox(errorText(e));
    }
    return false;
}

}  // namespace ui
