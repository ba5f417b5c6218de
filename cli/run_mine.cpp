#include "cli/run_mine.h"

#include "cli/mine_controls.h"
#include "cli/mine_options.h"
#include "cli/mine_run.h"
#include "cli/progress.h"
#include "cli/run_journal.h"
#include "cli/seed_input.h"
#include "cli/stoppable_input.h"
#include "cli/word_output.h"
#include "cli/word_writer.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <istream>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvane {
namespace {

constexpr std::string_view kProgramName = "morvane-mine: ";

// Appends everything in to bytes; false on a read error.
bool ReadAll(std::istream& in, std::string& bytes) {
    std::array<char, 65536> chunk{};
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (!in) {
            break;
        }
    }
    return !in.bad();
}

// Reads the seed file, or in when there is none; an error message, or empty when it is read.
std::string ReadSeedBytes(const std::string& seedFile, std::istream& in, CancelToken* stop, std::string& bytes) {
    if (seedFile.empty() || seedFile == "-") {
        return ReadAll(in, bytes) ? std::string() : "cannot read standard input";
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
        if (!ReadAll(file, bytes)) {
            error = "cannot read " + seedFile + ": " +
                    std::error_code(buffer.ReadError(), std::generic_category()).message();
        }
    }
    ::close(fd);
    return error;
}

// The options that shape what a run asks and writes, as one text: a journal made under other ones is refused.
std::string OptionsFingerprint(const MineOptions& options) {
    std::string text = "areas";
    for (const int area : options.areas) {
        text += " " + std::to_string(area);
    }
    text += "\ngbk " + std::to_string(static_cast<int>(options.gbk));
    text += "\nformat " + std::to_string(static_cast<int>(options.format));
    text += "\ndepth " + std::to_string(options.depth);
    text += "\nunique " + std::to_string(static_cast<int>(options.unique));
    text += "\nretry " + std::to_string(options.retries);
    text += "\nexpand " + std::to_string(static_cast<int>(options.expandPlace)) + " " +
            std::to_string(static_cast<int>(!options.expandFile.empty()));
    for (const auto& [name, words] : {std::pair{"\ninclude ", &options.includes}, {"\nexclude ", &options.excludes}}) {
        for (const std::string& word : *words) {
            text += name + std::to_string(word.size()) + ":" + word;
        }
    }
    return text;
}

// The modifier lines of --expand: the non-empty lines of its file, read as seeds are. An error message, or empty.
std::string ReadModifiers(const MineOptions& options, std::istream& in, CancelToken* stop, std::string& bytes,
                          SeedLines& modifiers, ProgressReporter& progress) {
    if (options.expandFile.empty()) {
        return {};
    }
    if (std::string error = ReadSeedBytes(options.expandFile, in, stop, bytes); !error.empty()) {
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

    std::string input;
    if (const std::string error = ReadSeedBytes(options.seedFile, in, &stop, input); !error.empty()) {
        err << kProgramName << error << std::endl;
        return kExitUsage;
    }
    if (stop.IsCancelled()) {
        return kExitInterrupted;
    }
    SeedInput seeds = DecodeSeedInput(input, options.gbk);
    if (!seeds.error.empty()) {
        err << kProgramName << seeds.error << std::endl;
        return kExitUsage;
    }
    ProgressReporter progress(err, settings.errIsTerminal, options.quiet);
    SeedLines modifiers;
    std::string modifierBytes;
    if (const std::string error = ReadModifiers(options, in, &stop, modifierBytes, modifiers, progress);
        !error.empty()) {
        err << kProgramName << error << std::endl;
        return kExitUsage;
    }
    const std::string fingerprint = RunFingerprint(input, modifierBytes, OptionsFingerprint(options));
    input = {};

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
    // The file is cut back to what the journal records; one that holds less (a power cut took words the journal kept)
    // is written again from the journal.
    std::optional<std::uint64_t> keptSize;
    bool rewrite = false;
    if (!earlier.records.empty()) {
        keptSize = earlier.records.back().outputSize;
        struct stat status {};
        if (::stat(options.outputFile.c_str(), &status) != 0 ||
            static_cast<std::uint64_t>(status.st_size) < *keptSize) {
            keptSize.reset();
            rewrite = true;
        }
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
        if (!fileOutput.Open(options.outputFile, &stop, {}, keptSize)) {
            if (stop.IsCancelled()) {
                return kExitInterrupted;
            }
            err << kProgramName << "cannot create " << options.outputFile << ": " << fileOutput.Error() << std::endl;
            return kExitFailure;
        }
        output = &fileOutput;
    }
    RunJournal journal;
    // Played-back words go to a file that was emptied, whatever it is now.
    MineJournal durable{.journal = nullptr, .rewrite = rewrite};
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
    if (keptSize) {
        writer.SkipHeader();
    } else if (!writer.WriteHeader()) {
        return outputFailed();
    }
    if (!earlier.records.empty()) {
        progress.Warn("resuming after " + std::to_string(earlier.records.size()) + " requests recorded in " +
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
        progress.Warn("cannot write to " + outputName + ": " +
                      std::error_code(errno, std::generic_category()).message());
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
