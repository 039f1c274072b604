#pragma once
// The program's message boxes: ShowWarning, ShowError and ShowInfo with their sounds, the standard
// question and information boxes, and the application's default error box. Every box goes through
// one replaceable MessageBoxService, so tests answer boxes from a script (kelsom_test_gui's
// ScriptedMessageBoxes) or drive the real QMessageBox with the modal driver.

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace ui {

// The kind of a box decides its icon: Error = QMessageBox::Critical, Warning = QMessageBox::Warning.
enum class BoxKind { Error, Warning, Information, Question };
// The sound meant to be played before the box (both are QApplication::beep() here).
enum class BoxSound { None, Exclamation, Stop };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    BoxKind kind = BoxKind::Information;
    BoxSound sound = BoxSound::None;
    BoxButtons buttons = BoxButtons::Ok;
    QString caption;
    QString text;
    QString detail;  // shown under the text, smaller (the cause behind the text); empty for none
};

// Shows one modal box and returns the button pressed. The members below are the boxes the program
// uses; flows that must ask take a MessageBoxService& so that tests can hand them a scripted one.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual BoxAnswer showBox(const MessageBoxRequest& request) = 0;

    void ShowWarning(const QString& text);  // exclamation sound, then a box of the error kind
    // The same box with the cause given below the text.
    void ShowWarning(const QString& text, const QString& detail);
    void ShowError(const QString& text);  // stop sound, then a box of the warning kind
    void ShowInfo(const QString& text);   // no sound, information kind
    // The standard boxes, without sound. questionBox: Yes/No, true only on Yes (closing it is No).
    bool questionBox(const QString& text, const QString& caption = QString());
    void informationBox(const QString& text, const QString& caption = QString());
    // The application's default error box, for errors (above all tables::EngineError) that reach
    // an event handler's edge: error kind, no sound of its own.
    void errorBox(const QString& text);
};

// The real boxes: a QMessageBox with plain text (shown unchanged, line breaks included), one OK
// button or Yes/No, no help; parented to the active modal dialog or window.
class QtMessageBoxService : public MessageBoxService {
public:
    BoxAnswer showBox(const MessageBoxRequest& request) override;
    // How a sound is played; QApplication::beep() for both unless replaced (tests record it here).
    std::function<void(BoxSound)> playSound;
};

// The service every box goes through: the installed one, else the real boxes.
MessageBoxService& messageBoxService();
// The real boxes' service, e.g. to set its playSound.
QtMessageBoxService& realMessageBoxService();
// Installs a service (not owned) and returns the previous one; nullptr brings back the real boxes.
MessageBoxService* setMessageBoxService(MessageBoxService* service);

// The caption of every box unless a call gives its own: "Kelsom".
QString boxCaption();
void setBoxCaption(const QString& caption);

// The boxes of the whole program, through messageBoxService().
void ShowWarning(const QString& text);
void ShowWarning(const QString& text, const QString& detail);
void ShowError(const QString& text);
void ShowInfo(const QString& text);
bool questionBox(const QString& text, const QString& caption = QString());
void informationBox(const QString& text, const QString& caption = QString());
void errorBox(const QString& text);

// Runs an event handler's body; an exception that escapes it (a tables::EngineError or any other
// std::exception) is shown in the default error box and ends the handler, as the application's
// default error handling does. Returns false when an error was shown. Qt must never see an
// exception leave a slot, so every handler that reaches the table engine runs through this.
bool runGuarded(const std::function<void()>& body);
// The text shown for an exception: the engine's message for EngineError, else what().
QString errorText(const std::exception& error);

}  // namespace ui
