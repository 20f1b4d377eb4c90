// The whole-or-nothing output routine: a write that fails or is cut by a signal leaves the older file
// and no temporary; a committed one replaces the target (a symlink there, not the file it names).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/output_file.h"

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "output-file-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir = buffer.data();
        write("target", "old");
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(at(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR* handle = opendir(dir.c_str());
        while (dirent* entry = readdir(handle))
            if (entry->d_name[0] != '.') found.push_back(entry->d_name);
        closedir(handle);
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Writes 64 KB in 1 KB pieces; context, when set, is a signal raised after the first 16 KB.
bool write_pieces(FILE* file, void* context) {
    std::string piece(1024, 'n');
    for (int i = 0; i < 64; i++) {
        if (i == 16 && context) raise(*static_cast<int*>(context));
        if (fwrite(piece.data(), 1, piece.size(), file) != piece.size()) return false;
    }
    return true;
}

// Runs write_whole_output over target in a child process (with a file-size limit when limit is not
// negative); returns its wait status, the exit status being the result.
int write_in_child(const std::string& target, int* signal_number, long limit) {
    pid_t child = fork();
    if (child == 0) {
        rlimit no_core = {0, 0};          // SIGQUIT would leave a core file
        setrlimit(RLIMIT_CORE, &no_core);
        // A shell starts background jobs with interrupts ignored; here they get their usual action.
        for (int action : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(action, SIG_DFL);
        if (limit >= 0) {
            rlimit bound = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &bound);
        }
        _exit(write_whole_output(target.c_str(), "wb", write_pieces, signal_number));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(OutputFileTest, ASignalDuringTheWriteRemovesTheTemporary) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal_number));
        int status = write_in_child(at("target"), &signal_number, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(names(), std::vector<std::string>{"target"});
        EXPECT_EQ(read("target"), "old");
    }
}

TEST_F(OutputFileTest, AFileSizeLimitFailsTheWrite) {
    int status = write_in_child(at("target"), nullptr, 20000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), OUTPUT_NOT_WRITTEN);
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
    EXPECT_EQ(read("target"), "old");
}

TEST_F(OutputFileTest, ACommittedWriteReplacesTheTargetOrASymlinkThere) {
    write("other", "kept");
    ASSERT_EQ(symlink("other", at("link").c_str()), 0);
    for (const char* name : {"target", "link", "new"}) {
        SCOPED_TRACE(name);
        int status = write_in_child(at(name), nullptr, -1);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), OUTPUT_WRITTEN);
        EXPECT_EQ(read(name), std::string(65536, 'n'));
        struct stat info;
        ASSERT_EQ(lstat(at(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
    }
    EXPECT_EQ(read("other"), "kept");
    EXPECT_EQ(names(), (std::vector<std::string>{"link", "new", "other", "target"}));
    // In a folder that does not exist, no temporary can be made.
    EXPECT_EQ(write_whole_output(at("none/target").c_str(), "wb", write_pieces, nullptr), OUTPUT_NOT_CREATED);
}

// After the last temporary is gone, the signals act as they did before: the handler does not stay.
TEST_F(OutputFileTest, TheSignalActionsAreGivenBack) {
    struct sigaction before, after;
    sigaction(SIGTERM, nullptr, &before);
    output_file out;
    ASSERT_TRUE(open_output(out, at("target").c_str(), "wb"));
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_NE(after.sa_handler, before.sa_handler);
    discard_output(out);
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(names(), std::vector<std::string>{"target"});
}

}  // namespace
