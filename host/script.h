#pragma once
// The actions of an `xlhost run` command line, in the order given: selections and clicks that
// the host performs, and steps of the scripted user (set, press, answer, snapshot, menu) that it
// queues for the dialogs and message boxes they bring up.
#include <string>
#include <utility>
#include <vector>

namespace host {

enum class Action { kSelect, kClick, kSet, kPress, kAnswer, kSnapshot, kMenu };

// The command-line option of an action ("--select", ...).
inline const char* OptionName(Action a) {
    switch (a) {
        case Action::kSelect:
            return "--select";
        case Action::kClick:
            return "--click";
        case Action::kSet:
            return "--set";
        case Action::kPress:
            return "--press";
        case Action::kAnswer:
            return "--answer";
        case Action::kSnapshot:
            return "--snapshot";
        case Action::kMenu:
            return "--menu";
    }
    return "";
}

struct Step {
    Action kind;
    std::string argument;
};

class Script {
  public:
    void Add(Action kind, std::string argument) { steps_.push_back({kind, std::move(argument)}); }
    const std::vector<Step>& Steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
};

}  // namespace host
