// Command bars, controls, buttons and popups; Click routing by Tag.
#include <algorithm>

#include "platform/excel/internal.h"
#include "runtime/convert.h"
#include "runtime/strings.h"

namespace excel {

namespace {

[[noreturn]] void BarError() {
    runtime::Raise(runtime::errInvalidCall);
}

std::string Plain(std::string_view caption) {
    // Removes every '&', so "Cu&t" and "Cut" compare equal in caption lookups.
    return runtime::Replace(caption, "&", "");
}

Ref<CommandBarButton> BuiltInButton(const std::string& caption, int32_t id) {
    auto b = Ref<CommandBarButton>(new CommandBarButton());
    b->SetCaption(caption);
    b->id_ = id;
    b->builtIn_ = true;
    return b;
}

void Attach(CommandBarControls& list, CommandBars* bars) {
    for (auto& c : list.List()) {
        // Restamps each top-level control with its list and command bars; controls nested in
        // popups are not reached here.
        c->parentList = &list;
        c->bars = bars;
    }
}

void Walk(const std::vector<Ref<CommandBarControl>>& list,
          std::vector<Ref<CommandBarControl>>& out) {
    // Depth-first: each control is listed just before the controls of its popup, bar by bar in
    // order.
    for (auto& c : list) {
        out.push_back(c);
        if (auto p = c.As<CommandBarPopup>()) Walk(p->Controls()->List(), out);
    }
}

}  // namespace

// ---- CommandBars --------------------------------------------------------------------------

CommandBars::CommandBars() {
    // Three built-in bars are made: Standard with seven buttons, Formatting with three, and the
    // popup Cell bar with eight. Ids run on across bars from 2520, so Cell's buttons take 2530 to
    // 2537. Only Standard and Formatting are made visible.
    auto standard = Ref<CommandBar>(new CommandBar(this, "Standard", true, msoBarTop, false));
    standard->SetVisible(true);
    int id = 2520;
    for (const char* cap : {"&New", "&Open", "&Save", "&Print", "Cu&t", "&Copy", "&Paste"}) {
        auto b = BuiltInButton(cap, id++);
        standard->Controls()->Insert(b, Variant::Missing());
    }
    bars_.push_back(standard);
    auto formatting = Ref<CommandBar>(new CommandBar(this, "Formatting", true, msoBarTop, false));
    formatting->SetVisible(true);
    for (const char* cap : {"&Bold", "&Italic", "&Underline"}) {
        auto b = BuiltInButton(cap, id++);
        formatting->Controls()->Insert(b, Variant::Missing());
    }
    bars_.push_back(formatting);
    auto cell = Ref<CommandBar>(new CommandBar(this, "Cell", true, msoBarPopup, false));
    bool group = false;
    for (const char* cap : {"Cu&t", "&Copy", "&Paste", "Paste &Special...", "&Insert...",
                            "&Delete...", "Clear Co&ntents", "&Format Cells..."}) {
        auto b = BuiltInButton(cap, id++);
        // Only the "&Insert..." button begins a group; group is reset after each button, so the
        // flag never carries to the next.
        if (std::string(cap) == "&Insert...") group = true;
        b->SetBeginGroup(group);
        group = false;
        cell->Controls()->Insert(b, Variant::Missing());
    }
    bars_.push_back(cell);
}

CommandBars::~CommandBars() {
    // Controls lose their pointer back to this collection before the bars detach, so a later
    // Execute on a control still held elsewhere raises.
    for (auto& c : AllControls()) c->bars = nullptr;
    for (auto& b : bars_) b->Detach();
}

Ref<CommandBar> CommandBars::Find(std::string_view name) const {
    // Names compare case-insensitively; no match gives nullptr.
    for (auto& b : bars_)
        if (runtime::IEquals(b->Name(), name)) return b;
    return nullptr;
}

Ref<CommandBar> CommandBars::Item(const Variant& key) {
    if (key.IsString()) {
        // A string key must name a bar; anything else is taken as a 1-based index from 1 to
        // Count().
        if (auto b = Find(key.Str())) return b;
        BarError();
    }
    int32_t i = runtime::CLng(key);
    if (i < 1 || i > Count()) BarError();
    return bars_[i - 1];
}

Ref<CommandBar> CommandBars::Add(const Variant& name, const Variant& position,
                                 const Variant& /*menuBar*/, const Variant& temporary) {
    // An unnamed bar is called "Custom N", N being the count after adding; a name already in use,
    // in any case, raises.
    std::string n =
        name.IsMissing() ? "Custom " + std::to_string(bars_.size() + 1) : runtime::CStr(name);
    if (Find(n)) BarError();
    // Position defaults to floating and temporary to false; the menuBar argument is ignored.
    int32_t pos = position.IsMissing() ? msoBarFloating : runtime::CLng(position);
    bool temp = temporary.IsMissing() ? false : runtime::CBool(temporary);
    auto bar = Ref<CommandBar>(new CommandBar(this, n, false, pos, temp));
    bars_.push_back(bar);
    return bar;
}

void CommandBars::Remove(const CommandBar* bar) {
    std::erase_if(bars_, [&](const Ref<CommandBar>& b) { return b.get() == bar; });
}

std::vector<Ref<CommandBarControl>> CommandBars::AllControls() const {
    std::vector<Ref<CommandBarControl>> out;
    for (auto& b : bars_) Walk(b->Controls()->List(), out);
    return out;
}

Ref<CommandBarControl> CommandBars::FindByPath(const std::string& path) const {
    std::vector<std::string> parts = runtime::Split(path, "/");
    if (parts.empty()) return nullptr;
    // Match the last caption, then check the chain of parents against the earlier captions.
    // A button shown by its face alone has no caption: it goes by its tooltip, written plain or
    // in brackets as the menu listing shows it.
    std::string last = parts.back();
    // A tooltip written as "(Name)" has its brackets stripped for the tooltip test; the caption
    // test uses the path part as given.
    if (last.size() > 2 && last.front() == '(' && last.back() == ')')
        last = last.substr(1, last.size() - 2);
    for (auto& c : AllControls()) {
        bool byCaption = runtime::IEquals(Plain(c->Caption()), Plain(parts.back()));
        bool byTooltip = c->Caption().empty() && runtime::IEquals(c->TooltipText(), last);
        if (!byCaption && !byTooltip) continue;
        bool ok = true;
        CommandBarControl* cur = c.get();
        // k walks the earlier parts from the nearest parent back to the first. A popup parent must
        // match its part's caption and the walk climbs to it; a bar parent ends the walk and must
        // be reached at part 0 with a matching name. For "Cell/Cu&t" the button's parent is the
        // Cell bar at k = 0. A single-part path skips the walk, so any control with that caption
        // matches.
        for (size_t k = parts.size() - 1; k-- > 0;) {
            Ref<runtime::Object> parent = cur->Parent();
            if (auto p = parent.As<CommandBarPopup>()) {
                if (!runtime::IEquals(Plain(p->Caption()), Plain(parts[k]))) {
                    ok = false;
                    break;
                }
                cur = p.get();
            } else if (auto b = parent.As<CommandBar>()) {
                ok = k == 0 && runtime::IEquals(b->Name(), parts[k]);
                break;
            } else {
                ok = false;
                break;
            }
        }
        // The first match in AllControls order wins.
        if (ok) return c;
    }
    return nullptr;
}

void CommandBars::Click(const Ref<CommandBarControl>& control) {
    if (!control) runtime::Raise(runtime::errObjectNotSet);
    // The control and every popup above it must be enabled and visible.
    for (CommandBarControl* cur = control.get(); cur;) {
        // The walk stops at the first parent that is not a popup, such as a bar, so the bar's own
        // state is not checked.
        if (!cur->Enabled() || !cur->Visible()) BarError();
        Ref<runtime::Object> parent = cur->Parent();
        auto p = parent.As<CommandBarPopup>();
        cur = p.get();
    }
    auto button = control.As<CommandBarButton>();
    if (!button) return;  // opening a popup does nothing more
    std::vector<Ref<CommandBarButton>> targets{button};
    // Other buttons sharing a non-empty Tag and having Click handlers are raised too, each
    // receiving the clicked button; an empty Tag raises only the clicked button. Each target gets
    // a fresh cancel flag that nothing here reads.
    if (!button->Tag().empty())
        for (auto& c : AllControls())
            if (auto b = c.As<CommandBarButton>())
                if (b.get() != button.get() && b->Tag() == button->Tag() && b->Click.HasHandlers())
                    targets.push_back(b);
    for (auto& t : targets) {
        bool cancel = false;
        t->Click.Raise(button, cancel);
    }
}

// ---- CommandBar ---------------------------------------------------------------------------

CommandBar::CommandBar(CommandBars* owner, std::string name, bool builtIn, int32_t position,
                       bool temporary)
    : owner_(owner),
      name_(std::move(name)),
      builtIn_(builtIn),
      temporary_(temporary),
      position_(position) {
    controls_ = Ref<CommandBarControls>(new CommandBarControls());
    controls_->owner = this;
}

CommandBar::~CommandBar() {
    // The list's owner is cleared before orphaning, so its controls' Parent gives nullptr
    // afterwards.
    controls_->owner = nullptr;
    controls_->Orphan();
}

Ref<CommandBarControls> CommandBar::Controls() {
    if (!owner_) BarError();  // a deleted bar
    // Each call restamps the top-level controls with their list and the command bars, so controls
    // inserted directly still reach Click through Execute.
    Attach(*controls_, owner_);
    return controls_;
}

void CommandBar::Delete() {
    // Built-in bars and bars already deleted cannot be deleted.
    if (builtIn_ || !owner_) BarError();
    // keep holds its own Ref across Remove, which drops the collection's entry for this bar; the
    // bar's controls are then cut loose.
    Ref<CommandBar> keep(this);
    owner_->Remove(this);
    owner_ = nullptr;
    controls_->Orphan();
}

// ---- CommandBarControls -------------------------------------------------------------------

CommandBarControls::~CommandBarControls() {
    Orphan();
}

void CommandBarControls::Orphan() {
    // Each control loses its parentList, so its Index reports 0 and its Delete raises.
    for (auto& c : items_) c->parentList = nullptr;
    items_.clear();
}

Ref<CommandBarControl> CommandBarControls::Item(const Variant& key) {
    if (key.IsString()) {
        for (auto& c : items_)
            if (runtime::IEquals(Plain(c->Caption()), Plain(key.Str()))) return c;
        BarError();
    }
    int32_t i = runtime::CLng(key);
    if (i < 1 || i > Count()) BarError();
    return items_[i - 1];
}

void CommandBarControls::Insert(Ref<CommandBarControl> control, const Variant& before) {
    size_t at = items_.size();
    // before is 1-based and may be Count() + 1 to append; missing or empty also appends.
    if (!before.IsMissing() && !before.IsEmpty()) {
        int32_t b = runtime::CLng(before);
        if (b < 1 || b > Count() + 1) BarError();
        at = static_cast<size_t>(b - 1);
    }
    control->parentList = this;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(control));
}

// The command bars a list belongs to, through its bar or popup.
static CommandBars* BarsOf(const CommandBarControls& list) {
    // A list owned by a bar takes that bar's collection, one owned by a popup takes the popup's
    // bars pointer, and any other gives nullptr.
    if (auto* bar = dynamic_cast<CommandBar*>(list.owner)) return bar->Owner();
    if (auto* p = dynamic_cast<CommandBarControl*>(list.owner)) return p->bars;
    return nullptr;
}

Ref<CommandBarControl> CommandBarControls::Add(const Variant& type, const Variant& id,
                                               const Variant& parameter, const Variant& before,
                                               const Variant& temporary) {
    // Only buttons, the default, and popups can be added; other types raise.
    int32_t t = type.IsMissing() ? msoControlButton : runtime::CLng(type);
    Ref<CommandBarControl> c;
    if (t == msoControlButton)
        c = Ref<CommandBarControl>(new CommandBarButton());
    else if (t == msoControlPopup)
        c = Ref<CommandBarControl>(new CommandBarPopup());
    else
        BarError();
    if (!id.IsMissing()) c->id_ = runtime::CLng(id);
    if (!parameter.IsMissing()) c->SetParameter(runtime::CStr(parameter));
    c->temporary_ = temporary.IsMissing() ? false : runtime::CBool(temporary);
    // bars is set here, before Insert, so Execute works even before CommandBar::Controls restamps
    // the list.
    c->bars = BarsOf(*this);
    Insert(c, before);
    return c;
}

// ---- CommandBarControl --------------------------------------------------------------------

int32_t CommandBarControl::Index() const {
    // Index is 1-based; 0 means detached, or absent from the list it points to.
    if (!parentList) return 0;
    auto& l = parentList->List();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i].get() == this) return static_cast<int32_t>(i) + 1;
    return 0;
}

Ref<runtime::Object> CommandBarControl::Parent() const {
    // nullptr when detached, when the list has no owner, or when the control is no longer in its
    // list.
    if (!parentList || !parentList->owner || Index() == 0) return nullptr;
    return Ref<runtime::Object>(parentList->owner);
}

void CommandBarControl::Delete() {
    if (!parentList) BarError();
    // keep holds a Ref while the list's entry is erased; a parentList that no longer holds this
    // control raises.
    Ref<CommandBarControl> keep(this);
    auto& l = parentList->List();
    auto it = std::find_if(l.begin(), l.end(), [&](auto& c) { return c.get() == this; });
    if (it == l.end()) BarError();
    l.erase(it);
    parentList = nullptr;
}

void CommandBarControl::CopyStateTo(CommandBarControl& o) const {
    // Copies everything but the type and parentList; the copy belongs to no list until inserted.
    o.caption_ = caption_;
    o.tag_ = tag_;
    o.onAction_ = onAction_;
    o.parameter_ = parameter_;
    o.tooltip_ = tooltip_;
    o.beginGroup_ = beginGroup_;
    o.enabled_ = enabled_;
    o.visible_ = visible_;
    o.id_ = id_;
    o.temporary_ = temporary_;
    o.builtIn_ = builtIn_;
    o.bars = bars;
}

Ref<CommandBarControl> CommandBarControl::Clone() const {
    auto c = Ref<CommandBarControl>(new CommandBarControl(type_));
    CopyStateTo(*c);
    return c;
}

Ref<CommandBarControl> CommandBarControl::Copy(const Variant& bar, const Variant& before) {
    CommandBarControls* target = nullptr;
    // No bar argument copies into the control's own list, and a bar or popup gives its controls;
    // anything else, or a detached control with no bar given, raises.
    if (bar.IsMissing() || bar.IsEmpty() || bar.IsNothing()) {
        target = parentList;
    } else if (auto b = bar.ObjAs<CommandBar>()) {
        target = b->Controls().get();
    } else if (auto p = bar.ObjAs<CommandBarPopup>()) {
        target = p->Controls().get();
    }
    if (!target) BarError();
    Ref<CommandBarControl> copy = Clone();
    target->Insert(copy, before);
    return copy;
}

void CommandBarControl::Execute() {
    // A control with no command bars raises; otherwise it goes through Click with the same enabled
    // and visible checks and Tag routing.
    if (!bars) BarError();
    bars->Click(Ref<CommandBarControl>(this));
}

// ---- buttons and popups -------------------------------------------------------------------

Ref<CommandBarControl> CommandBarButton::Clone() const {
    // Adds the face, face id and style, which the base copy leaves out.
    auto c = Ref<CommandBarButton>(new CommandBarButton());
    CopyStateTo(*c);
    c->faceId_ = faceId_;
    c->style_ = style_;
    c->face_ = face_;
    return c;
}

CommandBarPopup::CommandBarPopup() : CommandBarControl(msoControlPopup) {
    controls_ = Ref<CommandBarControls>(new CommandBarControls());
    controls_->owner = this;
}

CommandBarPopup::~CommandBarPopup() {
    controls_->owner = nullptr;
    controls_->Orphan();
}

Ref<CommandBarControl> CommandBarPopup::Clone() const {
    auto c = Ref<CommandBarPopup>(new CommandBarPopup());
    CopyStateTo(*c);
    // Sub-controls are cloned recursively, each given the source's bars pointer before it joins
    // the copy's list.
    for (auto& sub : controls_->List()) {
        auto s = sub->Clone();
        s->bars = bars;
        c->Controls()->Insert(s, Variant::Missing());
    }
    return c;
}

}  // namespace excel
