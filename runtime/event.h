#pragma once
// Events raised by a class (RaiseEvent): handlers connect and get a token to disconnect with.
// Raising works on a snapshot, so a handler may connect or disconnect handlers while it runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace runtime {

template <class... Args>
class Event {
  public:
    using Handler = std::function<void(Args...)>;
    using Token = uint64_t;

    Token Connect(Handler h) {
        Token t = ++last_;
        handlers_.push_back({t, std::make_shared<Handler>(std::move(h))});
        return t;
    }
    void Disconnect(Token t) {
        std::erase_if(handlers_, [t](const auto& e) { return e.first == t; });
    }
    void DisconnectAll() { handlers_.clear(); }
    bool HasHandlers() const { return !handlers_.empty(); }

    // Arguments that handlers may change (by-reference event parameters) are passed as
    // references: Event<int&> lets a handler set the value the raiser reads back.
    void Raise(Args... args) const {
        auto snapshot = handlers_;
        for (auto& [token, h] : snapshot) (*h)(args...);
    }

  private:
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> handlers_;
    Token last_ = 0;
};

}  // namespace runtime
