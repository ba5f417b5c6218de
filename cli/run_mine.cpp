#include "cli/run_mine.h"

#include "cli/mine_options.h"
#include "cli/mine_run.h"
#include "cli/progress.h"
#include "cli/run_journal.h"
#include "cli/seed_input.h"
#include "cli/stoppable_input.h"
#include "cli/word_output.h"
#include "cli/word_writer.h"
#include "common/byte_size_text.h"
#include "common/error_text.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "mining/status_texts.h"

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <system_error>
#include <unistd.h>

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

// The modifier lines of --expand: the non-empty lines of its file, read as seeds are. An error message, or empty.
std::string ReadModifiers(const MineOptions& options, std::istream& in, std::size_t maxBytes, CancelToken* stop,
                          std::string& bytes, SeedLines& modifiers, ProgressReporter& progress) {
    if (options.expandFile.empty()) {
        return {};
    }
    if (std::string error = ReadSeedBytes(options.expandFile, in, maxBytes, stop, bytes); !error.empty()) {
        return error;
    }
    SeedInput input = DecodeSeedInput(bytes, options.gbk);
    if (!input.error.empty()) {
        return options.expandFile + ": " + input.error;
    }
    for (const SkippedLine& line : input.skipped) {
        progress.Warn(options.expandFile + ": " + SkippedLineMessage(line));
    }
    for (std::size_t i = 0; i < input.lines.seeds.size(); ++i) {
        if (!input.lines.seeds[i].empty()) {
            modifiers.seeds.push_back(std::move(input.lines.seeds[i]));
            modifiers.shown.push_back(std::move(input.lines.shown[i]));
        }
    }
    return {};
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
    std::string seedDigest; // what a journal knows the seeds by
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
        seedDigest = ContentDigest(input);
    } catch (const std::bad_alloc&) {
        // Many short lines take far more memory as seeds than as text.
        err << kProgramName << "out of memory reading the seeds" << std::endl;
        return kExitFailure;
    }
    if (!seeds.error.empty()) {
        err << kProgramName << seeds.error << std::endl;
        return kExitUsage;
    }
    ProgressReporter progress(err, settings.errIsTerminal, options.quiet);
    SeedLines modifiers;
    std::string modifierBytes;
    if (const std::string error =
            ReadModifiers(options, in, settings.maxSeedBytes, &stop, modifierBytes, modifiers, progress);
        !error.empty()) {
        err << kProgramName << error << std::endl;
        return kExitUsage;
    }
    const std::string fingerprint =
        RunFingerprint(seedDigest, ContentDigest(modifierBytes), OptionsFingerprint(options));
    modifierBytes = {};

    // With --output the run keeps a journal beside the file; --resume plays an earlier one back.
    const std::string journalPath = options.outputFile + ".journal";
    JournalContents earlier;
    if (options.resume) {
        earlier = RunJournal::Read(journalPath, fingerprint);
        if (!earlier.error.empty()) {
            err << kProgramName << earlier.error << std::endl;
            return kExitUsage;
        }
    }
    const ResumePlan plan = PlanResume(earlier, options.outputFile);

    StreamWordOutput streamOutput(out);
    std::optional<FdWordOutput> standardOutput;
    FileWordOutput fileOutput;
    WordOutput* output = &streamOutput;
    if (settings.outFd >= 0) {
        output = &standardOutput.emplace(settings.outFd, &stop);
    }
    const std::string outputName = options.outputFile.empty() ? "standard output" : options.outputFile;
    if (!options.outputFile.empty()) {
        if (!fileOutput.Open(options.outputFile, &stop, {}, plan.keepSize)) {
            if (stop.IsCancelled()) {
                return kExitInterrupted;
            }
            err << kProgramName << "cannot create " << options.outputFile << ": " << fileOutput.Error() << std::endl;
            return kExitFailure;
        }
        output = &fileOutput;
    }
    RunJournal journal;
    MineJournal durable{.journal = nullptr, .rewrite = plan.rewrite};
    if (fileOutput.IsRegularFile()) {
        if (!journal.Open(journalPath, fingerprint, earlier)) {
            err << kProgramName << "cannot write " << journalPath << ": "
                << std::error_code(errno, std::generic_category()).message() << std::endl;
            return kExitFailure;
        }
        durable.journal = &journal;
    }

    for (const SkippedLine& line : seeds.skipped) {
        progress.Warn(SkippedLineMessage(line));
    }
    WordWriter writer(*output, WriterSettings{.format = options.format,
                                              .gbk = options.gbk,
                                              .unique = options.unique,
                                              .areaColumn = options.areas.size() > 1,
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
    // A resumed file keeps its header with the words before it.
    if (plan.keepSize) {
        writer.SkipHeader();
    } else if (!writer.WriteHeader()) {
        return outputFailed();
    }
    if (!earlier.records.empty()) {
        progress.Note("resuming after " + std::to_string(earlier.records.size()) + " requests recorded in " +
                      journalPath);
    }

    MineRun run(options, std::move(modifiers), writer, progress, stop, durable, std::move(earlier.records));
    switch (run.Run(std::move(seeds.lines))) {
    case RunEnd::Completed:
        break;
    case RunEnd::Stopped:
        progress.Finished(Text(kStatusStopped));
        return kExitInterrupted;
    case RunEnd::OutputFailed:
        if (!run.DurabilityError().empty() && !stop.IsCancelled()) {
            progress.Warn(run.DurabilityError());
            return kExitFailure;
        }
        return outputFailed();
    case RunEnd::OutOfMemory:
        progress.Warn("out of memory");
        return kExitFailure;
    case RunEnd::NoThread:
        progress.Warn("cannot start the mining thread");
        return kExitFailure;
    case RunEnd::JournalDiffers:
        progress.Warn(journalPath + " does not match what this run asks; run without --resume to start afresh");
        return kExitUsage;
    }
    // The journal goes only once the words it records are on disk.
    if (fileOutput.IsRegularFile() && !fileOutput.Sync()) {
        progress.Warn("cannot write to " + outputName + ": " + ErrorText(errno));
        return kExitFailure;
    }
    journal.Remove();
    for (const std::string& line : run.QuerySummary()) {
        progress.Warn(line);
    }
    if (options.retries > 0 && run.Unanswered() > 0) {
        progress.Warn(std::to_string(run.Unanswered()) + (run.Unanswered() == 1 ? " request" : " requests") +
                      " never got an answer, retries included");
    }
    if (writer.UnconvertibleWords() > 0) {
        progress.Warn(std::to_string(writer.UnconvertibleWords()) +
                      " words were not GB18030 text and could not be written as UTF-8; try --gbk");
    }
    return kExitSuccess;
}

} // namespace morvane
