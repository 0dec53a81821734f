#pragma once
// The log of login sessions ended on purpose (table login_session_ends): how one server node
// learns that a session it holds in its cache was ended through another node. Every write
// that ends sessions appends its row here on its own connection, inside its own
// transaction, so the end and its row commit together; a node then reads the rows past the
// last id it has seen (usecase/login_sessions).
//
// REQUIRES for the appending functions: called inside a write transaction (Database::write)
// on that transaction's connection. Each takes the next id of login_end_clock, whose row
// lock holds back any other writer of this log until the transaction ends, so ids become
// visible in the order they are numbered and a reader that has seen id N never later finds
// a smaller one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "database/database.hpp"

namespace kavaro::database::loginEnds {

// One session ended (logout).
Result<void> endSession(Conn& c, std::string_view tokenHash, std::int64_t now);
// Every session of the account ended but the one of keepHash (empty: none kept).
Result<void> endAccount(Conn& c, std::int64_t userId, std::string_view keepHash, std::int64_t now);

struct End {
    std::int64_t ID = 0;
    std::string TokenHash;    // set for one session
    std::int64_t UserID = 0;  // set for an account's sessions
    std::string KeepHash;     // the account's session that stays
};
// The ends numbered after `after`, in order.
Result<std::vector<End>> after(Conn& c, std::int64_t after);
// The last id taken so far (0 before the first end).
Result<std::int64_t> last(Conn& c);
// Removes the rows written before `before` (Unix seconds).
Result<void> prune(Conn& c, std::int64_t before);

}  // namespace kavaro::database::loginEnds
