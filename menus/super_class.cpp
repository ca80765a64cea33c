#include "menus/super_class.h"

#include <exception>

#include "menus/live_ref.h"
#include "runtime/error.h"

namespace qip {

namespace {
constexpr int kCodeSize = 512;
constexpr int kPrologue = 127;
constexpr int kPerMessage = 11;
constexpr int kTail = 9;
constexpr int kAllMessagesBody = 62;

// The owner's code may fail; a window procedure never raises, so the step is passed over.
template <class F>
void CallOwner(win::LONG_PTR ownerId, F&& call) noexcept {
    try {
        if (runtime::Ref<ISuperClass> owner = LiveRef<ISuperClass>(ownerId)) call(*owner);
    } catch (const std::exception&) {
    }
}
}  // namespace

ISuperClass::ISuperClass() : liveId_(win::RegisterLiveObject(this)) {}
ISuperClass::~ISuperClass() {
    win::UnregisterLiveObject(liveId_);
}
void ISuperClass::After(win::LRESULT&, win::HWND, win::UINT, win::WPARAM, win::LPARAM) {}
void ISuperClass::Before(int32_t&, win::LRESULT&, win::HWND, win::UINT, win::WPARAM, win::LPARAM) {}

// The window procedure of one subclassing. Shared with the procedure table, which keeps it as
// long as the process runs: whoever saved its procedure value can still call it.
struct cSuperClass::Dispatcher {
    std::vector<Entry> filter;
    bool allMessages = false;
    win::LONG_PTR previous = 0;
    win::LONG_PTR ownerId = 0;
    bool passThrough = false;  // set by UnSubclass

    win::LRESULT operator()(win::HWND hWnd, win::UINT uMsg, win::WPARAM wParam,
                            win::LPARAM lParam) const {
        auto callPrevious = [&] {
            return win::CallWindowProc(previous, hWnd, uMsg, wParam, lParam);
        };
        if (passThrough) return callPrevious();
        bool before = false;
        if (!allMessages) {
            const Entry* match = nullptr;
            for (const Entry& e : filter)
                if (e.msg == uMsg) {
                    match = &e;
                    break;
                }
            if (!match) return callPrevious();
            before = match->before;
        }
        if (before) {
            int32_t lHandled = 0;
            win::LRESULT lReturn = 0;
            CallOwner(ownerId, [&](ISuperClass& o) {
                o.Before(lHandled, lReturn, hWnd, uMsg, wParam, lParam);
            });
            return lHandled ? lReturn : callPrevious();
        }
        win::LRESULT lReturn = callPrevious();
        // Un-subclassed while the previous procedure ran: its result is the result.
        if (passThrough) return lReturn;
        CallOwner(ownerId, [&](ISuperClass& o) { o.After(lReturn, hWnd, uMsg, wParam, lParam); });
        return lReturn;
    }
};

cSuperClass::~cSuperClass() {
    UnSubclass();
}

// Stands for writing bytes into the fixed procedure: what does not fit fails with error 9, and
// the bytes written up to the end stay.
void cSuperClass::AppendCode(int bytes) {
    if (codeLength_ + bytes > kCodeSize) {
        codeLength_ = kCodeSize;
        runtime::Raise(runtime::errSubscript);
    }
    codeLength_ += bytes;
}

void cSuperClass::AddMsg(win::UINT MsgNum, bool Before) {
    if (codeLength_ == 0) AppendCode(kPrologue);
    AppendCode(kPerMessage);
    filter_.push_back(Entry{MsgNum, Before});
}

void cSuperClass::SubClass(win::HWND hWndSub, ISuperClass* Owner, bool AllMsgs) {
    if (subclassed_ || (AllMsgs ? codeLength_ != 0 : filter_.empty()))
        runtime::Raise(runtime::errInvalidCall);
    hWndSub_ = hWndSub;
    previous_ = win::GetWindowLongPtr(hWndSub, win::GWLP_WNDPROC);
    AppendCode(AllMsgs ? kAllMessagesBody : kTail);

    dispatcher_ = std::make_shared<Dispatcher>();
    dispatcher_->filter = filter_;
    dispatcher_->allMessages = AllMsgs;
    dispatcher_->previous = previous_;
    dispatcher_->ownerId = Owner ? Owner->LiveId() : 0;
    win::LONG_PTR proc =
        win::MakeProcedure([d = dispatcher_](win::HWND h, win::UINT m, win::WPARAM w,
                                             win::LPARAM l) { return (*d)(h, m, w, l); });
    win::SetWindowLongPtr(hWndSub, win::GWLP_WNDPROC, proc);
    subclassed_ = true;
}

void cSuperClass::UnSubclass() {
    if (!subclassed_) return;
    dispatcher_->passThrough = true;
    dispatcher_.reset();
    win::SetWindowLongPtr(hWndSub_, win::GWLP_WNDPROC, previous_);
    codeLength_ = 0;
    filter_.clear();
    subclassed_ = false;
}

}  // namespace qip
