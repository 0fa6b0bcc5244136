// The page oracle's shrinker (page_oracle.h): a failing job cut to the
// fewest pages and statements that still fail as it did, and the text of a
// fixed row that repeats it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_oracle.h"

namespace pageoracle {

// A selection is kept as indexes, not as a copied job: pages holds indexes into the job's pages,
// and position k of statements lists the kept statement indexes of pages[k], so both lists must
// change together. The search starts from whole. shrunk decides what counts as the same failure
// and passes that test to shrunkWhile, which erases from a copy of its best selection, has the
// reduced job printed and judged, and adopts the copy only if the test passes. units and
// withoutIdleClips say what can be removed in one step. text and parse turn a selection into a
// string and back.
Shrunk Shrunk::whole(const randomjob::Job& job) {
    Shrunk s;
    for (std::size_t p = 0; p < job.pages.size(); ++p) {
        s.pages.push_back(p);
        s.statements.emplace_back();
        for (std::size_t i = 0; i < job.pages[p].statements.size(); ++i) s.statements.back().push_back(i);
    }
    return s;
}

std::size_t Shrunk::count() const {
    std::size_t n = 0;
    for (const auto& kept : statements) n += kept.size();
    return n;
}

// Works on the statements still kept on the k-th kept page and returns job statement indexes, not
// positions in the kept list. Clips are in no unit, nor is a save or restore whose partner is
// missing, so dropping units never takes them.
std::vector<std::vector<std::size_t>> Shrunk::units(const randomjob::Job& job, std::size_t k) const {
    using Role = randomjob::Statement::Role;
    const randomjob::Page& page = job.pages[pages[k]];
    std::vector<std::vector<std::size_t>> out;
    std::vector<std::size_t> saves;
    for (std::size_t i : statements[k]) {
        const Role role = page.statements[i].role;
        if (role == Role::Drawing) out.push_back({i});
        else if (role == Role::Save) saves.push_back(i);
        else if (role == Role::Restore && !saves.empty()) {
            // The latest open save is the partner, so nested pairs match from the inside out. With
            // a save at 1, a drawing at 2 and a restore at 3, the units are {2} and then {1, 3}.
            out.push_back({saves.back(), i});
            saves.pop_back();
        }
    }
    return out;
}

Shrunk Shrunk::withoutIdleClips(const randomjob::Job& job) const {
    using Role = randomjob::Statement::Role;
    Shrunk s = *this;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const randomjob::Page& page = job.pages[pages[k]];
        std::vector<std::size_t>& kept = s.statements[k];
        std::vector<std::size_t> out;
        for (std::size_t n = 0; n < kept.size(); ++n) {
            if (page.statements[kept[n]].role == Role::Clip) {
                bool governs = false;
                // A clip reaches only as far as the next clip. In clip, clip, drawing the first
                // clip goes and the second stays; saves and restores neither end the search nor
                // count as drawings.
                for (std::size_t m = n + 1; m < kept.size() && page.statements[kept[m]].role != Role::Clip; ++m)
                    governs = governs || page.statements[kept[m]].role == Role::Drawing;
                if (!governs) continue;
            }
            out.push_back(kept[n]);
        }
        kept = out;
    }
    return s;
}

// The indexes here refer to a job that was itself cut by `from`, so each is looked up there to
// give the full job's number. With from.pages {0, 2}, from.statements[1] {3, 5, 8}, and page 1
// with statements {0, 2} kept here, the text is "3:3,8": pages count from 1, statements from 0.
std::string Shrunk::text(const Shrunk& from) const {
    std::string t;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        t += (k ? ";" : "") + std::to_string(from.pages[pages[k]] + 1) + ":";
        for (std::size_t n = 0; n < statements[k].size(); ++n)
            t += (n ? "," : "") + std::to_string(from.statements[pages[k]][statements[k][n]]);
    }
    return t;
}

// Reads what text writes, checking page and statement numbers against the job. On false, `out` may
// already hold the parts read before the bad one. Empty text is refused, but a page with nothing
// after its colon is accepted with no statements.
bool Shrunk::parse(const std::string& text, const randomjob::Job& job, Shrunk& out) {
    out = {};
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string part = text.substr(at, end - at);
        const std::size_t colon = part.find(':');
        if (colon == std::string::npos) return false;
        const std::size_t page = std::strtoul(part.c_str(), nullptr, 10);
        if (page < 1 || page > job.pages.size()) return false;
        out.pages.push_back(page - 1);
        out.statements.emplace_back();
        for (std::size_t i = colon + 1; i < part.size();) {
            const std::size_t comma = std::min(part.find(',', i), part.size());
            const std::size_t statement = std::strtoul(part.c_str() + i, nullptr, 10);
            if (statement >= job.pages[page - 1].statements.size()) return false;
            out.statements.back().push_back(statement);
            i = comma + 1;
        }
        // For the last part, end is the text's size, so this steps past it and ends the loop.
        at = end + 1;
    }
    return !out.pages.empty();
}

// The fewest pages and statements of `job` of which `keeps` still holds,
// each trial printed on `trial`'s printers: pages are left out one by one,
// then drawings in halves, quarters and so on, then clips that govern no
// drawing left, within QV_PAGE_SHRINK_SECONDS (default 300).
Shrunk Oracle::shrunkWhile(const Configuration& trial, const randomjob::Job& job, const fs::path& folder,
                           const Keeps& keeps, int& trials) {
    Shrunk best = Shrunk::whole(job);
    const char* seconds = std::getenv("QV_PAGE_SHRINK_SECONDS");
    // The limit is checked between trials, so one under way runs to its end. A value of 0 leaves
    // no time for a trial, and the whole job comes back.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 300);
    const auto holds = [&](const Shrunk& s) {
        // Counting first gives each trial a folder name of its own.
        ++trials;
        const randomjob::Job candidate = job.keeping(s.pages, s.statements);
        std::vector<PrinterResult> results;
        const Judged j = printAndJudge(trial, candidate, folder / ("shrink-" + std::to_string(trials)), &results);
        return keeps(candidate, j, results);
    };
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < end; };
    // Pages, the last first.
    for (std::size_t k = best.pages.size(); k-- > 0 && best.pages.size() > 1 && timeLeft();) {
        Shrunk s = best;
        // Going from the last page down, an erasure moves only pages already tried, so k stays
        // right for the rest.
        s.pages.erase(s.pages.begin() + static_cast<std::ptrdiff_t>(k));
        s.statements.erase(s.statements.begin() + static_cast<std::ptrdiff_t>(k));
        if (holds(s)) best = s;
    }
    // Drawings (an application's save and its restore together), in
    // ever smaller runs.
    for (std::size_t k = 0; k < best.pages.size() && timeLeft(); ++k) {
        std::vector<std::vector<std::size_t>> units = best.units(job, k);
        // Half the units, rounded up, then halved down to one: 5 units are tried in runs of 3 and
        // 1, 8 in runs of 4, 2 and 1.
        for (std::size_t run = std::max<std::size_t>(1, (units.size() + 1) / 2); run >= 1 && timeLeft(); run /= 2) {
            for (std::size_t at = 0; at < units.size() && timeLeft();) {
                Shrunk s = best;
                std::vector<std::size_t>& kept = s.statements[k];
                for (std::size_t u = at; u < std::min(units.size(), at + run); ++u)
                    for (std::size_t i : units[u]) kept.erase(std::remove(kept.begin(), kept.end(), i), kept.end());
                if (holds(s)) {
                    best = s;
                    // The units after the run move down to `at`, which therefore stays put. The
                    // remaining units need no rebuilding, since they hold statement indexes that
                    // erasing others does not change.
                    units.erase(units.begin() + static_cast<std::ptrdiff_t>(at),
                                units.begin() + static_cast<std::ptrdiff_t>(std::min(units.size(), at + run)));
                } else {
                    at += run;
                }
            }
            if (run == 1) break;
        }
    }
    // Clips that govern no drawing left.
    if (timeLeft()) {
        Shrunk s = best.withoutIdleClips(job);
        // When no clip was dropped the selection equals best, and no trial is spent on it.
        if (s.count() < best.count() && holds(s)) best = s;
    }
    return best;
}

// A failing job shrunk: what still fails as it did, its first fault no
// known entry accepts, on the same printer, of the same kind, on a region
// of the same statement (or its page), printed on the failing printer
// alone (with the others where the fault is held against them).
Shrunk Oracle::shrunk(const Configuration& c, const randomjob::Job& job, const Judged& judged, const fs::path& folder,
                      std::string& said) {
    const auto first = std::find_if(judged.failures.begin(), judged.failures.end(), [](const Failure& f) { return !f.known; });
    // With no unknown failure there is nothing to aim at: the whole job is returned and `said` is
    // left as it was.
    if (first == judged.failures.end()) return Shrunk::whole(job);
    const Failure target = *first;
    // The statement is remembered by its text because its index shifts once statements before it
    // are dropped. Failure pages count from 1, hence the subtraction.
    const std::string statement = target.region ? job.pages[static_cast<std::size_t>(target.page - 1)]
                                                      .statements[target.region->statement]
                                                      .text
                                                : "";
    Configuration trial = c;
    // Ink and Extent faults keep all the configuration's printers; for other kinds the rest are
    // removed, which leaves less to print in each trial.
    const bool against = target.fault.kind == randomjob::FaultKind::Ink || target.fault.kind == randomjob::FaultKind::Extent;
    if (!against)
        trial.printers.erase(std::remove_if(trial.printers.begin(), trial.printers.end(),
                                            [&](const PrinterSpec& p) { return p.name != target.printer; }),
                             trial.printers.end());
    int trials = 0;
    const Shrunk best = shrunkWhile(trial, job, folder, [&](const randomjob::Job& candidate, const Judged& j,
                                                            const std::vector<PrinterResult>&) {
        return std::any_of(j.failures.begin(), j.failures.end(), [&](const Failure& f) {
            if (f.known || f.printer != target.printer || f.fault.kind != target.fault.kind) return false;
            // A failure without a region is matched only by another without one, so the search
            // cannot drift from a page's fault to a statement's.
            if (!target.region) return !f.region;
            return f.region && candidate.pages[static_cast<std::size_t>(f.page - 1)].statements[f.region->statement].text ==
                                   statement;
        });
    }, trials);
    said = "shrunk to " + std::to_string(best.count()) + " statements on " + std::to_string(best.pages.size()) +
           " pages in " + std::to_string(trials) + " trials (from " + std::to_string(Shrunk::whole(job).count()) +
           " on " + std::to_string(job.pages.size()) + "): " + target.text();
    return best;
}

}  // namespace pageoracle
