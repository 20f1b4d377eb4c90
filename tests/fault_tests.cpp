// Runs the real tavrik binary against faults of its host: named pipes, links, a file-size limit, a
// full filesystem, a limited address space, signals, files changed between the passes and floods
// of errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const banner = "Tavrik Assembler (v2.0)\n\n";
constexpr int RUN_SECONDS = 60;           // a run that takes longer than this counts as hung

// ---- Folders and files ----------------------------------------------------------------------------

std::string make_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrik-fault-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) ? buffer.data() : "";
}

void remove_folder(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The names in dir, sorted, without "." and "..".
std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* handle = opendir(dir.c_str())) {
        while (dirent* entry = readdir(handle))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        closedir(handle);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// True when dir holds a name that begins with prefix (a temporary such as "MAIN.LST.").
bool has_name_starting(const std::string& dir, const std::string& prefix) {
    for (const std::string& name : folder_names(dir))
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}


// Source lines that define the macros s1 to s6 (s<n> expands to 10^n lines that list and store
// nothing) and call s6 count times: a pass that takes a while without any output.
std::string slow_lines(int count) {
    std::string text = "s1 .macro\n";
    for (int i = 0; i < 10; i++) text += "  .nolist\n";
    text += "  .endm\n";
    for (int level = 2; level <= 6; level++) {
        text += "s" + std::to_string(level) + " .macro\n";
        for (int i = 0; i < 10; i++) text += "  s" + std::to_string(level - 1) + "\n";
        text += "  .endm\n";
    }
    for (int i = 0; i < count; i++) text += "  s6\n";
    return text;
}

// ---- Running tavrik -----------------------------------------------------------------------------

struct run_result {
    int exit_status = -1;                 // when it exited
    int signal = 0;                       // when a signal ended it
    bool hung = false;                    // killed after RUN_SECONDS
    std::string output;                   // standard output after the banner
};

struct tavrik_process {
    pid_t pid = -1;
    int output = -1;                      // read end of its standard output
};

// Starts tavrik in dir with the words; file_size_limit (bytes) is set for it when not negative.
tavrik_process start_tavrik(const std::string& dir, const std::vector<std::string>& words,
                            const std::vector<std::string>& env = {}, long file_size_limit = -1) {
    int ends[2];
    tavrik_process process;
    if (pipe(ends) != 0) return process;
    process.pid = fork();
    if (process.pid == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // A shell starts background jobs with interrupts ignored, which tavrik keeps; as run here it
        // gets the signals' usual actions.
        for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) signal(signal_number, SIG_DFL);
        unsetenv("NES_INCLUDE");
        for (const std::string& pair : env) putenv(const_cast<char*>(pair.c_str()));
        if (file_size_limit >= 0) {
            rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(TAVRIK_BINARY)};
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(TAVRIK_BINARY, argv.data());
        _exit(127);
    }
    close(ends[1]);
    process.output = ends[0];
    return process;
}

// Reads the output of a started run until it ends; a run that takes longer than RUN_SECONDS is
// killed and marked hung.
run_result finish_tavrik(tavrik_process& process) {
    run_result result;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    std::string output;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready = {process.output, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            kill(process.pid, SIGKILL);
            result.hung = true;
            break;
        }
        char chunk[4096];
        ssize_t n = read(process.output, chunk, sizeof chunk);
        if (n <= 0) break;
        output.append(chunk, static_cast<size_t>(n));
    }
    close(process.output);
    int status = 0;
    waitpid(process.pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.output = output.compare(0, strlen(banner), banner) == 0 ? output.substr(strlen(banner)) : output;
    return result;
}

run_result run_tavrik(const std::string& dir, const std::vector<std::string>& words,
                      const std::vector<std::string>& env = {}, long file_size_limit = -1) {
    tavrik_process process = start_tavrik(dir, words, env, file_size_limit);
    return finish_tavrik(process);
}

// Waits until dir holds a name beginning with prefix (the listing's temporary, begun after the first
// pass) while the process runs; false when it ended first or after RUN_SECONDS.
bool wait_for_name(const tavrik_process& process, const std::string& dir, const std::string& prefix) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    while (std::chrono::steady_clock::now() < end) {
        if (has_name_starting(dir, prefix)) return true;
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// Runs a case whose fault is made while the last pass expands slow blocks, with more blocks each
// time the run ended cleanly (on a busy machine the pass can end before the test acts), so that the
// case never passes or fails on timing alone.
template <typename timed_case>
run_result run_timed(timed_case run_case) {
    run_result result;
    for (int slow = 1; slow <= 16; slow *= 4) {
        result = run_case(slow);
        if (result.exit_status != 0) break;
    }
    return result;
}

// A fresh folder for each test, removed afterwards.
class FaultTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_folder();
        ASSERT_FALSE(dir.empty());
    }
    std::string mounted;                  // a filesystem mounted inside dir, or empty
    void TearDown() override {
        if (!mounted.empty()) umount(mounted.c_str());
        remove_folder(dir);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
};

const std::string OLD_IMAGE = "old image";
const std::string OLD_LISTING = "old listing\n";

// ---- Outputs that are inputs --------------------------------------------------------------------

// The files are compared, not the names: a hard link to the source under the image's or the
// listing's name is refused; a symlink there is replaced (the file it points to is not written).
TEST_F(FaultTest, AnOutputLinkedToAnInputIsRefusedBeforeAnythingIsWritten) {
    const std::string source = "  .list\n  .include \"inc.asm\"\n";
    struct row {
        const char* output;
        const char* linked_to;
        const char* message;
    } rows[] = {
        {"MAIN.NES", "main.asm", "Object file 'MAIN.NES' would replace an input file!\n"},
        {"MAIN.LST", "inc.asm", "Listing file 'MAIN.LST' would replace an input file!\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.output);
        remove_folder(dir);
        mkdir(dir.c_str(), 0700);
        write_file(at("main.asm"), source);
        write_file(at("inc.asm"), "  nop\n");
        ASSERT_EQ(link(at(r.linked_to).c_str(), at(r.output).c_str()), 0);
        run_result result = run_tavrik(dir, {"main"});
        EXPECT_EQ(result.output, r.message);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(read_file(at("main.asm")), source);
        EXPECT_EQ(read_file(at("inc.asm")), "  nop\n");
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{r.output, "inc.asm", "main.asm"}));
    }
    remove_folder(dir);
    mkdir(dir.c_str(), 0700);
    write_file(at("main.asm"), source);
    write_file(at("inc.asm"), "  nop\n");
    ASSERT_EQ(symlink("main.asm", at("MAIN.NES").c_str()), 0);
    ASSERT_EQ(symlink("inc.asm", at("MAIN.LST").c_str()), 0);
    run_result result = run_tavrik(dir, {"main"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(at("main.asm")), source);
    EXPECT_EQ(read_file(at("inc.asm")), "  nop\n");
    struct stat info;
    ASSERT_EQ(lstat(at("MAIN.NES").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 16 + 8192);
    ASSERT_EQ(lstat(at("MAIN.LST").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_file(at("MAIN.LST")).compare(0, 16, "#[1]   MAIN.ASM\n"), 0);
}

// A device named by -o, -dep or as the listing (the null device, made here under other names) is
// written in place: it is never renamed over, and both outputs may go to one device. A write it
// refuses (the full device) is the usual write failure.
TEST_F(FaultTest, ADeviceAtAnOutputsNameIsWrittenInPlace) {
    if (mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
        mknod(at("MAIN.LST").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "devices cannot be made here (" << strerror(errno) << "); run as root to test them";
    write_file(at("main.asm"), "  .list\n  nop\n");
    run_result result = run_tavrik(dir, {"-o", "null", "-dep", "null", "main"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exit_status, 0);
    run_result full = run_tavrik(dir, {"-o", "full", "main"});
    EXPECT_EQ(full.output, "Can not write object file 'full'!\n");
    EXPECT_EQ(full.exit_status, 1);
    for (const char* name : {"null", "full", "MAIN.LST"}) {
        struct stat info;
        ASSERT_EQ(lstat(at(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << name;
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"MAIN.LST", "full", "main.asm", "null"}));
}

// ---- Named pipes --------------------------------------------------------------------------------

// A named pipe with no writer, wherever an input is looked for, is refused at once as a folder is
// (with the same message); one at the listing's name is replaced by the listing.
TEST_F(FaultTest, NamedPipesNeverBlock) {
    struct row {
        const char* name;                 // of the case
        const char* source;               // main.asm
        const char* fifo;                 // the pipe's path in the folder
        const char* env;                  // NES_INCLUDE, or null
        const char* output;
    } rows[] = {
        {"source", nullptr, "main.asm", nullptr, "Can not open input file 'MAIN.ASM'!\n"},
        {".include", "  .include \"pipe.asm\"\n", "pipe.asm", nullptr,
         "#[1]   MAIN.ASM\n    1  00:E000              .include \"pipe.asm\"\n       Can not open file!\n"
         "# 1 ERROR(s)\n"},
        {".include along the path", "  .include \"pipe.asm\"\n", "lib/pipe.asm", "NES_INCLUDE=lib",
         "#[1]   MAIN.ASM\n    1  00:E000              .include \"pipe.asm\"\n       Can not open file!\n"
         "# 1 ERROR(s)\n"},
        {".incbin", "  .incbin \"pipe.bin\"\n", "pipe.bin", nullptr,
         "#[1]   MAIN.ASM\n    1  00:E000              .incbin \"pipe.bin\"\n       Can not open file!\n"
         "# 1 ERROR(s)\n"},
        {".incchr", "  .incchr \"pipe.pcx\", 0, 0\n", "pipe.pcx", nullptr,
         "#[1]   MAIN.ASM\n    1  00:E000              .incchr \"pipe.pcx\", 0, 0\n       Can not open file!\n"
         "# 1 ERROR(s)\n"},
        {"listing", "  .list\n  nop\n", "MAIN.LST", nullptr, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        remove_folder(dir);
        mkdir(dir.c_str(), 0700);
        mkdir(at("lib").c_str(), 0700);
        if (r.source) write_file(at("main.asm"), r.source);
        ASSERT_EQ(mkfifo(at(r.fifo).c_str(), 0600), 0);
        std::vector<std::string> env;
        if (r.env) env.push_back(r.env);
        run_result result = run_tavrik(dir, {"main"}, env);
        ASSERT_FALSE(result.hung);
        EXPECT_EQ(result.output, r.output);
        EXPECT_EQ(result.exit_status, *r.output ? 1 : 0);
    }
    struct stat info;
    ASSERT_EQ(lstat(at("MAIN.LST").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

// An included file replaced by a named pipe between the passes is refused in the last pass.
TEST_F(FaultTest, APipeSwappedInBetweenThePassesIsRefused) {
    run_result result = run_timed([&](int slow) {
        write_file(at("main.asm"), "  .list\n" + slow_lines(slow) + "  .include \"inc.asm\"\n");
        unlink(at("inc.asm").c_str());
        write_file(at("inc.asm"), "  nop\n");
        tavrik_process process = start_tavrik(dir, {"main"});
        if (wait_for_name(process, dir, "MAIN.LST.")) {
            unlink(at("inc.asm").c_str());
            mkfifo(at("inc.asm").c_str(), 0600);
        }
        return finish_tavrik(process);
    });
    ASSERT_FALSE(result.hung);
    EXPECT_NE(result.output.find("Can not open file!\n# 1 ERROR(s)\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_FALSE(exists(at("MAIN.NES")));
}

// ---- Signals and limits while writing -------------------------------------------------------------

// An interrupt or termination during the last pass, while the listing's temporary is being written,
// removes it; the older listing and image stay as they were.
TEST_F(FaultTest, ASignalDuringTheLastPassLeavesNothingBehind) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        run_result result = run_timed([&](int slow) {
            write_file(at("main.asm"), "  .list\n" + slow_lines(slow));
            write_file(at("MAIN.NES"), OLD_IMAGE);
            write_file(at("MAIN.LST"), OLD_LISTING);
            tavrik_process process = start_tavrik(dir, {"main"});
            if (wait_for_name(process, dir, "MAIN.LST.")) kill(process.pid, signal_number);
            return finish_tavrik(process);
        });
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"MAIN.LST", "MAIN.NES", "main.asm"}));
        EXPECT_EQ(read_file(at("MAIN.NES")), OLD_IMAGE);
        EXPECT_EQ(read_file(at("MAIN.LST")), OLD_LISTING);
    }
}

// A file-size limit below an output's size is an ordinary write failure, not a death by SIGXFSZ: the
// older files stay and no temporary is left. The image (16 + 8192 bytes) and the listing (above 70 KB)
// are each the only file past the limit once.
TEST_F(FaultTest, AFileSizeLimitIsAWriteFailure) {
    std::string listed;
    for (int i = 0; i < 2000; i++) listed += "  nop ; a listed line long enough\n";
    struct row {
        const char* name;
        std::string source;
        long limit;
        const char* output;
    } rows[] = {
        {"image", "  nop\n", 4096, "Can not write object file 'MAIN.NES'!\n"},
        {"listing", "  .list\n" + listed, 65536, "Can not write listing file 'MAIN.LST'!\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(at("main.asm"), r.source);
        write_file(at("MAIN.NES"), OLD_IMAGE);
        write_file(at("MAIN.LST"), OLD_LISTING);
        run_result result = run_tavrik(dir, {"main"}, {}, r.limit);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.output, r.output);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"MAIN.LST", "MAIN.NES", "main.asm"}));
        EXPECT_EQ(read_file(at("MAIN.NES")), OLD_IMAGE);
        EXPECT_EQ(read_file(at("MAIN.LST")), OLD_LISTING);
    }
}

// A full filesystem (a small tmpfs) fails the image or the listing with its message; the older files
// stay and nothing is left behind.
TEST_F(FaultTest, AFullFilesystemIsAWriteFailure) {
    std::string disk = at("disk");
    mkdir(disk.c_str(), 0700);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0) mounted = disk;
    else
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << strerror(errno) << "); run as root to test a full disk";
    std::string listed;
    for (int i = 0; i < 1500; i++) listed += "  nop ; a listed line long enough\n";
    struct row {
        const char* name;
        std::string source;
        size_t filler;                    // bytes of a file that fills the disk beforehand
        const char* output;
    } rows[] = {
        {"image", "  nop\n", 48000, "Can not write object file 'MAIN.NES'!\n"},
        {"listing", "  .list\n" + listed, 0, "Can not write listing file 'MAIN.LST'!\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file(disk + "/main.asm", r.source);
        write_file(disk + "/MAIN.NES", OLD_IMAGE);
        write_file(disk + "/MAIN.LST", OLD_LISTING);
        std::vector<std::string> names{"MAIN.LST", "MAIN.NES", "main.asm"};
        if (r.filler) {
            write_file(disk + "/filler", std::string(r.filler, 'x'));
            names.insert(names.begin() + 2, "filler");
        }
        run_result result = run_tavrik(disk, {"main"});
        EXPECT_EQ(result.output, r.output);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(folder_names(disk), names);
        EXPECT_EQ(read_file(disk + "/MAIN.NES"), OLD_IMAGE);
        EXPECT_EQ(read_file(disk + "/MAIN.LST"), OLD_LISTING);
        unlink((disk + "/filler").c_str());
    }
}

// ---- Files changed between the passes -----------------------------------------------------------

// A file changed after the first pass read it is a fatal error in the last pass that names it; no
// image is written. The change is made while the last pass expands its slow lines, before it reads
// the part that changed (the main file is longer than one read, so its tail is read late).
TEST_F(FaultTest, AFileChangedBetweenThePassesIsAFatalError) {
    std::string padding;
    for (int i = 0; i < 800; i++) padding += "; a comment line that pads the main file past one read\n";
    // A hundred other files read first: the changed ones are found among many records.
    for (int i = 0; i < 100; i++) {
        std::string name = "f" + std::to_string(i) + ".asm";
        write_file(at(name), "; file " + std::to_string(i) + "\n");
        padding += "  .include \"" + name + "\"\n";
    }
    auto main_text = [&](int slow) {
        return "  .list\n" + slow_lines(slow) + padding + "  .include \"inc.asm\"\n" + "  .incbin \"data.bin\"\n  nop\n";
    };
    struct row {
        const char* name;
        const char* file;
        int cut;                          // bytes of the file's text kept, -1 for the replacement
        std::string replacement;
        const char* message;
    } rows[] = {
        {"main file truncated", "main.asm", 0, "", "Input file 'MAIN.ASM' changed during assembly!"},
        {"main file shortened", "main.asm", 6, "", "Input file 'MAIN.ASM' changed during assembly!"},
        {"include rewritten, same length", "inc.asm", -1, "  inx\n", "Input file 'INC.ASM' changed during assembly!"},
        {"binary grown", "data.bin", -1, "1234567", "Input file 'data.bin' changed during assembly!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result result = run_timed([&](int slow) {
            std::string text = main_text(slow);
            write_file(at("main.asm"), text);
            write_file(at("inc.asm"), "  nop\n");
            write_file(at("data.bin"), "123");
            unlink(at("MAIN.NES").c_str());
            std::string replacement = r.replacement;
            if (r.cut > 0) replacement = text.substr(0, text.size() - static_cast<size_t>(r.cut));
            tavrik_process process = start_tavrik(dir, {"main"});
            if (wait_for_name(process, dir, "MAIN.LST.")) {
                kill(process.pid, SIGSTOP);
                // Rewritten in place: the main file stays open across the passes.
                int file = open(at(r.file).c_str(), O_WRONLY | O_TRUNC);
                if (file >= 0 && write(file, replacement.data(), replacement.size()) < 0) ADD_FAILURE() << "write";
                if (file >= 0) close(file);
                kill(process.pid, SIGCONT);
            }
            return finish_tavrik(process);
        });
        EXPECT_NE(result.output.find(std::string("       ") + r.message + "\n# 1 ERROR(s)\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_FALSE(exists(at("MAIN.NES")));
    }
    // Unchanged, the same run writes its image.
    write_file(at("main.asm"), main_text(1));
    write_file(at("inc.asm"), "  nop\n");
    write_file(at("data.bin"), "123");
    run_result result = run_tavrik(dir, {"-raw", "main"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file(at("MAIN.NES")).substr(0, 6), std::string("\xEA" "123" "\xEA" "\0", 6));
}

// A file made between the passes earlier in the search than the one the first pass read (here in
// the current folder, before the includer's folder src/, and before an -I folder) would be read in
// its place: the name now finds another file, which is the same fatal error.
TEST_F(FaultTest, AFileMadeEarlierInTheSearchBetweenThePassesIsAFatalError) {
    mkdir(at("src").c_str(), 0700);
    mkdir(at("lib").c_str(), 0700);
    struct row {
        const char* made;                 // the file made between the passes
        const char* message;
    } rows[] = {
        {"data.bin", "Input file 'data.bin' changed during assembly!"},
        {"lib/inc.bin", "Input file 'lib/inc.bin' changed during assembly!"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.made);
        run_result result = run_timed([&](int slow) {
            write_file(at("src/main.asm"), "  .list\n" + slow_lines(slow) + "  .incbin \"data.bin\"\n  .incbin \"inc.bin\"\n");
            write_file(at("src/data.bin"), "123");
            write_file(at("src/inc.bin"), "456");
            unlink(at("data.bin").c_str());
            unlink(at("lib/inc.bin").c_str());
            unlink(at("src/MAIN.NES").c_str());
            tavrik_process process = start_tavrik(dir, {"-I", "lib", "src/main"});
            if (wait_for_name(process, at("src"), "MAIN.LST.")) {
                kill(process.pid, SIGSTOP);
                write_file(at(r.made), "999");
                kill(process.pid, SIGCONT);
            }
            return finish_tavrik(process);
        });
        EXPECT_NE(result.output.find(std::string("       ") + r.message + "\n# 1 ERROR(s)\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_FALSE(exists(at("src/MAIN.NES")));
    }
}

// ---- Floods of errors ---------------------------------------------------------------------------

// Source lines of a macro whose body holds count erroneous lines, called calls times.
std::string error_lines(int count, int calls) {
    std::string text = "e .macro\n";
    for (int i = 0; i < count; i++) text += "  bogus\n";
    text += "  .endm\n";
    for (int i = 0; i < calls; i++) text += "  e\n";
    return text;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

// A pass stops at the first error past 1000 with one note; 1000 errors print as they always did.
// Seven nested expansions of an erroneous line (10^6 errors) end as quickly.
TEST_F(FaultTest, APassStopsAfterAThousandErrors) {
    const std::string note = "# More than 1000 errors: the rest of the pass is not assembled!\n";
    const std::string total = "# 1000 ERROR(s)\n";
    auto ends_with = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    write_file(at("main.asm"), error_lines(10, 100));
    run_result result = run_tavrik(dir, {"main"});
    EXPECT_EQ(count_of(result.output, "Unknown instruction!\n"), 1000u);
    EXPECT_EQ(result.output.find("More than"), std::string::npos);
    EXPECT_TRUE(ends_with(result.output, "Unknown instruction!\n" + total));
    EXPECT_EQ(result.exit_status, 1);

    write_file(at("main.asm"), error_lines(10, 101));
    run_result over = run_tavrik(dir, {"main"});
    EXPECT_EQ(over.output, result.output.substr(0, result.output.size() - total.size()) + note + total);
    EXPECT_EQ(over.exit_status, 1);
    write_file(at("main.asm"), error_lines(10, 500));
    EXPECT_EQ(run_tavrik(dir, {"main"}).output, over.output);

    std::string nested = "m1 .macro\n  bogus\n" + std::string("  .endm\n");
    for (int level = 2; level <= 7; level++) {
        nested += "m" + std::to_string(level) + " .macro\n";
        for (int i = 0; i < 10; i++) nested += "  m" + std::to_string(level - 1) + "\n";
        nested += "  .endm\n";
    }
    write_file(at("main.asm"), nested + "  m7\n");
    result = run_tavrik(dir, {"main"});
    ASSERT_FALSE(result.hung);
    EXPECT_EQ(count_of(result.output, "Unknown instruction!\n"), 1000u);
    EXPECT_TRUE(ends_with(result.output, note + total));
}

// ---- Memory -------------------------------------------------------------------------------------

// Runs tavrik in dir with the words and its address space limited to megabytes, on one core when
// one_core is set (the debug files are then made without threads); its exit status, or 128 + the
// signal that ended it.
int run_with_address_limit(const std::string& dir, const std::vector<std::string>& words, long megabytes,
                           bool one_core) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (one_core) {
            cpu_set_t cores;
            CPU_ZERO(&cores);
            CPU_SET(sched_getcpu(), &cores);
            sched_setaffinity(0, sizeof cores, &cores);
        }
        rlim_t bytes = static_cast<rlim_t>(megabytes) << 20;
        rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        rlimit no_core = {0, 0};          // the runs short of memory abort: no core file for each
        setrlimit(RLIMIT_CORE, &no_core);
        std::vector<char*> argv{const_cast<char*>(TAVRIK_BINARY)};
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(TAVRIK_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The threads that make the .dbg take little address space of their own: with 8 to 40 MB above
// what the run needs on one core (no threads), a run on every core the test may use writes the same
// file. (Threads with the default 8 MB stacks failed the run by an abort in a window of each 8 MB
// step up to 32 MB, where one more stack fitted and left too little for the rest.)
TEST_F(FaultTest, TheDebugFileThreadsFitALimitedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit a limited address space";
#endif
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one core: the debug files are made without threads";
    std::string source;
    for (int i = 0; i < 3000; i++) source += "l" + std::to_string(i) + ": lda #" + std::to_string(i % 256) + "\n";
    write_file(at("main.asm"), source);
    ASSERT_EQ(run_with_address_limit(dir, {"-l0", "-g", "main"}, 4096, false), 0);
    const std::string expected = read_file(at("MAIN.dbg"));
    // A run short of memory (an "Out of memory!" or an abort in the debug files) leaves no temporary.
    long needed = 8;
    while (needed < 256 && run_with_address_limit(dir, {"-l0", "-g", "main"}, needed, true) != 0) {
        EXPECT_FALSE(has_name_starting(dir, "MAIN.dbg.")) << needed << " MB";
        needed++;
    }
    ASSERT_LT(needed, 256) << "no limit below 256 MB lets the run end";
    for (long more = 8; more <= 40; more++) {
        SCOPED_TRACE(std::to_string(needed) + " MB on one core, " + std::to_string(more) + " MB more");
        unlink(at("MAIN.dbg").c_str());
        ASSERT_EQ(run_with_address_limit(dir, {"-l0", "-g", "main"}, needed + more, false), 0);
        EXPECT_EQ(read_file(at("MAIN.dbg")), expected);
    }
}

// ---- Libraries ----------------------------------------------------------------------------------

// libpng is opened when the first PNG picture is read. Where it cannot be (here /dev/null is mounted
// over it in a mount namespace of the run's own), each PNG picture is an error of its line with the
// message, and the pass goes on to the next one.
TEST_F(FaultTest, APngPictureWithoutLibpngIsAnErrorOfItsLine) {
    void* library = dlopen("libpng16.so.16", RTLD_NOW);
    link_map* map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) GTEST_SKIP() << "no libpng16.so.16";
    char real[PATH_MAX];
    if (!realpath(map->l_name, real)) GTEST_SKIP() << "libpng16.so.16 has no real path";
    if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace (needs root)";
    write_file(at("pic.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "not read further");
    write_file(at("main.asm"), "  .incchr \"pic.png\"\n  .db 1, 2\n  .incchr \"pic.png\"\n  .db 3\n");
    std::string command = "cd '" + dir + "' && unshare -m sh -c 'mount --bind /dev/null " + real + " && exec " +
                          TAVRIK_BINARY + " main' >out.txt 2>&1";
    int status = std::system(command.c_str());
    std::string output = read_file(at("out.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    const std::string message = "       Can not load libpng16.so.16, needed for PNG pictures!\n";
    EXPECT_NE(output.find(".incchr \"pic.png\"\n" + message), std::string::npos) << output;
    EXPECT_EQ(count_of(output, message), 2u) << output;
    EXPECT_NE(output.find("# 2 ERROR(s)\n"), std::string::npos) << output;
    EXPECT_FALSE(exists(at("MAIN.NES")));
}

}  // namespace
