/*
 * Supports the fault tests with a descriptor count, a scope that drops CAP_DAC_OVERRIDE, and a
 * probe of whether read-only files are writable. Its fixture starts a scripted server that answers
 * each seed with "<seed>-a" and "<seed>-b", then runs either the window's job or morvane-mine
 * in-process against it. Descriptors are counted when the fixture is built and again in TearDown
 * after the server is gone, so a descriptor the job leaves open shows up as a difference. The
 * per-seed actions and the bad reply are set by the test thread and read by the server's thread,
 * so both sides go through m_mutex.
 */
#include "tests/faults/fault_fixture.h"

#include "cli/run_mine.h"
#include "mining/cancel_token.h"
#include "tests/cli/mine_test_support.h"
#include "ui/core/window_job.h"

#include <fcntl.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace morvane::test {

// The directory descriptor held by the iterator is counted as well, but equally on every call, so
// two counts still compare fairly.
std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Version 3 of the capability ABI spreads each set over two 32-bit words; CAP_DAC_OVERRIDE is
// below 32, so it lies in word 0. With pid 0 the call applies to the calling thread. If capget
// fails, nothing changes and the destructor restores nothing.
WithoutPermissionOverride::WithoutPermissionOverride() {
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    if (syscall(SYS_capget, &header, m_saved.data()) != 0) {
        return;
    }
    std::array<__user_cap_data_struct, 2> lowered = m_saved;
    // Only the effective bit is cleared; the permitted set still holds it, which lets the
    // destructor raise it again.
    lowered[0].effective &= ~(1U << CAP_DAC_OVERRIDE);
    m_lowered = syscall(SYS_capset, &header, lowered.data()) == 0;
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
    if (m_lowered) {
        __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
        (void)syscall(SYS_capset, &header, m_saved.data());
    }
}

// The result reflects the calling thread's capabilities at the time of the call, so it should be
// asked inside any WithoutPermissionOverride scope that the job will run under. The probe file is
// removed whether the open succeeded or not.
bool CanWriteReadOnlyFiles(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "read-only probe";
    WriteFileBytes(probe, "");
    std::filesystem::permissions(probe, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
    std::filesystem::remove(probe);
    return fd >= 0;
}

JobFaultTest::JobFaultTest() : m_descriptorsBefore(OpenDescriptorCount()) {
    server.emplace();
    // This runs on the server's thread once for each request.
    server->SetHandler([this](const RecordedRequest& request) {
        const std::string seed = RequestedSeed(request);
        std::function<void()> action;
        std::optional<ScriptedReply> bad;
        {
            const std::lock_guard lock(m_mutex);
            if (const auto found = m_actions.find(seed); found != m_actions.end()) {
                action = found->second;
            }
            bad = m_badReply;
        }
        if (action) {
            action();
        }
        // Only the seed "bad" gets the scripted reply, and only after AnswerBadSeedWith has set
        // one.
        if (seed == "bad" && bad) {
            return *bad;
        }
        return WordsReply({seed + "-a", seed + "-b"});
    });
}

void JobFaultTest::TearDown() {
    // The server goes first so that its sockets and threads are closed before the second count.
    server.reset();
    EXPECT_EQ(OpenDescriptorCount(), m_descriptorsBefore) << "the job left file descriptors open";
}

void JobFaultTest::AnswerBadSeedWith(const ScriptedReply& reply) {
    const std::lock_guard lock(m_mutex);
    m_badReply = reply;
}

void JobFaultTest::OnRequestFor(const std::string& seed, std::function<void()> action) {
    const std::lock_guard lock(m_mutex);
    m_actions[seed] = std::move(action);
}

namespace {

// The window's side of a job, with what became of every request noted on the way.
class NotedWindowJob final : public JobEvents {
public:
    NotedWindowJob(ui::JobControls& controls, const ui::OutputTarget& output) : m_job(controls, output) {}

    void JobStarting(const std::shared_ptr<CancelToken>& cancel) override { m_job.JobStarting(cancel); }
    JobInput ReadInput() override { return m_job.ReadInput(); }
    // The outcome is noted before forwarding, so outcomes lists requests in the order they ended.
    void SeedAsked(const Text& seed, const QueryReport& report) override {
        outcomes.push_back(report.outcome);
        m_job.SeedAsked(seed, report);
    }
    void SeedWords(const Text& seed, const WordList& words) override { m_job.SeedWords(seed, words); }
    void LineDone(const LineProgress& line) override { m_job.LineDone(line); }
    void JobFinished() override { m_job.JobFinished(); }
    void AllocationFailed() override { m_job.AllocationFailed(); }

    std::vector<QueryOutcome> outcomes; // written by the job, read once it has been joined

private:
    ui::WindowJob m_job;
};

} // namespace

WindowResult JobFaultTest::RunWindowJob(const Text& seeds, std::optional<std::size_t> stopAfterRequests) {
    FakeControls controls;
    controls.SetSeedText(seeds);
    NotedWindowJob job(controls, output);
    WindowResult result;
    {
        // The worker lives in this block so it is destroyed before outcomes and the controls are
        // read; a zero pause runs the seeds back to back.
        MiningWorker worker(job, RecommendationService(server->BaseUrl()), FixedPause(std::chrono::milliseconds(0)));
        EXPECT_TRUE(worker.Start());
        if (stopAfterRequests) {
            EXPECT_TRUE(server->WaitForRequests(*stopAfterRequests));
            // A job ended this way does not complete, so Wait reports false.
            worker.EndMiningJob();
        }
        result.completed = worker.Wait();
    }
    result.resultText = controls.ResultText();
    result.statusTexts = controls.StatusTexts();
    result.outcomes = job.outcomes;
    result.startEnabled = controls.StartEnabledCount();
    return result;
}

MineResult JobFaultTest::RunMine(std::vector<std::string> args, const std::string& input,
                                 std::optional<std::size_t> stopAfterRequests) {
    // The fixed arguments go first, so the test's own arguments follow them.
    args.insert(args.begin(), {"--service", server->BaseUrl(), "--pause", "0"});
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CancelToken stop;
    MineResult result;
    // RunMine runs on its own thread so this thread can watch the request count and cancel, as
    // SIGINT would.
    std::thread run([&] { result.status = morvane::RunMine(args, in, out, err, RunSettings{.stop = &stop}); });
    if (stopAfterRequests) {
        EXPECT_TRUE(server->WaitForRequests(*stopAfterRequests));
        stop.Cancel();
    }
    // The streams are read only after the join, because the run thread writes to them.
    run.join();
    result.out = out.str();
    result.err = err.str();
    return result;
}

// For seeds {"one"} and "\r\n" this gives "one-a\r\none-b\r\n", in the same order the handler
// answers.
std::string JobFaultTest::WordLines(const std::vector<std::string>& seeds, const std::string& lineEnd) {
    std::string lines;
    for (const std::string& seed : seeds) {
        for (const char* suffix : {"-a", "-b"}) {
            lines += seed;
            lines += suffix;
            lines += lineEnd;
        }
    }
    return lines;
}

} // namespace morvane::test
