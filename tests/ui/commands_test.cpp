/*
 * Drives the main window through its buttons, check box and file dialogs, with a scripted loopback
 * server answering each seed, and checks the status texts, result box, output file and requests
 * that follow. CommandsTest holds the window fixture, a temporary folder and helpers that act as a
 * user does; dialogs are answered by callbacks registered before the click that opens them, nested
 * when one dialog leads to another. BlockedFileOutputTest writes into a FIFO that is never read,
 * with or without a reader, and checks that Stop or closing the window ends the job at once with
 * only whole lines delivered.
 */
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/window_fixture.h"
#include "ui/qt/control_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <array>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::ui {
namespace {

using morvane::test::QueryValue;
using morvane::test::ReadFileBytes;
using morvane::test::RecordedRequest;
using morvane::test::ScriptedReply;
using morvane::test::TempDir;
using morvane::test::TwoWordsPerSeed;
using morvane::test::WordsReply;
using test::AnswerNextDialog;
using test::ChooseFileInDialog;
using test::HandlePendingEvents;
using test::WindowFixture;

using test::kChooseFile;
using test::kFinished;
using test::kMining0;
using test::kStopped;

// Answers each seed with the words "<seed>1" and "<seed>2".
class CommandsTest : public testing::Test {
protected:
    // Set here so that every test gets two words per seed; BlockedFileOutputTest's constructor
    // runs later and replaces it.
    CommandsTest() { fixture.server.SetHandler(TwoWordsPerSeed); }

    void TypeSeeds(const char* utf8) { window.母词列表_编辑框->SetText(QString::fromUtf8(utf8)); }

    // The seeds the service was asked for, in order.
    std::vector<std::string> AskedSeeds() const {
        std::vector<std::string> seeds;
        for (const RecordedRequest& request : fixture.server.Requests()) {
            // A request without the key yields an empty string here.
            seeds.push_back(QueryValue(request, "word"));
        }
        return seeds;
    }

    // Switches to file output with a click on the check box, as the user does.
    void ChooseFileOutput(bool toFile) {
        // click() toggles, so it is issued only when the state differs; the command then runs
        // through the same signal a user's click sends.
        if (window.选择框1->isChecked() != toFile) {
            window.选择框1->click();
        }
    }

    // Presses Start in file output and chooses path in the save-file dialog.
    void StartIntoFile(const std::filesystem::path& path) {
        ChooseFileOutput(true);
        // The answer is registered before the click, since the dialog opens from the click itself.
        AnswerNextDialog("QFileDialog", [path](QWidget& dialog) {
            ChooseFileInDialog(dialog, QString::fromStdString(path.string()));
        });
        window.开始获取_按钮->click();
    }

    // Waits for count requests while the window handles its events: the job's control operations need them.
    bool WaitForRequests(std::size_t count) {
        return test::WaitUntil([&] { return fixture.server.Requests().size() >= count; });
    }

    QString ResultBox() const { return window.长尾词列表_编辑框->Text(); }

    WindowFixture fixture;
    // Declared after fixture, so the fixture exists when this reference is bound.
    MainWindow& window = fixture.Window();
    TempDir dir;
};

TEST_F(CommandsTest, wholeJobInResultListOutput) {
    // Three lines, the middle one blank: progress moves in thirds, yet only two seeds are sent to
    // the service.
    TypeSeeds("a\n\n手机");
    // Index 17 is expected back as area_id "17" in every request.
    window.地区_组合框->setCurrentIndex(17);
    window.长尾词列表_编辑框->SetText(QStringLiteral("earlier results\n"));

    window.开始获取_按钮->click();
    EXPECT_FALSE(window.开始获取_按钮->isEnabled());
    // Earlier results are cleared as the job starts.
    EXPECT_TRUE(ResultBox().isEmpty());
    ASSERT_TRUE(fixture.WaitForJobEnd());

    EXPECT_EQ(fixture.StatusTexts(), (QStringList{kMining0, QStringLiteral("正在挖(33.33333333333%)..."),
                                                  QStringLiteral("正在挖(66.66666666667%)..."),
                                                  QStringLiteral("正在挖(100%)..."), kFinished}));
    EXPECT_EQ(ResultBox(), QStringLiteral("a1\na2\n手机1\n手机2\n"));
    // The same words as the window reads them back, with CR LF line ends.
    EXPECT_EQ(window.ReadResultText(), "a1\r\na2\r\n\xca\xd6\xbb\xfa"
                                       "1\r\n\xca\xd6\xbb\xfa"
                                       "2\r\n");
    EXPECT_EQ(window.关键词总数_标签->text(), QStringLiteral("4"));
    EXPECT_EQ(AskedSeeds(), (std::vector<std::string>{"a", "手机"}));
    for (const RecordedRequest& request : fixture.server.Requests()) {
        EXPECT_EQ(QueryValue(request, "area_id"), "17");
    }
    // In list output the result box stays usable once the job ends.
    EXPECT_TRUE(window.长尾词列表_编辑框->isEnabled());
}

TEST_F(CommandsTest, wholeJobInFileOutputWritesGbkLinesAndLeavesTheBoxEmpty) {
    // The trailing newline adds no line: two seeds give 50% then 100%, against thirds for the
    // three lines above.
    TypeSeeds("a\n手机\n");
    const auto path = dir / "words.txt";

    StartIntoFile(path);
    ASSERT_TRUE(fixture.WaitForJobEnd());

    EXPECT_EQ(ReadFileBytes(path), "a1\r\na2\r\n\xca\xd6\xbb\xfa"
                                   "1\r\n\xca\xd6\xbb\xfa"
                                   "2\r\n");
    EXPECT_EQ(fixture.StatusTexts(),
              (QStringList{kMining0, QStringLiteral("正在挖(50%)..."), QStringLiteral("正在挖(100%)..."), kFinished}));
    EXPECT_TRUE(ResultBox().isEmpty());
    // In file output the words go only to the file, so the count stays 0 and the box is not
    // enabled.
    EXPECT_EQ(window.关键词总数_标签->text(), QStringLiteral("0"));
    EXPECT_FALSE(window.长尾词列表_编辑框->isEnabled());
}

TEST_F(CommandsTest, cancelledSaveDialogChangesNothingButTheStatus) {
    TypeSeeds("a");
    window.长尾词列表_编辑框->SetText(QStringLiteral("kept\n"));
    ChooseFileOutput(true);
    // Rejecting the dialog stands for the user cancelling it.
    AnswerNextDialog("QFileDialog", [](QWidget& dialog) { qobject_cast<QDialog*>(&dialog)->reject(); });

    window.开始获取_按钮->click();

    EXPECT_EQ(fixture.StatusTexts(), QStringList{kChooseFile});
    EXPECT_EQ(ResultBox(), QStringLiteral("kept\n"));
    EXPECT_TRUE(window.开始获取_按钮->isEnabled());
    EXPECT_TRUE(window.长尾词列表_编辑框->isEnabled());
    EXPECT_TRUE(fixture.state.output.OutputFilePath().empty());
    // Pending events are handled first, so any request the click had set off would have had its
    // chance to go out.
    HandlePendingEvents();
    EXPECT_TRUE(fixture.server.Requests().empty());
}

// Each button and the check box reach their command; what the commands do is the window logic's own test.
TEST_F(CommandsTest, buttonsAndCheckBoxReachTheirCommands) {
    TypeSeeds("a\nb");
    window.长尾词列表_编辑框->SetText(QStringLiteral("x\n"));
    window.清空_按钮->click();
    EXPECT_TRUE(window.ReadSeedText().empty());
    // Import copies the results into the seed box, which reads them back with CR LF.
    window.导入到左边_按钮->click();
    EXPECT_EQ(window.ReadSeedText(), "x\r\n");
    // Stop with no job running still shows the stopped status.
    window.停止_按钮->click();
    EXPECT_EQ(window.StatusText(), kStopped);
    ChooseFileOutput(true);
    EXPECT_EQ(fixture.state.output.OutputMode(), OutputMode::OutputFile);
    ChooseFileOutput(false);
    EXPECT_EQ(fixture.state.output.OutputMode(), OutputMode::ResultList);
}

TEST_F(CommandsTest, copyResultsPutsTheTextOnTheClipboardEvenWhenEmpty) {
    QClipboard* clipboard = QApplication::clipboard();
    for (const char* results : {"", "a1\na2\n手机\n"}) {
        // Something else is set first each time, so even an empty copy shows as a change.
        clipboard->setText(QStringLiteral("something else"));
        window.长尾词列表_编辑框->SetText(QString::fromUtf8(results));
        window.复制结果_按钮->click();
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(results));
        EXPECT_EQ(window.StatusText(), QStringLiteral("复制成功！"));
    }
}

TEST_F(CommandsTest, saveDialogOpensInTheProgramFolderThenOnTheLastFile) {
    // Set before the first dialog, which must open in this folder.
    fixture.state.programFolder = dir.Path().string();
    TypeSeeds("a");
    ChooseFileOutput(true);
    QString firstFolder;
    QStringList filters;
    QString title;
    AnswerNextDialog("QFileDialog", [&](QWidget& widget) {
        auto& dialog = *qobject_cast<QFileDialog*>(&widget);
        firstFolder = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        title = dialog.windowTitle();
        ChooseFileInDialog(dialog, QStringLiteral("words")); // no extension: .txt is added
    });
    window.开始获取_按钮->click();
    ASSERT_TRUE(fixture.WaitForJobEnd());
    const auto chosen = dir / "words.txt";
    EXPECT_EQ(firstFolder, QString::fromStdString(fixture.state.programFolder));
    EXPECT_EQ(filters, QStringList{QStringLiteral("文本文件（.txt） (*.txt)")});
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(fixture.state.output.OutputFilePath(), chosen.string());
    EXPECT_EQ(ReadFileBytes(chosen), "a1\r\na2\r\n");

    // The second time the dialog shows the last file; keeping it asks before replacing it.
    QString prefilled;
    bool asked = false;
    // The message box appears only after the file is chosen inside the dialog, so its answer is
    // registered from within the file dialog's callback.
    AnswerNextDialog("QFileDialog", [&](QWidget& widget) {
        auto& dialog = *qobject_cast<QFileDialog*>(&widget);
        prefilled = dialog.selectedFiles().value(0);
        AnswerNextDialog("QMessageBox", [&](QWidget& box) {
            asked = true;
            // Yes agrees to replace the file, so the job goes on.
            test::ClickMessageBoxButton(box, QMessageBox::Yes);
        });
        ChooseFileInDialog(dialog, prefilled);
    });
    window.开始获取_按钮->click();
    ASSERT_TRUE(fixture.WaitForJobEnd());
    EXPECT_EQ(prefilled, QString::fromStdString(chosen.string()));
    EXPECT_TRUE(asked);
}

TEST_F(CommandsTest, saveDialogRefusesAFileInAFolderThatDoesNotExist) {
    TypeSeeds("a");
    ChooseFileOutput(true);
    bool warned = false;
    bool stayedOpen = false;
    AnswerNextDialog("QFileDialog", [&](QWidget& widget) {
        auto& dialog = *qobject_cast<QFileDialog*>(&widget);
        AnswerNextDialog("QMessageBox", [&](QWidget& box) {
            warned = true;
            test::ClickMessageBoxButton(box, QMessageBox::Ok);
        });
        // A path under a folder that does not exist; the dialog warns instead of accepting.
        ChooseFileInDialog(dialog, QString::fromStdString((dir / "no such folder" / "words.txt").string()));
        stayedOpen = dialog.isVisible();
        // Closed by hand once it has stayed open, as a cancel would.
        dialog.reject();
    });
    window.开始获取_按钮->click();

    EXPECT_TRUE(warned);
    EXPECT_TRUE(stayedOpen);
    // The rejected dialog leaves the same status as a cancelled one.
    EXPECT_EQ(window.StatusText(), kChooseFile);
    EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

// The output file is a FIFO whose reader never comes, or comes and does not read: Start does not wait for it, and
// Stop, or closing the window, ends the job at once. What reached the reader is whole lines.
struct BlockedFileOutputCase {
    // Shown as the case's name in test output, through PrintTo and CaseName.
    const char* name;
    bool reader;      // a reader opens the FIFO, and never reads
    bool closeWindow; // the window is closed rather than stopped

    friend void PrintTo(const BlockedFileOutputCase& c, std::ostream* out) { *out << c.name; }
};

class BlockedFileOutputTest : public CommandsTest, public testing::WithParamInterface<BlockedFileOutputCase> {
public:
    // Copies are refused, since the object owns the two file descriptors it closes.
    BlockedFileOutputTest(const BlockedFileOutputTest&) = delete;
    BlockedFileOutputTest& operator=(const BlockedFileOutputTest&) = delete;

protected:
    BlockedFileOutputTest() {
        // Far more bytes for each seed than a pipe holds, so that a reader that does not read holds the job with
        // words still to write.
        fixture.server.SetHandler([](const RecordedRequest& request) {
            std::vector<std::string> words;
            words.reserve(200);
            for (int i = 0; i < 200; ++i) {
                words.push_back(QueryValue(request, "word") + std::string(500, 'x') + std::to_string(i));
            }
            return WordsReply(words);
        });
    }
    ~BlockedFileOutputTest() override {
        // Only descriptors the test opened, left at -1 otherwise, are closed.
        for (const int fd : {m_reader, m_writer}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // The FIFO holds bytes and has no room left: a writer with more to write is held there.
    bool FifoIsFull() const {
        int held = 0;
        pollfd room{m_writer, POLLOUT, 0};
        // FIONREAD gives the bytes waiting to be read; poll with a zero timeout returns at once, 0
        // meaning the write end is not ready to take more.
        return ::ioctl(m_reader, FIONREAD, &held) == 0 && held > 0 && ::poll(&room, 1, 0) == 0;
    }

    // Everything the FIFO holds.
    std::string Drain() const {
        std::string bytes;
        std::array<char, 65536> buffer{};
        // The reader is non-blocking and the test's writer stays open, so an empty FIFO makes read
        // fail rather than block, which ends the loop.
        for (ssize_t n = 0; (n = ::read(m_reader, buffer.data(), buffer.size())) > 0;) {
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return bytes;
    }

    int m_reader = -1;
    int m_writer = -1; // the test's own, to see whether the FIFO has room
};

TEST_P(BlockedFileOutputTest, startDoesNotWaitAndTheEndComesAtOnce) {
    const BlockedFileOutputCase& c = GetParam();
    const auto fifo = dir / "words.fifo";
    // Created before Start, so the file already exists when chosen and the replace question comes
    // up.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    if (c.reader) {
        // The reader opens first: a non-blocking open for writing fails while no reader has the
        // FIFO open.
        m_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_writer, 0);
    }
    TypeSeeds("a\nb");
    // Yes agrees to replace the existing file.
    AnswerNextDialog("QMessageBox", [](QWidget& box) { test::ClickMessageBoxButton(box, QMessageBox::Yes); });

    StartIntoFile(fifo);
    // One request is enough: the first seed's words alone are more than the FIFO can take.
    ASSERT_TRUE(WaitForRequests(1));
    if (c.reader) {
        // Only once the FIFO is full is the job sure to be held with words still to write.
        ASSERT_TRUE(test::WaitUntil([&] { return FifoIsFull(); }));
    }

    if (c.closeWindow) {
        window.close();
        fixture.commands->EndMiningJob(); // the shut-down's step once the loop has ended
    } else {
        window.停止_按钮->click();
        EXPECT_EQ(window.StatusText(), kStopped);
        EXPECT_TRUE(window.开始获取_按钮->isEnabled());
    }
    HandlePendingEvents();

    // After the end, the second seed must never have been asked for.
    EXPECT_EQ(fixture.server.Requests().size(), 1U);
    if (c.reader) {
        std::string all;
        // Every line the job would write for seed a, as a reference.
        for (int i = 0; i < 200; ++i) {
            all += "a" + std::string(500, 'x') + std::to_string(i) + "\r\n";
        }
        const std::string written = Drain();
        EXPECT_FALSE(written.empty());
        EXPECT_LT(written.size(), all.size());
        // Only a strict prefix of those lines reached the reader, and it ends on a line boundary.
        EXPECT_TRUE(all.starts_with(written) && written.ends_with("\r\n"));
    }
}

// Each case becomes one test, named by its name field.
INSTANTIATE_TEST_SUITE_P(Cases, BlockedFileOutputTest,
                         testing::Values(BlockedFileOutputCase{"noReaderStopped", false, false},
                                         BlockedFileOutputCase{"noReaderClosed", false, true},
                                         BlockedFileOutputCase{"stalledReaderStopped", true, false},
                                         BlockedFileOutputCase{"stalledReaderClosed", true, true}),
                         morvane::test::CaseName());

} // namespace
} // namespace morvane::ui
