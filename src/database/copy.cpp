/*
 * Copies a whole SQLite database into PostgreSQL inside one write transaction on the target. The
 * source's tables are listed first, parents ahead of children. Then the target gets its schema, is
 * checked for accounts and loses its seeded rows, and each table is checked for columns, copied
 * row by row, given a new sequence position and counted on both sides. Only when all counts agree
 * is the transaction committed; an earlier return rolls it back.
 */
#include "database/copy.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "schema_pg_sql.hpp"

namespace kavaro::database {

namespace {

// Parents before children, so every foreign key finds its row; tables not named here
// (none refer to these) follow in the file's order.
constexpr std::array<std::string_view, 15> kOrder = {
    "users",   "settings",     "default_passwords", "question_banks",   "questions",
    "exams",   "exam_stages",  "exam_sessions",     "student_answers",  "session_violations",
    "results", "essay_scores", "login_sessions",    "session_progress", "progress_clock"};

// Reads the table names from the file, checks them, then sorts them into the order the copy needs.
Result<std::vector<std::string>> sqliteTables(Conn& c) {
    auto q = c.query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
        "ORDER BY rowid");
    if (!q) return std::unexpected(q.error());
    std::vector<std::string> found;
    while (q->next()) found.push_back(q->text(0));
    if (q->error()) return std::unexpected(*q->error());
    // Only lower-case letters, digits and underscores pass. The sequence update in
    // CopySqliteToPostgres puts the name into its SQL unquoted and inside a literal, so it depends
    // on this check.
    for (const auto& name : found)
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char ch) {
                return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
            }))
            return fail(ErrorKind::Refused, "the file holds a table Kavaro did not make: " + name);
    // Two passes: first the names of kOrder that the file really has, then whatever is left. A
    // table missing from kOrder is thus still copied, but after the listed ones; one that others
    // refer to must be added to kOrder.
    std::vector<std::string> ordered;
    for (auto name : kOrder)
        if (std::find(found.begin(), found.end(), name) != found.end()) ordered.emplace_back(name);
    for (const auto& name : found)
        if (std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    return ordered;
}

Result<std::vector<std::string>> columnsOf(Conn& c, const std::string& table) {
    // The name comes from the file's own catalogue; quoted all the same.
    auto q = c.query("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    if (!q) return std::unexpected(q.error());
    q->bind(table);
    std::vector<std::string> cols;
    while (q->next()) cols.push_back(q->text(0));
    if (q->error()) return std::unexpected(*q->error());
    return cols;
}

// An unknown table gives an empty set and no error; the caller then refuses the copy at that
// table's first column.
Result<std::set<std::string>> postgresColumns(Conn& c, const std::string& table) {
    auto q = c.query(
        "SELECT column_name FROM information_schema.columns WHERE table_schema = "
        "current_schema() AND table_name = ?");
    if (!q) return std::unexpected(q.error());
    q->bind(table);
    std::set<std::string> cols;
    while (q->next()) cols.insert(q->text(0));
    if (q->error()) return std::unexpected(*q->error());
    return cols;
}

// Whether the table's id column draws its values from a sequence (an identity column). Ids
// given by the writer (numbered from a clock, or texts) have none.
Result<bool> hasIdentity(Conn& c, const std::string& table) {
    // PostgreSQL answers NULL for a column without a sequence but raises an error for a column
    // that does not exist, so call this only for a table that has an id.
    auto q = c.query("SELECT pg_get_serial_sequence(?, 'id')");
    if (!q) return std::unexpected(q.error());
    q->bind(table);
    const bool found = q->next() && !q->isNull(0);
    if (q->error()) return std::unexpected(*q->error());
    return found;
}

// A quote inside the name is doubled, so a"b becomes "a""b" and stays one identifier.
std::string quoted(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + '"';
}

Result<std::int64_t> countRows(Conn& c, const std::string& table) {
    auto q = c.query("SELECT COUNT(*) FROM " + quoted(table));
    if (!q) return std::unexpected(q.error());
    // The 0 stands in when no row came, which for a COUNT means the query failed; the next line
    // then returns the error instead.
    const std::int64_t n = q->next() ? q->i64(0) : 0;
    if (q->error()) return std::unexpected(*q->error());
    return n;
}

// One table's rows, each bound by its stored type (SQLite keeps a type per value).
Result<void> copyRows(Conn& src, Conn& dst, const std::string& table,
                      const std::vector<std::string>& cols) {
    // Both lists grow together, so the n-th mark belongs to the n-th column. For id and name they
    // are "id", "name" and ?, ?.
    std::string list, marks;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        list += (i ? ", " : "") + quoted(cols[i]);
        marks += i ? ", ?" : "?";
    }
    auto read = src.query("SELECT " + list + " FROM " + quoted(table));
    if (!read) return std::unexpected(read.error());
    const std::string insert =
        "INSERT INTO " + quoted(table) + " (" + list + ") VALUES (" + marks + ")";
    while (read->next()) {
        // Asked for again on each row to get fresh bindings. The connection keeps the translated
        // statement under its SQL text, so that work is done once per table.
        auto w = dst.query(insert);
        if (!w) return std::unexpected(w.error());
        for (std::size_t i = 0; i < cols.size(); ++i) {
            // Result columns count from 0, parameters from 1.
            const int col = static_cast<int>(i);
            const int at = col + 1;
            switch (read->sqliteType(col)) {
                // Kept apart from the default case because text() turns NULL into an empty string.
                case SQLITE_NULL:
                    w->bindAt(at, nullptr);
                    break;
                case SQLITE_INTEGER:
                    w->bindAt(at, read->i64(col));
                    break;
                case SQLITE_FLOAT:
                    w->bindAt(at, read->f64(col));
                    break;
                default:
                    w->bindAt(at, read->text(col));
                    break;
            }
        }
        if (auto r = w->run(); !r) return wrap("copying " + table + ": ", r.error());
    }
    // next() returns false both after the last row and on a failure, so without this test a broken
    // read would pass for the end of the table.
    if (read->error()) return std::unexpected(*read->error());
    return {};
}

}  // namespace

Result<std::vector<TableCount>> CopySqliteToPostgres(Database& from, Database& to) {
    if (from.engine() != Engine::SQLite || to.engine() != Engine::Postgres)
        return fail(ErrorKind::Refused, "the copy goes from a SQLite file to PostgreSQL");
    // The target's work runs inside this callback, so the source connection is held from the
    // listing of the tables to the last count.
    return from.snapshot([&](Conn& src) -> Result<std::vector<TableCount>> {
        auto tables = sqliteTables(src);
        if (!tables) return std::unexpected(tables.error());
        return to.exclusive([&](Conn& dst) -> Result<std::vector<TableCount>> {
            // On PostgreSQL this also takes the lock shared by all writers, so the writes of other
            // servers wait until the copy commits or rolls back.
            if (auto b = dst.beginWrite(); !b) return std::unexpected(b.error());
            // Rolls back on every way out that does not set done, exceptions included. It is
            // declared after the transaction has begun, so a failed start does not reach it.
            struct Undo {
                Conn& c;
                bool done = false;
                ~Undo() {
                    if (!done) (void)c.execScript("ROLLBACK");
                }
            } undo{dst};
            // PostgreSQL undoes table creation on ROLLBACK too, so a copy that fails later leaves
            // no empty tables behind.
            if (auto s = dst.execScript(kSchemaPgSQL); !s)
                return wrap("creating the schema: ", s.error());
            // Comes after the schema script because the count needs the users table. A failed
            // count returns its own error; a count above zero refuses the copy.
            if (auto users = countRows(dst, "users"); !users || *users > 0)
                return users ? fail(ErrorKind::Refused,
                                    "the PostgreSQL database already holds Kavaro accounts: copy "
                                    "into an empty database")
                             : std::unexpected(users.error());
            // What the schema script seeds comes from the file instead.
            if (auto s = dst.execScript("DELETE FROM settings; DELETE FROM progress_clock; "
                                        "DELETE FROM login_end_clock");
                !s)
                return std::unexpected(s.error());
            std::vector<TableCount> counts;
            for (const auto& table : *tables) {
                auto cols = columnsOf(src, table);
                if (!cols) return std::unexpected(cols.error());
                auto target = postgresColumns(dst, table);
                if (!target) return std::unexpected(target.error());
                // Checked before the table's first row is written. The reverse is allowed: a
                // column that only PostgreSQL has is left out of the INSERT and takes its default.
                for (const auto& col : *cols)
                    if (!target->contains(col))
                        return fail(ErrorKind::Refused, "the PostgreSQL schema has no column " +
                                                            table + "." + col +
                                                            ": start a server of this version on "
                                                            "the SQLite file first");
                if (auto r = copyRows(src, dst, table, *cols); !r)
                    return std::unexpected(r.error());
                // A table without an id column skips the lookup, which would otherwise fail and
                // spoil the transaction.
                auto identity = target->contains("id") ? hasIdentity(dst, table) : false;
                if (!identity) return std::unexpected(identity.error());
                // Rows inserted with their own ids do not move the sequence, so the next new row
                // would collide with a copied one. With a highest id of 41 the sequence is set to
                // 42, and the false makes 42 the next id handed out; an empty table starts at 1.
                if (*identity) {
                    // Identity columns go on after the highest copied id.
                    auto seq =
                        dst.execScript("SELECT setval(s, COALESCE((SELECT MAX(id) FROM " + table +
                                       "), 0) + 1, false) FROM pg_get_serial_sequence('" + table +
                                       "', 'id') AS s WHERE s IS NOT NULL");
                    if (!seq) return wrap("setting the ids of " + table + ": ", seq.error());
                }
                auto source = countRows(src, table);
                if (!source) return std::unexpected(source.error());
                // Runs on the connection that wrote the rows, so it sees them before the commit.
                auto copied = countRows(dst, table);
                if (!copied) return std::unexpected(copied.error());
                counts.push_back({table, *source, *copied});
            }
            // Still inside the transaction: a single table with 120 rows in the file and 119 in
            // PostgreSQL undoes the whole copy.
            for (const auto& c : counts)
                if (c.source != c.copied)
                    return fail(ErrorKind::Fault, c.table + ": " + std::to_string(c.source) +
                                                      " rows in the file, " +
                                                      std::to_string(c.copied) + " in PostgreSQL");
            if (auto cm = dst.execScript("COMMIT"); !cm) return std::unexpected(cm.error());
            // Set only once COMMIT has succeeded; if it fails, the destructor still sends
            // ROLLBACK.
            undo.done = true;
            return counts;
        });
    });
}

}  // namespace kavaro::database
