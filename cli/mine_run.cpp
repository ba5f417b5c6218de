#include "cli/mine_run.h"

#include "mining/status_texts.h"

#include <algorithm>

namespace morvane {
namespace {

// With --unique: empties every seed line already queried in this run, keeping its place for progress.
void EmptyQueriedSeeds(SeedLines& lines, std::unordered_set<Text>& queried) {
    for (Text& seed : lines.seeds) {
        if (!seed.empty() && !queried.insert(seed).second) {
            seed.clear();
        }
    }
}

// The seed lines of the next level: the lines of the words the last level wrote, as Import results puts them
// into the seed box; with --unique, lines already queried in this run are dropped.
SeedLines NextLevelSeeds(const Text& importText, const MineOptions& options, std::unordered_set<Text>& queried) {
    SeedLines lines;
    for (Text& line : SplitLines(importText)) {
        if (options.unique && !line.empty() && queried.contains(line)) {
            continue;
        }
        lines.shown.push_back(WordWriter::ShownWord(line, options.gbk));
        lines.seeds.push_back(std::move(line));
    }
    return lines;
}

bool HasSeeds(const SeedLines& lines) {
    return std::any_of(lines.seeds.begin(), lines.seeds.end(), [](const Text& seed) { return !seed.empty(); });
}

// The lines of lines at ids, in that order.
MinePass PassOf(int level, int areaId, const SeedLines& lines, std::vector<std::size_t> ids) {
    MinePass pass{.level = level, .areaId = areaId, .lines = {}, .lineIds = std::move(ids)};
    for (const std::size_t id : pass.lineIds) {
        pass.lines.seeds.push_back(lines.seeds[id]);
        pass.lines.shown.push_back(lines.shown[id]);
    }
    return pass;
}

} // namespace

SeedLines ExpandSeedLines(const SeedLines& lines, const SeedLines& modifiers, ExpandPlace place) {
    if (modifiers.seeds.empty()) {
        return lines;
    }
    SeedLines expanded;
    const auto join = [place](const std::string& seed, const std::string& modifier) {
        return place == ExpandPlace::Append ? seed + modifier : modifier + seed;
    };
    for (std::size_t i = 0; i < lines.seeds.size(); ++i) {
        expanded.seeds.push_back(lines.seeds[i]);
        expanded.shown.push_back(lines.shown[i]);
        if (lines.seeds[i].empty()) {
            continue;
        }
        for (std::size_t m = 0; m < modifiers.seeds.size(); ++m) {
            expanded.seeds.push_back(join(lines.seeds[i], modifiers.seeds[m]));
            expanded.shown.push_back(join(lines.shown[i], modifiers.shown[m]));
        }
    }
    return expanded;
}

MineRun::MineRun(const MineOptions& options, SeedLines modifiers, WordWriter& writer, ProgressReporter& progress,
                 CancelToken& stop, MineJournal journal, std::vector<JournalRecord> replay)
    : m_options(options), m_modifiers(std::move(modifiers)), m_writer(writer), m_progress(progress), m_stop(stop),
      m_events(writer, progress, options.timeout, options.pause, journal),
      m_worker(m_events, RecommendationService(options.serviceBase, options.timeout), m_events.Pace()),
      m_endJob(stop.Subscribe([this] { m_worker.RequestEnd(); })), m_replay(std::move(replay)) {}

RunEnd MineRun::Run(SeedLines seeds) {
    SeedLines levelSeeds = std::move(seeds);
    for (int level = 1; level <= m_options.depth; ++level) {
        if (level > 1) {
            levelSeeds = NextLevelSeeds(m_writer.TakeImportText(), m_options, m_queried);
            if (!HasSeeds(levelSeeds)) {
                break; // the last level wrote nothing new to mine
            }
        }
        levelSeeds = ExpandSeedLines(levelSeeds, m_modifiers, m_options.expandPlace);
        if (m_options.unique) {
            EmptyQueriedSeeds(levelSeeds, m_queried);
        }
        if (const RunEnd end = RunLevel(level, levelSeeds); end != RunEnd::Completed) {
            return end;
        }
        m_progress.Finished(Text(kStatusFinished));
    }
    return RunEnd::Completed;
}

RunEnd MineRun::RunLevel(int level, const SeedLines& lines) {
    const std::vector<int>& areas = m_options.areas;
    m_progress.LevelStarted(level, m_options.depth, lines.seeds.size() * areas.size());
    m_events.BeginLevel(level, lines.seeds.size() * areas.size());
    std::vector<std::size_t> all(lines.seeds.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    std::vector<std::vector<std::size_t>> unanswered(areas.size());
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (const RunEnd end = RunPass(PassOf(level, areas[a], lines, all), unanswered[a]); end != RunEnd::Completed) {
            return end;
        }
    }
    for (int round = 1; round <= m_options.retries; ++round) {
        std::size_t count = 0;
        for (const std::vector<std::size_t>& ids : unanswered) {
            count += ids.size();
        }
        if (count == 0) {
            break;
        }
        m_events.AddToLevel(count);
        for (std::size_t a = 0; a < areas.size(); ++a) {
            if (unanswered[a].empty()) {
                continue;
            }
            std::vector<std::size_t> ids = std::move(unanswered[a]);
            if (const RunEnd end = RunPass(PassOf(level, areas[a], lines, std::move(ids)), unanswered[a]);
                end != RunEnd::Completed) {
                return end;
            }
        }
    }
    for (const std::vector<std::size_t>& ids : unanswered) {
        m_unansweredAtEnd += ids.size();
    }
    return RunEnd::Completed;
}

RunEnd MineRun::RunPass(MinePass pass, std::vector<std::size_t>& unanswered) {
    m_events.BeginPass(std::move(pass));
    // What an earlier run recorded is played back first; the job asks the rest.
    while (m_replayed < m_replay.size() && m_events.PassHasRequests()) {
        if (!m_events.Replay(m_replay[m_replayed])) {
            return RunEnd::JournalDiffers;
        }
        ++m_replayed;
    }
    // The lines left may all be empty: the job still shows their progress and takes their pauses.
    if (m_events.PassHasLines()) {
        if (m_stop.IsCancelled()) {
            return RunEnd::Stopped;
        }
        if (!m_worker.Start()) {
            return RunEnd::NoThread;
        }
        // A stop that came between the check above and the start found no job to end.
        if (m_stop.IsCancelled()) {
            m_worker.RequestEnd();
        }
        if (!m_worker.Wait()) {
            if (m_events.OutOfMemory()) {
                return RunEnd::OutOfMemory;
            }
            if (m_events.OutputFailed() || !m_writer.FlushSeed()) {
                return RunEnd::OutputFailed;
            }
            return RunEnd::Stopped;
        }
    }
    unanswered = m_events.TakeUnanswered();
    return RunEnd::Completed;
}

} // namespace morvane
