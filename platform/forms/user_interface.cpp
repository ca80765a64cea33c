// Message boxes, the user interface driver, the scripted user and the host's command-line
// steps.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/forms/forms.h"
#include "platform/forms/forms_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/menu.h"
#include "runtime/strings.h"

namespace forms {

using detail::S;

// ---- message boxes -----------------------------------------------------------------------

void SetAppTitle(std::string title) {
    S().appTitle = std::move(title);
}
const std::string& AppTitle() {
    return S().appTitle;
}

int32_t DefaultAnswer(int32_t buttons) {
    // The low three bits pick the button set. A box nobody answers gets OK for OK-only, No for
    // Yes/No, and Abort for Abort/Retry/Ignore. Every other set, including the unknown values 6
    // and 7, gets Cancel.
    switch (buttons & 7) {
        case vbOKOnly:
            return vbOK;
        case vbYesNo:
            return vbNo;
        case vbAbortRetryIgnore:
            return vbAbort;
        default:
            return vbCancel;
    }
}

std::string AnswerName(int32_t answer) {
    // These names appear in failure messages and are matched by AnswerFromName; an unknown answer
    // gets an empty name.
    switch (answer) {
        case vbOK:
            return "OK";
        case vbCancel:
            return "Cancel";
        case vbAbort:
            return "Abort";
        case vbRetry:
            return "Retry";
        case vbIgnore:
            return "Ignore";
        case vbYes:
            return "Yes";
        case vbNo:
            return "No";
        default:
            return {};
    }
}

int32_t AnswerFromName(std::string_view name) {
    // Each answer from vbOK to vbNo is tried against its name without case, so "yes" gives vbYes.
    // A result of 0 means no match, and AddCommandLineStep rejects it.
    for (int32_t a = vbOK; a <= vbNo; ++a)
        if (runtime::IEquals(AnswerName(a), name)) return a;
    return 0;
}

int32_t MsgBox(const std::string& prompt, int32_t buttons, const std::string& title) {
    // An empty title falls back to the app title; the answer slot starts at 0 for the driver to
    // fill.
    MsgBoxRecord box{prompt, buttons, title.empty() ? AppTitle() : title, 0};
    // With no driver installed, nothing is shown and the box's default answer is returned.
    if (UserInterface* ui = S().ui) return ui->Answer(box);
    return DefaultAnswer(buttons);
}

UserInterface* SetUserInterface(UserInterface* ui) {
    // The previous driver is returned so the caller can put it back, as ScriptedUser's destructor
    // does.
    UserInterface* old = S().ui;
    S().ui = ui;
    return old;
}

UserInterface* CurrentUserInterface() {
    return S().ui;
}

void TellSilentError(Form& form, const std::string& description) {
    if (UserInterface* ui = S().ui) ui->SilentError(form, description);
}

namespace {
// The buttons of each kind of box (vbOKOnly to vbRetryCancel), left to right.
const std::vector<int32_t> kButtons[] = {
    {vbOK},        {vbOK, vbCancel},   {vbAbort, vbRetry, vbIgnore}, {vbYes, vbNo, vbCancel},
    {vbYes, vbNo}, {vbRetry, vbCancel}};

// Whether a box of these buttons has the button of this answer.
bool HasButton(int32_t buttons, int32_t answer) {
    // Only the six button sets in kButtons exist, so 6 or 7 in the low bits gives false.
    size_t k = size_t(buttons & 7);
    return k < std::size(kButtons) && std::ranges::count(kButtons[k], answer) > 0;
}

std::string ButtonsText(int32_t buttons) {
    size_t k = size_t(buttons & 7);
    std::string t;
    // Example: vbYesNo with vbQuestion gives "Yes/No, question"; unknown button bits give "?". The
    // icon comes from bits 0x70, and unknown icons add nothing.
    if (k >= std::size(kButtons))
        t = "?";
    else
        for (int32_t answer : kButtons[k]) t += (t.empty() ? "" : "/") + AnswerName(answer);
    switch (buttons & 0x70) {
        case vbCritical:
            t += ", critical";
            break;
        case vbQuestion:
            t += ", question";
            break;
        case vbExclamation:
            t += ", exclamation";
            break;
        case vbInformation:
            t += ", information";
            break;
        default:
            break;
    }
    return t;
}

std::string Describe(const MsgBoxRecord& box) {
    return "\"" + box.prompt + "\" (" + ButtonsText(box.buttons) + ", title \"" + box.title + "\")";
}
}  // namespace

ScriptedUser::ScriptedUser(FailureHandler onFailure, bool strict)
    : onFailure_(std::move(onFailure)), strict_(strict), previous_(SetUserInterface(this)) {}

ScriptedUser::~ScriptedUser() {
    // The previous driver is restored only while this one is still current, so a driver installed
    // later is not displaced. Without a failure handler, the collected failures are printed to
    // stderr here.
    if (CurrentUserInterface() == this) SetUserInterface(previous_);
    if (!onFailure_)
        for (const std::string& f : failures_)
            std::fprintf(stderr, "scripted user: %s\n", f.c_str());
}

ScriptedUser::Steps& ScriptedUser::Steps::Set(std::string control, std::string value) {
    // Each step is appended to this form's queue, and the queue runs in order whenever the form is
    // shown.
    user_.QueueFor(form_)->push_back(Step{Step::kSet, std::move(control), std::move(value), {}});
    return *this;
}

ScriptedUser::Steps& ScriptedUser::Steps::Press(std::string control) {
    user_.QueueFor(form_)->push_back(Step{Step::kPress, std::move(control), {}, {}});
    return *this;
}

ScriptedUser::Steps& ScriptedUser::Steps::Do(Action action) {
    user_.QueueFor(form_)->push_back(Step{Step::kDo, {}, {}, std::move(action)});
    return *this;
}

ScriptedUser::Steps& ScriptedUser::Steps::Close() {
    user_.QueueFor(form_)->push_back(Step{Step::kClose, {}, {}, {}});
    return *this;
}

ScriptedUser::Steps ScriptedUser::On(std::string formName) {
    // The queue is created right away, so the form has an entry even if no step is added.
    QueueFor(formName);
    return Steps(*this, std::move(formName));
}

std::vector<ScriptedUser::Step>* ScriptedUser::QueueFor(const std::string& form) {
    // Form names are compared without case, and an unknown name gets a new empty queue at the end.
    // The returned pointer is only good until another form's queue is added, since push_back may
    // move the elements.
    for (auto& [name, q] : steps_)
        if (runtime::IEquals(name, form)) return &q;
    steps_.push_back({form, {}});
    return &steps_.back().second;
}

size_t ScriptedUser::PendingSteps() const {
    size_t n = 0;
    for (auto& [name, q] : steps_) n += q.size();
    return n;
}

ScriptedUser& ScriptedUser::Answer(int32_t answer, std::optional<std::string> expectedPrompt,
                                   std::optional<int32_t> expectedButtons,
                                   std::optional<std::string> expectedTitle) {
    // Scripted answers are used first in, first out, by whichever message box comes next, whatever
    // form raised it.
    answers_.push_back(
        Expected{answer, std::move(expectedPrompt), expectedButtons, std::move(expectedTitle)});
    return *this;
}

void ScriptedUser::Fail(const std::string& message) {
    // With a handler, each failure is reported at once; otherwise it is kept and printed by the
    // destructor.
    if (onFailure_)
        onFailure_(message);
    else
        failures_.push_back(message);
}

void ScriptedUser::Perform(Form& form, const Step& step) {
    // A missing control, a runtime error or a standard exception becomes a failure and ends this
    // step only; the later steps still run.
    try {
        switch (step.kind) {
            case Step::kSet:
            case Step::kPress: {
                Control* c = form.FindControl(step.control);
                if (!c) {
                    Fail("the form " + form.Name() + " has no control " + step.control);
                    return;
                }
                if (step.kind == Step::kSet)
                    c->ScriptSet(step.value);
                else
                    c->ScriptPress();
                break;
            }
            case Step::kDo:
                step.action(form);
                break;
            case Step::kClose:
                form.CloseBox();
                break;
        }
    } catch (const runtime::Error& e) {
        // The message names the step: a Set quotes its value, a Press names the control, and other
        // steps name only the form.
        std::string what =
            step.kind == Step::kSet
                ? "setting " + form.Name() + "." + step.control + " to \"" + step.value + "\""
            : step.kind == Step::kPress ? "pressing " + form.Name() + "." + step.control
                                        : "a step in " + form.Name();
        Fail(what + " failed: " + e.Description() + " (" + std::to_string(e.Number()) + ")");
    } catch (const std::exception& e) {
        Fail(std::string("a step in ") + form.Name() + " failed: " + e.what());
    }
}

void ScriptedUser::RunSteps(Form& form, bool) {
    const std::string name = form.Name();
    for (;;) {
        // Running stops as soon as the form is unloaded or hidden. The steps left in the queue
        // wait for its next showing.
        if (!form.IsLoaded() || !form.Visible()) return;
        // The queue is looked up again each turn, because a step that shows another form can add a
        // queue and move the elements of steps_.
        auto* q = QueueFor(name);
        if (q->empty()) return;
        // The step is copied and removed before it runs, so anything re-entering RunSteps during
        // Perform sees only the steps after it.
        Step step = q->front();
        q->erase(q->begin());
        Perform(form, step);
    }
}

void ScriptedUser::RunModal(Form& form) {
    shown_.push_back(form.Name());
    // "Unattended" means the form had no steps queued when it opened. This is recorded before the
    // steps consume the queue.
    const bool unattended = QueueFor(form.Name())->empty();
    RunSteps(form, true);
    // A modal form still open after its steps is closed through its close box. Strict mode reports
    // this, and onUnattended_ hears of it only when the form had no steps at all.
    if (form.IsLoaded() && form.Visible()) {
        if (strict_) Fail("the form " + form.Name() + " was left open: no step closed it");
        if (unattended && onUnattended_) onUnattended_(form.Name(), form.Caption());
        form.CloseBox();
    }
}

void ScriptedUser::SilentError(Form& form, const std::string& description) {
    // Silent errors go only to the optional handler and are not counted as failures.
    if (onSilentError_) onSilentError_(form, description);
}

void ScriptedUser::Abandon() {
    // Queued steps and answers are dropped, while the recorded boxes and shown forms stay.
    steps_.clear();
    answers_.clear();
}

void ScriptedUser::ShownModeless(Form& form) {
    shown_.push_back(form.Name());
    // A modeless form runs its queued steps as soon as it is shown.
    RunSteps(form, false);
}

int32_t ScriptedUser::Answer(const MsgBoxRecord& box) {
    MsgBoxRecord r = box;
    // Without a scripted answer, the box gets its default answer, and only strict mode reports it
    // as unexpected.
    if (answers_.empty()) {
        if (strict_) Fail("unexpected message box " + Describe(box));
        r.answer = DefaultAnswer(box.buttons);
    } else {
        Expected e = answers_.front();
        answers_.erase(answers_.begin());
        r.answer = e.answer;
        // An answer that is no button of the box is refused: it is kept in refused, and the
        // default is returned instead, so answering Yes to an OK-only box gives OK. Only a valid
        // answer is checked against the expected prompt, buttons and title, and a mismatch fails
        // even when not strict.
        if (!HasButton(box.buttons, e.answer)) {
            r.refused = e.answer;
            r.answer = DefaultAnswer(box.buttons);
            if (strict_)
                Fail("the answer " + AnswerName(e.answer) + " is no button of message box " +
                     Describe(box));
        } else if ((e.prompt && *e.prompt != box.prompt) ||
                   (e.buttons && *e.buttons != box.buttons) || (e.title && *e.title != box.title))
            Fail("message box " + Describe(box) + " differs from the one expected: " +
                 Describe(MsgBoxRecord{e.prompt.value_or(box.prompt),
                                       e.buttons.value_or(box.buttons), e.title.value_or(box.title),
                                       e.answer}));
    }
    // Every box is recorded with the answer actually returned, and then reported to onBox_.
    boxes_.push_back(r);
    if (onBox_) onBox_(r);
    return r.answer;
}

// ---- the host's command line -------------------------------------------------------------

bool IsCommandLineStepOption(std::string_view option) {
    // These are exactly the options AddCommandLineStep turns into steps.
    return option == "--set" || option == "--press" || option == "--answer" ||
           option == "--snapshot" || option == "--menu";
}

namespace {
// "FORM.CONTROL=FILE.png" or "FORM=FILE.png": a picture of the control's window surface, or of
// the whole form as it shows, when the form is shown, at that point of its steps.
void AddSnapshotStep(ScriptedUser& user, const std::string& arg) {
    // The target is cut at the first '=', so a dot in the file name is not taken for the control.
    // Example: "Main.Grid=g.png" gives form Main, control Grid and file g.png, while "Main=m.png"
    // pictures the whole form.
    size_t eq = arg.find('=');
    std::string target = arg.substr(0, eq == std::string::npos ? 0 : eq);
    size_t dot = target.find('.');
    std::string form = target.substr(0, dot);
    std::string control = dot == std::string::npos ? "" : target.substr(dot + 1);
    // Rejected: no '=', an empty form, an empty file name, or a dot with no control after it.
    if (eq == std::string::npos || form.empty() || eq + 1 >= arg.size() ||
        (dot != std::string::npos && control.empty()))
        throw std::invalid_argument(
            "--snapshot takes FORM.CONTROL=FILE.png or FORM=FILE.png, not \"" + arg + "\"");
    std::string file = arg.substr(eq + 1);
    // The picture is taken as a Do step at this point of the form's queue; anything thrown becomes
    // a step failure through Perform.
    user.On(form).Do([control, file](Form& f) {
        bool saved = false;
        if (control.empty()) {
            saved = SaveFormPicture(f, file);
        } else {
            Control* c = f.FindControl(control);
            if (!c) throw std::runtime_error("the form " + f.Name() + " has no control " + control);
            saved = win::SaveWindowPng(c->hWnd(), file);
        }
        if (!saved) throw std::runtime_error("cannot write the picture " + file);
    });
}

// "FORM.CONTROL=ITEM" or "FORM.CONTROL=ITEM=FILE.png": the user right-clicks the control when
// the form is shown and chooses the item that reads ITEM (case ignored) in the menu that opens;
// with a file, a picture of the menu with the item highlighted is saved first.
void AddMenuStep(ScriptedUser& user, const std::string& arg) {
    size_t eq = arg.find('=');
    size_t dot = arg.find('.');
    // The control must sit between the first dot and the first '=' with at least one character.
    // Example: "Main.List1=Open=menu.png" gives form Main, control List1, item Open and file
    // menu.png.
    if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq ||
        eq + 1 >= arg.size())
        throw std::invalid_argument(
            "--menu takes FORM.CONTROL=ITEM or FORM.CONTROL=ITEM=FILE.png, not \"" + arg + "\"");
    std::string form = arg.substr(0, dot), control = arg.substr(dot + 1, eq - dot - 1);
    std::string item = arg.substr(eq + 1), file;
    // A second '=' splits the picture file off the item text, and both parts must be non-empty.
    size_t second = item.find('=');
    if (second != std::string::npos) {
        file = item.substr(second + 1);
        item = item.substr(0, second);
        if (item.empty() || file.empty())
            throw std::invalid_argument(
                "--menu takes FORM.CONTROL=ITEM or FORM.CONTROL=ITEM=FILE.png, not \"" + arg +
                "\"");
    }
    user.On(form).Do([control, item, file](Form& f) {
        Control* c = f.FindControl(control);
        if (!c) throw std::runtime_error("the form " + f.Name() + " has no control " + control);
        bool opened = false, chosen = false, saved = true;
        std::string shown;
        // A temporary menu user takes over the menu the right-click opens; the previous one is put
        // back on both the normal and the exceptional path.
        win::MenuUser previous = win::SetMenuUser([&](win::MenuLoop& loop) {
            opened = true;
            int pos = loop.FindText(item);
            // When no item matches, the menu closes without a choice, and the first text of each
            // item is gathered for the failure message.
            if (pos < 0) {
                for (const win::MenuLoop::Item& i : loop.Items())
                    if (!i.texts.empty())
                        shown += (shown.empty() ? "\"" : ", \"") + i.texts.front() + "\"";
                return;  // closed without a choice
            }
            loop.Highlight(pos);
            // The picture is saved while the item is highlighted, before Enter chooses it.
            if (!file.empty()) saved = win::SaveWindowPng(loop.Window(), file);
            loop.Enter();
            chosen = true;
        });
        try {
            ClickControl(*c, vbRightButton);
        } catch (...) {
            win::SetMenuUser(std::move(previous));
            throw;
        }
        win::SetMenuUser(std::move(previous));
        // The checks run in order: no menu opened, then no matching item, then a picture that
        // could not be written.
        if (!opened)
            throw std::runtime_error("right-clicking " + f.Name() + "." + control +
                                     " opened no menu");
        if (!chosen)
            throw std::runtime_error("the menu of " + f.Name() + "." + control + " has no item \"" +
                                     item + "\"; it shows " + (shown.empty() ? "nothing" : shown));
        if (!saved) throw std::runtime_error("cannot write the picture " + file);
    });
}
}  // namespace

void AddCommandLineStep(ScriptedUser& user, std::string_view option, std::string_view argument) {
    std::string arg(argument);
    if (option == "--answer") {
        int32_t a = AnswerFromName(arg);
        if (!a)
            throw std::invalid_argument(
                "--answer takes OK, Cancel, Yes, No, Abort, Retry or Ignore, not \"" + arg + "\"");
        user.Answer(a);
        return;
    }
    if (option == "--snapshot") {
        AddSnapshotStep(user, arg);
        return;
    }
    if (option == "--menu") {
        AddMenuStep(user, arg);
        return;
    }
    if (option != "--set" && option != "--press")
        throw std::invalid_argument("unknown step option " + std::string(option));
    size_t dot = arg.find('.');
    if (option == "--press") {
        // Both the form and the control must be non-empty: "Main.OK" presses OK on the form Main.
        if (dot == std::string::npos || dot == 0 || dot + 1 >= arg.size())
            throw std::invalid_argument("--press takes FORM.CONTROL, not \"" + arg + "\"");
        user.On(arg.substr(0, dot)).Press(arg.substr(dot + 1));
        return;
    }
    size_t eq = arg.find('=');
    // Requiring eq of at least dot+2 rejects an empty control name and a '=' that comes before the
    // dot. Example: "Main.Name=Bob" has dot 4 and eq 9, so the control is substr(5, 4), "Name",
    // and the value is "Bob"; an empty value is allowed.
    if (dot == std::string::npos || dot == 0 || eq == std::string::npos || eq < dot + 2)
        throw std::invalid_argument("--set takes FORM.CONTROL=VALUE, not \"" + arg + "\"");
    user.On(arg.substr(0, dot)).Set(arg.substr(dot + 1, eq - dot - 1), arg.substr(eq + 1));
}

}  // namespace forms
