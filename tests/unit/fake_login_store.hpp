#pragma once
// A login-session store of fixed tokens, for tests of the guard and the router.
#include <map>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "usecase/login_sessions.hpp"

namespace kavaro::testing {

struct FakeLoginStore : usecase::LoginSessionStore {
    std::map<std::string, usecase::Caller, std::less<>> sessions;  // token -> caller
    Result<std::optional<usecase::Caller>> lookup(std::string_view token) override {
        auto it = sessions.find(token);
        if (it == sessions.end()) return std::nullopt;
        return it->second;
    }
    Result<std::string> create(const repository::User&) override { return fail("unused"); }
    void forgetUser(std::int64_t) override {}
    Result<void> end(std::string_view) override { return {}; }
    Result<void> endOthers(std::int64_t, std::string_view) override { return {}; }
};

}  // namespace kavaro::testing
