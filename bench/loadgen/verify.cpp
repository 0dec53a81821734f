/*
 * Compares what students were told with what the database holds, one session at a time, and adds
 * the differences up in one report. Each acknowledged answer lands in exactly one of stored, stale
 * or lost, so those three add up to answersAcked. A read error ends the comparison without a
 * report.
 */
#include "loadgen/verify.hpp"

#include <fmt/core.h>

namespace kavaro::bench {

kavaro::Result<VerifyReport> compareStored(const std::vector<SessionLedger>& sessions,
                                           const StoredReader& read) {
    VerifyReport rep;
    StoredSession stored;
    for (const auto& s : sessions) {
        rep.sessions++;
        // The reader only adds answers, so leftovers from the previous session would be matched
        // against this one.
        stored = StoredSession{};
        if (auto r = read(s.sessionId, stored); !r) return std::unexpected(r.error());

        for (const auto& a : *s.answers) {
            auto it = stored.answers.find(a.questionId);
            if (!a.acked) {
                if (it != stored.answers.end()) rep.unackedApplied++;
                continue;
            }
            rep.answersAcked++;
            if (it != stored.answers.end() && it->second == a.ackedValue) {
                rep.answersStored++;
                continue;
            }
            // Say "B" was acknowledged at seq 5 but "C" is stored. An unacknowledged "C" sent at
            // seq 7 counts as stored, one sent at seq 3 as a stale overwrite; if both exist, the
            // later one decides.
            bool laterUnacked = false;
            bool olderUnacked = false;
            if (it != stored.answers.end()) {
                for (const auto& u : a.unacked) {
                    if (u.value != it->second) continue;
                    (u.seq > a.ackedSeq ? laterUnacked : olderUnacked) = true;
                }
            }
            if (laterUnacked) {
                rep.answersStored++;
                rep.unackedApplied++;
            } else if (olderUnacked) {
                rep.staleOverwrites++;
            } else {
                rep.answersLost++;
                if (rep.examples.size() < 5)
                    rep.examples.push_back(
                        fmt::format("session {} question {}: acknowledged \"{}\", stored {}",
                                    s.sessionId, a.questionId, a.ackedValue,
                                    it == stored.answers.end() ? std::string("nothing")
                                                               : "\"" + it->second + "\""));
            }
        }

        rep.violationsAcked += s.violationsAcked;
        rep.violationsStored += stored.violations;
        // Counts sessions, not rows, so a surplus in one session cannot hide a shortfall in
        // another.
        if (stored.violations < s.violationsAcked) rep.violationsMissing++;

        if (s.finishAcked) {
            rep.finishAcked++;
            if (stored.completed) rep.completedInDb++;
            if (stored.hasResult) rep.resultsInDb++;
        }
    }
    return rep;
}

}  // namespace kavaro::bench
