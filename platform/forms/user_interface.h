#pragma once
// Message boxes and the user interface driver that modal forms and message boxes hand over to:
// nobody, or a user that follows a script (tests, and the host's command line).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forms/form.h"

namespace forms {

// ---- message boxes -----------------------------------------------------------------------
struct MsgBoxRecord {
    std::string prompt;
    int32_t buttons = vbOKOnly;  // buttons + icon + default button
    std::string title;           // the application's title when none was given
    int32_t answer = 0;
    // A scripted answer the box has no button for: not given (the box took its default answer).
    int32_t refused = 0;
};

// The application title of message boxes without a title of their own.
void SetAppTitle(std::string title);
const std::string& AppTitle();

// Shows a message box through the user interface driver and returns the button pressed.
int32_t MsgBox(const std::string& prompt, int32_t buttons = vbOKOnly,
               const std::string& title = {});

// The answer a box gets when nobody answers it, as closing it would give: OK for OK only, No for
// Yes/No, Abort for Abort/Retry/Ignore, Cancel for the boxes with a Cancel button.
int32_t DefaultAnswer(int32_t buttons);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"; AnswerFromName ignores case and gives
// 0 for an unknown name.
std::string AnswerName(int32_t answer);
int32_t AnswerFromName(std::string_view name);

// ---- the user interface driver -----------------------------------------------------------
class UserInterface {
  public:
    virtual ~UserInterface() = default;
    // The form is visible and modal: act in it, and return when it is hidden or unloaded.
    virtual void RunModal(Form& form) = 0;
    // The form has been shown modeless: act in it if there is anything to do.
    virtual void ShownModeless(Form& /*form*/) {}
    // A message box: return the answer.
    virtual int32_t Answer(const MsgBoxRecord& box) = 0;
    // An error trap of the form caught an error and showed nothing (the user sees the form go).
    virtual void SilentError(Form& /*form*/, const std::string& /*description*/) {}
};

// Tells the driver that an error trap of the form caught an error without a word to the user.
void TellSilentError(Form& form, const std::string& description);

// Installs the driver (nullptr: nobody, so modal forms are closed with their close box and boxes
// get their default answer); returns the previous one.
UserInterface* SetUserInterface(UserInterface* ui);
UserInterface* CurrentUserInterface();

// A user that follows a script: steps per form name, performed in order when that form is shown
// (steps left when it hides wait for its next showing), and answers to message boxes from a
// queue. In strict mode (tests) a message box without a queued answer, a modal form shown with no
// step left for it, or a step that fails is reported to the failure handler; in lenient mode
// (xlhost) the box takes its default answer and the form is cancelled with its close box.
// An answer the box has no button for is not given: the box takes its default answer, the record
// names the answer refused, and strict mode reports it. Every message box is recorded.
class ScriptedUser : public UserInterface {
  public:
    using FailureHandler = std::function<void(const std::string&)>;
    using Action = std::function<void(Form&)>;

    // Installs itself as the driver; the destructor puts the previous driver back. Without a
    // failure handler, failures are collected (Failures()).
    explicit ScriptedUser(FailureHandler onFailure = {}, bool strict = true);
    ~ScriptedUser() override;
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    class Steps {
      public:
        Steps& Set(std::string control, std::string value);  // the control's ScriptSet
        Steps& Press(std::string control);                   // the control's ScriptPress
        Steps& Do(Action action);                            // any code, with the form
        Steps& Close();                                      // the close box
      private:
        friend class ScriptedUser;
        Steps(ScriptedUser& user, std::string form) : user_(user), form_(std::move(form)) {}
        ScriptedUser& user_;
        std::string form_;
    };
    // Appends steps for the named form (names compare without case).
    Steps On(std::string formName);

    // Queues the answer to the next message box; with expectations, a box that differs is a
    // failure (it still gets the answer).
    ScriptedUser& Answer(int32_t answer, std::optional<std::string> expectedPrompt = std::nullopt,
                         std::optional<int32_t> expectedButtons = std::nullopt,
                         std::optional<std::string> expectedTitle = std::nullopt);

    // Every message box shown so far, with its answer.
    const std::vector<MsgBoxRecord>& Boxes() const { return boxes_; }
    // Failures collected when no failure handler was given.
    const std::vector<std::string>& Failures() const { return failures_; }
    // Steps not performed yet (for all forms).
    size_t PendingSteps() const;
    size_t PendingAnswers() const { return answers_.size(); }
    // Called for every message box as it is answered (xlhost prints them).
    void OnBox(std::function<void(const MsgBoxRecord&)> log) { onBox_ = std::move(log); }
    // Called for a modal form shown with no step left for it, before the user closes it (with
    // its name and caption), and for an error a form's trap caught without a word.
    void OnUnattendedForm(
        std::function<void(const std::string& name, const std::string& caption)> log) {
        onUnattended_ = std::move(log);
    }
    void OnSilentError(std::function<void(Form&, const std::string&)> log) {
        onSilentError_ = std::move(log);
    }
    // Drops every step and answer not used yet: from now on forms are closed and boxes take
    // their default answers, as if nobody were there.
    void Abandon();
    // Forms shown so far (names, in order of showing).
    const std::vector<std::string>& Shown() const { return shown_; }

    void RunModal(Form& form) override;
    void ShownModeless(Form& form) override;
    int32_t Answer(const MsgBoxRecord& box) override;
    void SilentError(Form& form, const std::string& description) override;

  private:
    struct Step {
        enum Kind { kSet, kPress, kDo, kClose } kind;
        std::string control, value;
        Action action;
    };
    struct Expected {
        int32_t answer;
        std::optional<std::string> prompt;
        std::optional<int32_t> buttons;
        std::optional<std::string> title;
    };
    void Fail(const std::string& message);
    void Perform(Form& form, const Step& step);
    std::vector<Step>* QueueFor(const std::string& form);
    void RunSteps(Form& form, bool modal);

    FailureHandler onFailure_;
    bool strict_;
    UserInterface* previous_;
    std::vector<std::pair<std::string, std::vector<Step>>> steps_;
    std::vector<Expected> answers_;
    std::vector<MsgBoxRecord> boxes_;
    std::vector<std::string> failures_;
    std::vector<std::string> shown_;
    std::function<void(const MsgBoxRecord&)> onBox_;
    std::function<void(const std::string&, const std::string&)> onUnattended_;
    std::function<void(Form&, const std::string&)> onSilentError_;
};

// Adds one step of the host's command line to a scripted user: option "--set" with
// "FORM.CONTROL=VALUE", "--press" with "FORM.CONTROL", "--answer" with a button name (OK, Cancel,
// Yes, No, Abort, Retry, Ignore), "--menu" with "FORM.CONTROL=ITEM[=FILE.png]" (a right click on
// the control and the item of that text chosen from the menu it opens). A malformed argument
// throws std::invalid_argument with a message fit for the user.
void AddCommandLineStep(ScriptedUser& user, std::string_view option, std::string_view argument);
// True for the options AddCommandLineStep takes.
bool IsCommandLineStepOption(std::string_view option);

}  // namespace forms
