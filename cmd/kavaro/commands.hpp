#pragma once
// Maintenance commands for cron and the school's IT teacher, run in the server's working
// directory with the server's environment (DB_PATH, ...):
//   kavaro backup FILE    the backup archive the staff download, written to FILE
//   kavaro restore FILE   puts a backup archive in place (only while no server runs)
//   kavaro copy-to-postgres [DIR]
//                         moves a school's SQLite data into a district's PostgreSQL
//   kavaro version        the version
#include <string>
#include <vector>

namespace kavaro::commands {

// Runs the command that `args` (argv without the program) names; returns the exit status.
int Run(const std::vector<std::string>& args);

}  // namespace kavaro::commands
