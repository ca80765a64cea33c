#pragma once
// Takes the host's COM message filter away for the length of a long database call and puts it
// back on every way out, the saved filter being kept in the Connect object's one slot.
#include "platform/system/system.h"

namespace qip {

class MessageFilterAway {
  public:
    MessageFilterAway(runtime::Ref<runtime::Object>& slot, bool take) : slot_(slot), taken_(take) {
        if (taken_) slot_ = sys::CoRegisterMessageFilter(nullptr);
    }
    ~MessageFilterAway() {
        if (taken_) {
            sys::CoRegisterMessageFilter(slot_);
            slot_.reset();
        }
    }
    MessageFilterAway(const MessageFilterAway&) = delete;
    MessageFilterAway& operator=(const MessageFilterAway&) = delete;

  private:
    runtime::Ref<runtime::Object>& slot_;
    bool taken_;
};

}  // namespace qip
