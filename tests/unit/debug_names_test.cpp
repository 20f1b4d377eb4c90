// The names in the debug files: source paths as seen from the debug file's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "debug/debug_files.h"

namespace {

// Checks relative_path, which names a target as seen from a folder. The table covers relative
// paths: shared leading folders drop out and each remaining folder becomes "../", so "out/debug/"
// gives "../../src/game.asm". The second test builds real folders to cover absolute paths.
TEST(DebugNames, RelativePathsAreComparedByTheirComponents) {
    struct row {
        const char* folder;
        const char* target;
        const char* expected;
    };
    const row rows[] = {
        {".", "game.asm", "game.asm"},
        {"./", "./game.asm", "game.asm"},
        {".", "src/game.asm", "src/game.asm"},
        {"src/", "src/game.asm", "game.asm"},
        {"src/", "lib/hw.inc", "../lib/hw.inc"},
        {"out/debug/", "src/game.asm", "../../src/game.asm"},
        {"src/a/", "src/b/c.inc", "../b/c.inc"},
    };
    for (const row& r : rows) EXPECT_EQ(relative_path(r.folder, r.target), r.expected) << r.folder << " " << r.target;
}

TEST(DebugNames, OtherPathsThroughTheirRealLocations) {
    char pattern[] = "/tmp/tavrik-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    mkdir((dir + "/rom").c_str(), 0755);
    mkdir((dir + "/lib").c_str(), 0755);
    // The temporary stream closes at the end of this statement, so the file exists before the
    // checks.
    std::ofstream(dir + "/lib/hw.inc") << "X = 1\n";
    EXPECT_EQ(relative_path(dir + "/rom/", dir + "/lib/hw.inc"), "../lib/hw.inc");
    // Both arguments contain "..", and the folder has no final slash; the result must still match
    // the one above.
    EXPECT_EQ(relative_path(dir + "/rom/../rom", dir + "/rom/../lib/hw.inc"), "../lib/hw.inc");
    // A source that is gone is named as it was opened.
    EXPECT_EQ(relative_path(dir + "/rom/", dir + "/lib/gone.inc"), dir + "/lib/gone.inc");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
