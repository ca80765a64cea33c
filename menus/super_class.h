#pragma once
// cSuperClass subclasses one window. A message on its filter goes to the owner's Before, ahead
// of the window's previous procedure (the owner may answer it instead), or to its After, behind
// the previous procedure (the owner may change the result); every other message goes straight
// to the previous procedure. SubClass with AllMsgs sends every message to After.
//
// The procedure it installs is a dispatcher in the window manager's procedure table. It reaches
// the owner by the owner's live id (the object keeps no reference to its owner), and it stays
// callable after UnSubclass, and after the object is gone, passing every message to the
// previous procedure: a party that subclassed on top of it keeps a working chain.
//
// The filter keeps the capacity of the fixed 512-byte procedure it stands for: a prologue of
// 127 bytes, 11 per message and a 9-byte tail, so 34 messages fit. Running out raises error 9.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "runtime/object.h"

namespace qip {

// What the owner of a subclassing implements. Its own methods do nothing.
class ISuperClass : public runtime::Object {
  public:
    ISuperClass();
    ~ISuperClass() override;
    std::string TypeName() const override { return "ISuperClass"; }

    // After the previous procedure, with lReturn holding its result; lReturn as it is left is
    // the window procedure's result.
    virtual void After(win::LRESULT& lReturn, win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                       win::LPARAM lParam);
    // Before the previous procedure, with lHandled and lReturn at 0. A non-zero lHandled ends
    // the message with lReturn as result, and the previous procedure is not called.
    virtual void Before(int32_t& lHandled, win::LRESULT& lReturn, win::HWND hWnd, win::UINT uMsg,
                        win::WPARAM wParam, win::LPARAM lParam);

    win::LONG_PTR LiveId() const { return liveId_; }

  private:
    win::LONG_PTR liveId_;
};

class cSuperClass : public runtime::Object {
  public:
    cSuperClass() = default;
    ~cSuperClass() override;  // un-subclasses a window still subclassed
    std::string TypeName() const override { return "cSuperClass"; }

    // Adds a message to the filter: Before True runs the owner's Before ahead of the previous
    // procedure, False its After behind it. The first registration of a message decides.
    void AddMsg(win::UINT MsgNum, bool Before = false);
    // Installs the dispatcher as hWndSub's procedure. Refused with error 5 when already
    // subclassed, without a message for a filtered subclassing, or with messages for AllMsgs.
    // A handle that is not a window is taken without complaint (nothing reaches the owner).
    void SubClass(win::HWND hWndSub, ISuperClass* Owner, bool AllMsgs = false);
    // Puts the previous procedure back (nothing when not subclassed); the dispatcher passes
    // everything through from now on, and the object can be filled again from the start.
    void UnSubclass();

  private:
    struct Dispatcher;
    void AppendCode(int bytes);

    bool subclassed_ = false;
    win::HWND hWndSub_ = 0;
    win::LONG_PTR previous_ = 0;
    struct Entry {
        win::UINT msg;
        bool before;
    };
    std::vector<Entry> filter_;
    int codeLength_ = 0;
    std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace qip
