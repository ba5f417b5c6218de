// A result-list job through the real window, offscreen, that fills the result list with 100,000 and then 200,000
// words, with no pause between seeds: the time of the whole job, and the longest gap between two events the GUI
// thread handled meanwhile (a 1 ms timer keeps an event always due, so a gap is time the GUI thread spent on one
// event: appending a seed's words, counting the lines). Then 100,000 words from 10 seeds with the real pause, whose
// 3 s are the floor of the job's time.
// Then a job whose every reply is one word of 1,000,000 characters with no break opportunity: the time from a
// click on Stop, made while such words are shown and arriving, to "强制停止！" in the status bar.
#include "mining/mining_job.h"
#include "mining/recommendations.h"
#include "mining/status_texts.h"
#include "tests/support/scripted_server.h"
#include "ui/core/commands.h"
#include "ui/core/program.h"
#include "ui/qt/control_text.h"
#include "ui/qt/fatal_error_box.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_toolkit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace morvane::ui {
namespace {

using morvane::test::QueryValue;
using morvane::test::RecordedRequest;
using morvane::test::ScriptedServer;
using morvane::test::WordsReply;

// The CPU time the calling thread has used, in nanoseconds.
qint64 ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The window as the program makes it, through the Qt toolkit, with commands whose jobs ask base and wait pause after
// every seed line (none by default).
class ShownWindow {
public:
    explicit ShownWindow(const std::string& base, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : m_controls(*m_toolkit.CreateMainWindow()),
          m_commands(m_controls, m_toolkit, m_program, RecommendationService(base), pause) {
        m_toolkit.ConnectCommands(m_commands);
        OnMainWindowCreated(m_program, m_toolkit);
        m_toolkit.Window()->show();
    }

    MainWindow& Window() { return *m_toolkit.Window(); }

private:
    ProgramState m_program;
    QtToolkit m_toolkit;
    WindowControls& m_controls;
    Commands m_commands;
};

// Notes the longest time between two events that the GUI thread handled: on the wall clock, which is what a
// person feels and which includes the time the thread waited for a core on a busy machine, and in the GUI
// thread's own CPU time, which is the work the program did in one go.
class GapMeter : public QObject {
public:
    void Start() {
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = ThreadCpuNanoseconds();
        m_longestWall = 0;
        m_longestCpu = 0;
        m_longestCpuEvent = QEvent::None;
    }
    qint64 LongestWallNanoseconds() const { return m_longestWall; }
    qint64 LongestCpuNanoseconds() const { return m_longestCpu; }
    QEvent::Type LongestCpuEvent() const { return m_longestCpuEvent; }

protected:
    // Sees every event of the application before its receiver does, and lets it through.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const qint64 wall = m_clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNanoseconds();
        m_longestWall = std::max(m_longestWall, wall - m_lastWall);
        if (cpu - m_lastCpu > m_longestCpu) {
            m_longestCpu = cpu - m_lastCpu;
            m_longestCpuEvent = m_previousEvent;
        }
        m_lastWall = wall;
        m_lastCpu = cpu;
        m_previousEvent = event->type();
        return false;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_lastWall = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestCpu = 0;
    QEvent::Type m_previousEvent = QEvent::None;
    QEvent::Type m_longestCpuEvent = QEvent::None;
};

// A result-list job of words in all, wordsPerSeed to a seed, with pause after every seed line.
void RunResultListJob(benchmark::State& state, int words, int wordsPerSeed, std::chrono::milliseconds pause) {
    ScriptedServer server;
    server.SetHandler([wordsPerSeed](const RecordedRequest& request) {
        const std::string seed = QueryValue(request, "word");
        std::vector<std::string> list;
        list.reserve(static_cast<std::size_t>(wordsPerSeed));
        for (int i = 0; i < wordsPerSeed; ++i) {
            list.push_back("手机" + seed + "w" + std::to_string(i));
        }
        return WordsReply(list);
    });
    ShownWindow program(server.BaseUrl(), pause);
    MainWindow& window = program.Window();
    QString seeds;
    for (int i = 0; i < words / wordsPerSeed; ++i) {
        seeds += QStringLiteral("s%1\n").arg(i);
    }

    GapMeter gaps;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    qint64 longestGap = 0;
    qint64 longestCpuGap = 0;
    QEvent::Type longestCpuEvent = QEvent::None;
    for (auto _ : state) {
        window.母词列表_编辑框->SetText(seeds);
        QEventLoop loop;
        const QMetaObject::Connection ended = QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
            if (window.开始获取_按钮->isEnabled()) {
                loop.quit();
            }
        });
        heartbeat.start();
        qApp->installEventFilter(&gaps);
        QElapsedTimer clock;
        clock.start();
        gaps.Start();
        window.开始获取_按钮->click();
        loop.exec();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        qApp->removeEventFilter(&gaps);
        heartbeat.stop();
        QObject::disconnect(ended);
        longestGap = std::max(longestGap, gaps.LongestWallNanoseconds());
        if (gaps.LongestCpuNanoseconds() > longestCpuGap) {
            longestCpuGap = gaps.LongestCpuNanoseconds();
            longestCpuEvent = gaps.LongestCpuEvent();
        }
        if (window.长尾词列表_编辑框->LineCount() != static_cast<std::size_t>(words)) {
            state.SkipWithError("the result list does not hold every word");
        }
    }
    state.counters["words"] = words;
    state.counters["longest_gui_gap_ms"] = static_cast<double>(longestGap) / 1e6;
    state.counters["longest_gui_cpu_gap_ms"] = static_cast<double>(longestCpuGap) / 1e6;
    state.counters["its_event_type"] = longestCpuEvent;
}

// 100 words to a seed, no pause: the cost of the words in the window.
void BM_ResultListJobThroughTheWindow(benchmark::State& state) {
    RunResultListJob(state, static_cast<int>(state.range(0)), 100, std::chrono::milliseconds(0));
}
BENCHMARK(BM_ResultListJobThroughTheWindow)
    ->Arg(100'000)
    ->Arg(200'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// 100,000 words from 10 seeds with the real pause: the pauses' 3 s are the floor, the rest is the window's work.
void BM_PacedJobThroughTheWindow(benchmark::State& state) {
    constexpr int kWords = 100'000;
    constexpr int kSeeds = 10;
    RunResultListJob(state, kWords, kWords / kSeeds, kSeedPause);
    const double floor = kSeeds * std::chrono::duration<double>(kSeedPause).count();
    state.counters["floor_s"] = floor;
}
BENCHMARK(BM_PacedJobThroughTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_StopWhileALongWordArrives(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    ScriptedServer server;
    server.AnswerAll(WordsReply({std::string(length, 'x')}));
    ShownWindow program(server.BaseUrl());
    MainWindow& window = program.Window();
    QString seeds;
    for (int i = 0; i < 50; ++i) {
        seeds += QStringLiteral("s%1\n").arg(i);
    }
    const QString stopped = ToControlText(Text(kStatusStopped));

    GapMeter gaps;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    std::mt19937 random(1);
    std::vector<double> latencies;
    qint64 longestCpuGap = 0;
    for (auto _ : state) {
        window.母词列表_编辑框->SetText(seeds);
        window.SetKeywordTotal(QStringLiteral("0")); // the last run's total
        QEventLoop loop;
        std::atomic<std::chrono::steady_clock::time_point> clicked{};
        std::chrono::steady_clock::time_point shown{};
        const QMetaObject::Connection status =
            QObject::connect(&window, &MainWindow::StatusTextSet, &loop, [&](const QString& text) {
                if (text == stopped) {
                    shown = std::chrono::steady_clock::now();
                    loop.quit();
                }
            });
        // The user clicks from outside the GUI thread's work, at a moment of the arrival of the words: the click
        // waits in the queue for whatever the GUI thread is doing then.
        std::thread user;
        const QMetaObject::Connection firstWord =
            QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&, delay = random() % 200] {
                if (window.关键词总数_标签->text() == QStringLiteral("0") || user.joinable()) {
                    return;
                }
                user = std::thread([&, delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    clicked = std::chrono::steady_clock::now();
                    QMetaObject::invokeMethod(
                        window.停止_按钮, [&] { window.停止_按钮->click(); }, Qt::QueuedConnection);
                });
            });
        heartbeat.start();
        qApp->installEventFilter(&gaps);
        gaps.Start();
        window.开始获取_按钮->click();
        loop.exec();
        qApp->removeEventFilter(&gaps);
        heartbeat.stop();
        user.join();
        QObject::disconnect(status);
        QObject::disconnect(firstWord);
        const double latency = std::chrono::duration<double>(shown - clicked.load()).count();
        state.SetIterationTime(latency);
        latencies.push_back(latency * 1e3);
        longestCpuGap = std::max(longestCpuGap, gaps.LongestCpuNanoseconds());
        if (window.长尾词列表_编辑框->LineCount() == 0) {
            state.SkipWithError("no word was shown before the click");
        }
    }
    state.counters["longest_stop_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["longest_gui_cpu_gap_ms"] = static_cast<double>(longestCpuGap) / 1e6;
}
BENCHMARK(BM_StopWhileALongWordArrives)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

} // namespace
} // namespace morvane::ui

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const morvane::ui::QtFatalErrorBoxInstalled fatalErrorBox;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
