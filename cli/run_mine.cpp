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
#include "common/unique_fd.h"
#include "mining/cancel_token.h"
#include "mining/mining_job.h"
#include "mining/status_texts.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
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
    const UniqueFd fd(::open(seedFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return "cannot read " + seedFile + ": " + ErrorText(errno);
    }
    std::string error;
    {
        StoppableInputBuffer buffer(fd.Get(), stop);
        std::istream file(&buffer);
        const ReadEnd end = ReadAll(file, maxBytes, bytes);
        if (end == ReadEnd::ReadError) {
            error = "cannot read " + seedFile + ": " + ErrorText(buffer.ReadError());
        } else if (end == ReadEnd::TooLarge) {
            error = seedFile + tooLarge;
        }
    }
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

// What the command line asks for when it asks for no run (help, the version, a usage error): its exit status, having
// answered it; nothing for a run.
std::optional<int> AnswerWithoutRun(const ParsedCommand& command, std::ostream& out, std::ostream& err) {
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
    return std::nullopt;
}

// One run of morvane-mine from its options to its exit status, in steps: Prepare reads the seeds and the modifier
// lines, reads and plans the journal, opens the output and the journal and writes the header; Run runs the levels;
// Finish reports how they ended. Each step ends the run with an exit status, or leaves it to the next.
class MineSession {
public:
    MineSession(const MineOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
                const RunSettings& settings, CancelToken& stop)
        : m_options(options), m_in(in), m_err(err), m_settings(settings), m_stop(stop),
          m_progress(err, settings.errIsTerminal, options.quiet), m_streamOutput(out),
          m_journalPath(options.outputFile + ".journal"),
          m_outputName(options.outputFile.empty() ? "standard output" : options.outputFile) {}
    MineSession(const MineSession&) = delete;
    MineSession& operator=(const MineSession&) = delete;

    // Everything the run needs before its first request; an exit status when it cannot start.
    std::optional<int> Prepare() {
        if (std::optional<int> status = ReadInputs()) {
            return status;
        }
        if (std::optional<int> status = PlanFromJournal()) {
            return status;
        }
        return OpenOutputs();
    }

    // Runs the levels; how they ended.
    RunEnd Run() {
        m_run.emplace(m_options, std::move(m_modifiers), *m_writer, m_progress, m_stop, m_durable,
                      std::move(m_earlier.records));
        return m_run->Run(std::move(m_seeds.lines));
    }

    // Reports how the run ended: its exit status.
    int Finish(RunEnd end) {
        switch (end) {
        case RunEnd::Completed:
            break;
        case RunEnd::Stopped:
            m_progress.Finished(Text(kStatusStopped));
            return kExitInterrupted;
        case RunEnd::OutputFailed:
            if (!m_run->DurabilityError().empty() && !m_stop.IsCancelled()) {
                m_progress.Warn(m_run->DurabilityError());
                return kExitFailure;
            }
            return OutputFailed();
        case RunEnd::OutOfMemory:
            m_progress.Warn("out of memory");
            return kExitFailure;
        case RunEnd::NoThread:
            m_progress.Warn("cannot start the mining thread");
            return kExitFailure;
        case RunEnd::JournalDiffers:
            m_progress.Warn(m_journalPath + " does not match what this run asks; run without --resume to start afresh");
            return kExitUsage;
        }
        // The journal goes only once the words it records are on disk.
        if (m_fileOutput.IsRegularFile() && !m_fileOutput.Sync()) {
            m_progress.Warn("cannot write to " + m_outputName + ": " + ErrorText(errno));
            return kExitFailure;
        }
        m_journal.Remove();
        for (const std::string& line : m_run->QuerySummary()) {
            m_progress.Warn(line);
        }
        if (m_options.retries > 0 && m_run->Unanswered() > 0) {
            m_progress.Warn(std::to_string(m_run->Unanswered()) +
                            (m_run->Unanswered() == 1 ? " request" : " requests") +
                            " never got an answer, retries included");
        }
        if (m_writer->UnconvertibleWords() > 0) {
            m_progress.Warn(std::to_string(m_writer->UnconvertibleWords()) +
                            " words were not GB18030 text and could not be written as UTF-8; try --gbk");
        }
        return kExitSuccess;
    }

private:
    // A usage error: one line, exit status 2.
    int UsageError(const std::string& message) {
        m_err << kProgramName << message << std::endl;
        return kExitUsage;
    }

    // The seeds and the modifier lines, and the run's fingerprint.
    std::optional<int> ReadInputs() {
        std::string seedDigest; // what a journal knows the seeds by
        try {
            std::string input;
            if (const std::string error =
                    ReadSeedBytes(m_options.seedFile, m_in, m_settings.maxSeedBytes, &m_stop, input);
                !error.empty()) {
                return UsageError(error);
            }
            if (m_stop.IsCancelled()) {
                return kExitInterrupted;
            }
            m_seeds = DecodeSeedInput(input, m_options.gbk);
            seedDigest = ContentDigest(input);
        } catch (const std::bad_alloc&) {
            // Many short lines take far more memory as seeds than as text.
            m_err << kProgramName << "out of memory reading the seeds" << std::endl;
            return kExitFailure;
        }
        if (!m_seeds.error.empty()) {
            return UsageError(m_seeds.error);
        }
        std::string modifierBytes;
        if (const std::string error = ReadModifiers(m_options, m_in, m_settings.maxSeedBytes, &m_stop, modifierBytes,
                                                    m_modifiers, m_progress);
            !error.empty()) {
            return UsageError(error);
        }
        m_fingerprint = RunFingerprint(seedDigest, ContentDigest(modifierBytes), OptionsFingerprint(m_options));
        return std::nullopt;
    }

    // With --resume, the journal of the earlier run and what becomes of the output file.
    std::optional<int> PlanFromJournal() {
        if (m_options.resume) {
            m_earlier = RunJournal::Read(m_journalPath, m_fingerprint);
            if (!m_earlier.error.empty()) {
                return UsageError(m_earlier.error);
            }
        }
        m_plan = PlanResume(m_earlier, m_options.outputFile);
        return std::nullopt;
    }

    // The output (standard output, or the file cut back as planned), the journal beside a regular file, and the
    // header.
    std::optional<int> OpenOutputs() {
        WordOutput* output = &m_streamOutput;
        if (m_settings.outFd >= 0) {
            output = &m_standardOutput.emplace(m_settings.outFd, &m_stop);
        }
        if (!m_options.outputFile.empty()) {
            if (!m_fileOutput.Open(m_options.outputFile, &m_stop, {}, m_plan.keepSize)) {
                if (m_stop.IsCancelled()) {
                    return kExitInterrupted;
                }
                m_err << kProgramName << "cannot create " << m_options.outputFile << ": " << m_fileOutput.Error()
                      << std::endl;
                return kExitFailure;
            }
            output = &m_fileOutput;
        }
        m_durable = MineJournal{.journal = nullptr, .rewrite = m_plan.rewrite};
        if (m_fileOutput.IsRegularFile()) {
            if (!m_journal.Open(m_journalPath, m_fingerprint, m_earlier)) {
                m_err << kProgramName << "cannot write " << m_journalPath << ": " << ErrorText(errno) << std::endl;
                return kExitFailure;
            }
            m_durable.journal = &m_journal;
        }

        for (const SkippedLine& line : m_seeds.skipped) {
            m_progress.Warn(SkippedLineMessage(line));
        }
        m_writer.emplace(*output,
                         WriterSettings{.format = m_options.format,
                                        .gbk = m_options.gbk,
                                        .unique = m_options.unique,
                                        .areaColumn = m_options.areas.size() > 1,
                                        .filter = WordFilter(m_options.includes, m_options.excludes, m_options.gbk)});
        // A resumed file keeps its header with the words before it.
        if (m_plan.keepSize) {
            m_writer->SkipHeader();
        } else if (!m_writer->WriteHeader()) {
            return OutputFailed();
        }
        if (!m_earlier.records.empty()) {
            m_progress.Note("resuming after " + std::to_string(m_earlier.records.size()) + " requests recorded in " +
                            m_journalPath);
        }
        return std::nullopt;
    }

    // The output could not be written: exit status 1, or 130 when a stop ended a stalled write.
    int OutputFailed() {
        if (m_stop.IsCancelled()) {
            // The output stalled until the stop: what went out is whole lines, and the stop is the news.
            m_progress.Finished(Text(kStatusStopped));
            return kExitInterrupted;
        }
        m_progress.Warn("cannot write to " + m_outputName + ": " + m_writer->OutputError());
        return kExitFailure;
    }

    const MineOptions& m_options;
    std::istream& m_in;
    std::ostream& m_err;
    const RunSettings& m_settings;
    CancelToken& m_stop;
    ProgressReporter m_progress;
    StreamWordOutput m_streamOutput;
    std::optional<FdWordOutput> m_standardOutput;
    FileWordOutput m_fileOutput;
    const std::string m_journalPath;
    const std::string m_outputName;
    SeedInput m_seeds;
    SeedLines m_modifiers;
    std::string m_fingerprint;
    JournalContents m_earlier;
    ResumePlan m_plan;
    RunJournal m_journal;
    MineJournal m_durable;
    std::optional<WordWriter> m_writer;
    std::optional<MineRun> m_run; // last: its job thread reports to the members above
};

} // namespace

int RunMine(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
            const RunSettings& settings) {
    const ParsedCommand command = ParseMineArguments(args);
    if (const std::optional<int> status = AnswerWithoutRun(command, out, err)) {
        return *status;
    }
    CancelToken noStop;
    CancelToken& stop = settings.stop != nullptr ? *settings.stop : noStop;
    MineSession session(command.options, in, out, err, settings, stop);
    if (const std::optional<int> status = session.Prepare()) {
        return *status;
    }
    return session.Finish(session.Run());
}

} // namespace morvane
