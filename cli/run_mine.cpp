#include "cli/run_mine.h"

#include "cli/mine_controls.h"
#include "cli/mine_options.h"
#include "cli/progress.h"
#include "cli/seed_input.h"
#include "cli/stoppable_input.h"
#include "cli/word_output.h"
#include "cli/word_writer.h"
#include "common/byte_size_text.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace morvane {
namespace {

constexpr std::string_view kProgramName = "morvane-mine: ";

// How reading the seeds ended.
enum class ReadEnd { Whole, ReadError, TooLarge };

// Appends everything in to bytes, unless in holds more than maxBytes.
ReadEnd ReadAll(std::istream& in, std::size_t maxBytes, std::string& bytes) {
    std::array<char, 65536> chunk{};
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        // Checked before the bytes are kept, so that an endless input never takes more memory than the limit.
        if (got > maxBytes - bytes.size()) {
            return ReadEnd::TooLarge;
        }
        bytes.append(chunk.data(), got);
        if (!in) {
            break;
        }
    }
    return in.bad() ? ReadEnd::ReadError : ReadEnd::Whole;
}

// Reads the seed file, or in when there is none; an error message, or empty when it is read.
std::string ReadSeedBytes(const std::string& seedFile, std::istream& in, std::size_t maxBytes, CancelToken* stop,
                          std::string& bytes) {
    const std::string tooLarge = " is larger than " + ByteSizeText(maxBytes);
    if (seedFile.empty() || seedFile == "-") {
        const ReadEnd end = ReadAll(in, maxBytes, bytes);
        if (end == ReadEnd::ReadError) {
            return "cannot read standard input";
        }
        return end == ReadEnd::TooLarge ? "standard input" + tooLarge : std::string();
    }
    // Without blocking: a FIFO that has no writer yet would otherwise hold the open, where no stop reaches it;
    // the reading then waits for input in poll.
    const int fd = ::open(seedFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read " + seedFile + ": " + std::error_code(errno, std::generic_category()).message();
    }
    std::string error;
    {
        StoppableInputBuffer buffer(fd, stop);
        std::istream file(&buffer);
        const ReadEnd end = ReadAll(file, maxBytes, bytes);
        if (end == ReadEnd::ReadError) {
            error = "cannot read " + seedFile + ": " +
                    std::error_code(buffer.ReadError(), std::generic_category()).message();
        } else if (end == ReadEnd::TooLarge) {
            error = seedFile + tooLarge;
        }
    }
    ::close(fd);
    return error;
}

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
        if (options.unique && !line.empty() && !queried.insert(line).second) {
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

} // namespace

int RunMine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
            const RunSettings& settings) {
    const ParsedCommand command = ParseMineArguments(args);
    switch (command.action) {
    case CommandAction::Help:
        out << MineUsageText() << std::flush;
        return kExitSuccess;
    case CommandAction::Version:
        out << MineVersionText() << std::flush;
        return kExitSuccess;
    case CommandAction::UsageError:
        err << kProgramName << command.error << std::endl;
        return kExitUsage;
    case CommandAction::Run:
        break;
    }
    const MineOptions& options = command.options;
    CancelToken noStop;
    CancelToken& stop = settings.stop != nullptr ? *settings.stop : noStop;

    SeedInput seeds;
    try {
        std::string input;
        if (const std::string error = ReadSeedBytes(options.seedFile, in, settings.maxSeedBytes, &stop, input);
            !error.empty()) {
            err << kProgramName << error << std::endl;
            return kExitUsage;
        }
        if (stop.IsCancelled()) {
            return kExitInterrupted;
        }
        seeds = DecodeSeedInput(input, options.gbk);
    } catch (const std::bad_alloc&) {
        // Many short lines take far more memory as seeds than as text.
        err << kProgramName << "out of memory reading the seeds" << std::endl;
        return kExitFailure;
    }
    if (!seeds.error.empty()) {
        err << kProgramName << seeds.error << std::endl;
        return kExitUsage;
    }

    StreamWordOutput streamOutput(out);
    std::optional<FdWordOutput> standardOutput;
    FileWordOutput fileOutput;
    WordOutput* output = &streamOutput;
    if (settings.outFd >= 0) {
        output = &standardOutput.emplace(settings.outFd, &stop);
    }
    const std::string outputName = options.outputFile.empty() ? "standard output" : options.outputFile;
    if (!options.outputFile.empty()) {
        if (!fileOutput.Open(options.outputFile, &stop)) {
            if (stop.IsCancelled()) {
                return kExitInterrupted;
            }
            err << kProgramName << "cannot create " << options.outputFile << ": " << fileOutput.Error() << std::endl;
            return kExitFailure;
        }
        output = &fileOutput;
    }

    ProgressReporter progress(err, settings.errIsTerminal, options.quiet);
    for (const SkippedLine& line : seeds.skipped) {
        progress.Warn(SkippedLineMessage(line));
    }
    WordWriter writer(*output, WriterSettings{.format = options.format,
                                              .gbk = options.gbk,
                                              .unique = options.unique,
                                              .filter = WordFilter(options.includes, options.excludes, options.gbk)});
    const auto outputFailed = [&] {
        if (stop.IsCancelled()) {
            // The output stalled until the stop: what went out is whole lines, and the stop is the news.
            progress.Finished(Text(kStatusStopped));
            return kExitInterrupted;
        }
        progress.Warn("cannot write to " + outputName + ": " + writer.OutputError());
        return kExitFailure;
    };
    if (!writer.WriteHeader()) {
        return outputFailed();
    }

    MineControls controls(writer, progress, options.areaId, options.timeout);
    // The job emits its words nowhere: the controls take them with each seed line's progress (SeedDone).
    MiningWorker worker(controls, RecommendationService(options.serviceBase, options.timeout), options.pause);
    // Declared after the worker so that it is gone before the worker is.
    const CancelToken::Subscription endJob = stop.Subscribe([&worker] { worker.RequestEnd(); });

    std::unordered_set<Text> queried;
    SeedLines levelSeeds = std::move(seeds.lines);
    if (options.unique) {
        EmptyQueriedSeeds(levelSeeds, queried);
    }
    for (int level = 1; level <= options.depth; ++level) {
        if (level > 1) {
            levelSeeds = NextLevelSeeds(writer.TakeImportText(), options, queried);
            if (!HasSeeds(levelSeeds)) {
                break; // the last level wrote nothing new to mine
            }
        }
        progress.LevelStarted(level, options.depth, levelSeeds.seeds.size());
        controls.BeginLevel(level, std::move(levelSeeds));
        levelSeeds = {};
        if (stop.IsCancelled()) {
            progress.Finished(Text(kStatusStopped));
            return kExitInterrupted;
        }
        if (!worker.Start()) {
            progress.Warn("cannot start the mining thread");
            return kExitFailure;
        }
        // A stop that came between the check above and the start found no job to end.
        if (stop.IsCancelled()) {
            worker.RequestEnd();
        }
        if (!worker.Wait()) {
            if (controls.OutOfMemory()) {
                progress.Warn("out of memory");
                return kExitFailure;
            }
            if (controls.OutputFailed() || !writer.FlushSeed()) {
                return outputFailed();
            }
            progress.Finished(Text(kStatusStopped));
            return kExitInterrupted;
        }
        progress.Finished(Text(kStatusFinished));
    }
    for (const std::string& line : controls.QuerySummary()) {
        progress.Warn(line);
    }
    if (writer.UnconvertibleWords() > 0) {
        progress.Warn(std::to_string(writer.UnconvertibleWords()) +
                      " words were not GB18030 text and could not be written as UTF-8; try --gbk");
    }
    return kExitSuccess;
}

} // namespace morvane
