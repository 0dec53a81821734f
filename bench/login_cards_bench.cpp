// Login cards: what one class's cards cost the server. Each card checks the student's
// stored hash against the default password, so the cost is one verification per student.
//
//   kavaro_login_cards_bench [students, default 40] [rounds, default 15]
//
// A temporary database holds one class of that many students (every fourth with a password
// of his own); the use case builds the class's cards `rounds` times. Prints the median,
// fastest and slowest time of one request and the time per card. The cost comes from
// PASSWORD_HASH_MEMORY_KIB / PASSWORD_HASH_ITERATIONS as for the server (unset: the
// built-in default).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/password.hpp"
#include "config/config.hpp"
#include "database/migrate.hpp"
#include "repository/settings_repository.hpp"
#include "repository/user_repository.hpp"
#include "schema_sql.hpp"
#include "usecase/user_usecase.hpp"

using namespace kavaro;
namespace fs = std::filesystem;

namespace {

std::uint64_t envNumber(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int students = argc > 1 ? std::atoi(argv[1]) : 40;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    password::configure(password::Account::Student, envNumber("PASSWORD_HASH_MEMORY_KIB"),
                        envNumber("PASSWORD_HASH_ITERATIONS"));

    const fs::path dir = fs::temp_directory_path() / ("kavaro-cards-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int status = 0;
    {
        auto db = database::InitDB((dir / "cards.db").string(), 5000);
        if (!db) {
            std::fprintf(stderr, "database: %s\n", db.error().message.c_str());
            return 1;
        }
        config::SecretSetting staff{"BENCH_STAFF_PASSWORD", "bench-staff-password"};
        config::SecretSetting student{"BENCH_STUDENT_PASSWORD", "bench-siswa"};
        if (!database::Migrate(**db, database::kSchemaSQL, staff, student, staff)) return 1;
        repository::sqliteUserRepository users(**db);
        repository::sqliteSettingsRepository settings(**db);
        usecase::userUsecase uc(users, settings, student, staff);

        std::string csv;
        for (int i = 0; i < students; ++i)
            csv += "bench" + std::to_string(i) + ",Siswa " + std::to_string(i) + ",X-1,," +
                   (i % 4 == 3 ? "sendiri" + std::to_string(i) : "") + "\n";
        if (auto n = uc.ImportStudentsCSV(csv); !n || *n != students) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }

        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            auto cards = uc.LoginCards("X-1", {});
            const auto t1 = std::chrono::steady_clock::now();
            if (!cards || static_cast<int>(cards->size()) != students) {
                std::fprintf(stderr, "cards failed\n");
                status = 1;
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (!ms.empty()) {
            std::sort(ms.begin(), ms.end());
            const double median = ms[ms.size() / 2];
            const auto cost = password::currentCost(password::Account::Student);
            std::printf("cards of a class of %d (student cost m=%u KiB, t=%u), %d rounds:\n",
                        students, cost.memoryKiB, cost.iterations, rounds);
            std::printf("  one request: median %.1f ms (fastest %.1f, slowest %.1f)\n", median,
                        ms.front(), ms.back());
            std::printf("  per card:    %.2f ms\n", median / students);
        }
    }
    fs::remove_all(dir);
    return status;
}
