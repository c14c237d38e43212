// A save that keeps the file it replaces (a project read only in part), on
// every kind of folder: one that takes links and rename flags, one without
// links (FAT), and ones that refuse RENAME_EXCHANGE or every rename flag
// (libfuse 2 folders, network shares). Whatever the folder refuses, fails or
// where the process ends, the old file is never lost and never left under a
// name a later save removes; every save syncs its folder after its renames.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/string.h"
#include "support/file_bytes.h"
#include "support/refusing_folder.h"
#include "support/temp_dir.h"
#include "support/wait_exit.h"

namespace {

class SaveKeeping : public ::testing::Test {
protected:
    TempDir dir;

    // A fresh folder holding p.zrml with "old" (and p.zrml.bad with
    // "earlier" when asked); the path of p.zrml.
    std::string folder_with_old(const std::string& name, bool earlier = false) {
        const std::string folder = dir.file(name);
        std::filesystem::create_directory(folder);
        write_bytes(folder + "/p.zrml", "old");
        chmod((folder + "/p.zrml").c_str(), 0640);
        if (earlier)
            write_bytes(folder + "/p.zrml.bad", "earlier");
        return folder + "/p.zrml";
    }
};

std::set<std::string> entries_of(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The names in `folder` holding `bytes`, and those a later save would remove.
std::set<std::string> holding(const std::string& folder, const std::string& bytes) {
    std::set<std::string> names;
    for (const std::string& name : entries_of(folder))
        if (read_bytes(folder + "/" + name) == bytes)
            names.insert(name);
    return names;
}
bool temporary(const std::string& name) { return name.find(".tmp") != std::string::npos; }

// Where the old file is that no later save removes: its own name or a kept one.
std::set<std::string> old_kept(const std::string& folder) {
    std::set<std::string> names = holding(folder, "old");
    std::erase_if(names, temporary);
    return names;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// On every kind of folder, with or without an earlier kept file, the save
// succeeds, the old file goes to the name promised before the save, and at
// each step the old file is under its own name or a kept one and the name
// holds a file (only where neither links nor a swap can be had does it stand
// empty, for the one last rename). The folder is synced after the last
// move. A keep alone (what the settings store does) works on each too.
TEST_F(SaveKeeping, EveryKindOfFolderKeepsTheOldFileWhereItPromised) {
    for (const FolderKind& kind : kFolderKinds) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (earlier ? ", an earlier kept file" : ""));
            const std::string path = folder_with_old(std::string(kind.name) + (earlier ? " e" : ""), earlier),
                              folder = folder_of(path);
            const std::string promised = file_damaged_keep_name(path.c_str(), true);
            ASSERT_EQ(promised, path + (earlier ? ".bad.1" : ".bad"));
            StepHook hook(kind.refused);
            int empty_name = 0, moves_after_sync = 0;
            bool synced = false;
            hook.before = [&](int step, const std::string& from, const std::string&) {
                EXPECT_FALSE(old_kept(folder).empty()) << "before step " << hook.steps;
                empty_name += !std::filesystem::exists(path);
                if (step == FILE_STEP_SYNC_FOLDER) {
                    EXPECT_EQ(from, folder);
                    EXPECT_EQ(read_bytes(path), "new");
                    synced = true;
                } else {
                    moves_after_sync += synced;
                }
            };
            dstring kept;
            ASSERT_TRUE(file_save_keeping(path.c_str(), "new", 3, false, &kept)) << last_error();
            EXPECT_EQ(kept.c_str(), promised);
            EXPECT_EQ(read_bytes(path), "new");
            EXPECT_EQ(read_bytes(promised), "old");
            struct stat st {};
            stat(path.c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
            std::set<std::string> left = {"p.zrml", "p.zrml.bad"};
            if (earlier)
                left.insert("p.zrml.bad.1");
            EXPECT_EQ(entries_of(folder), left);
            EXPECT_TRUE(synced);
            EXPECT_EQ(moves_after_sync, 0);
            EXPECT_EQ(empty_name, (kind.refused & REFUSE_EXCHANGE) ? 1 : 0);

            const std::string settings = folder + "/settings";
            write_bytes(settings, "damaged");
            synced = false;
            hook.before = [&](int step, const std::string&, const std::string&) {
                synced |= step == FILE_STEP_SYNC_FOLDER;
            };
            dstring settings_kept;
            EXPECT_EQ(file_keep_damaged(settings.c_str(), false, &settings_kept), 0);
            EXPECT_EQ(settings_kept.c_str(), settings + ".bad");
            EXPECT_EQ(read_bytes(settings + ".bad"), "damaged");
            EXPECT_TRUE(synced);
        }
    }
}

// A process that ends at any step of the save (a crash, a kill) leaves the
// old file under its own name or a kept one: the next save, which removes
// the dead process's temporaries, still leaves it beside the new file.
TEST_F(SaveKeeping, AProcessEndedAtAnyStepLeavesTheOldFileWhereNoSaveRemovesIt) {
    for (const FolderKind& kind : kFolderKinds) {
        bool finished = false;
        for (int at = 0; !finished && at < 20; at++) {
            SCOPED_TRACE(std::string(kind.name) + ", ended before step " + std::to_string(at));
            const std::string path = folder_with_old(std::string(kind.name) + " " + std::to_string(at)),
                              folder = folder_of(path);
            const pid_t child = fork();
            if (child == 0) {
                StepHook hook(kind.refused);
                hook.exit_at = at;
                dstring kept;
                file_save_keeping(path.c_str(), "new", 3, false, &kept);
                _exit(1);  // the save ran to its end
            }
            ASSERT_GT(child, 0);
            const int code = wait_exit(child);
            ASSERT_TRUE(code == 0 || code == 1) << code;
            finished = code == 1;
            EXPECT_FALSE(old_kept(folder).empty()) << "after the process ended";

            StepHook next(kind.refused);
            dstring kept;
            ASSERT_TRUE(file_save_keeping(path.c_str(), "next", 4, false, &kept)) << last_error();
            EXPECT_EQ(read_bytes(path), "next");
            std::set<std::string> old = old_kept(folder);
            ASSERT_EQ(old.size(), 1u);
            EXPECT_EQ(old.begin()->rfind("p.zrml.bad", 0), 0u) << *old.begin();
            for (const std::string& name : entries_of(folder))
                EXPECT_FALSE(temporary(name)) << name;
        }
        EXPECT_TRUE(finished) << kind.name;
    }
}

// Any one step that fails (an I/O error) leaves either the saved file with
// the old one where it was promised, or, where the save cannot go on, the
// old file under its own name with nothing else left beside it and the
// cause told.
TEST_F(SaveKeeping, AFailedStepSavesOrLeavesTheOldFileAsItWas) {
    for (const FolderKind& kind : kFolderKinds) {
        int failed = 0;
        bool finished = false;
        for (int at = 0; !finished && at < 20; at++) {
            SCOPED_TRACE(std::string(kind.name) + ", step " + std::to_string(at) + " fails");
            const std::string path = folder_with_old(std::string(kind.name) + " " + std::to_string(at)),
                              folder = folder_of(path);
            const std::string promised = file_damaged_keep_name(path.c_str(), true);
            StepHook hook(kind.refused);
            hook.fail_at = at;
            dstring kept;
            set_last_error(nullptr);
            const bool saved = file_save_keeping(path.c_str(), "new", 3, false, &kept);
            finished = hook.steps <= at;
            if (saved) {
                EXPECT_EQ(read_bytes(path), "new");
                EXPECT_EQ(kept.c_str(), promised);
                EXPECT_EQ(read_bytes(promised), "old");
                EXPECT_EQ(entries_of(folder), (std::set<std::string>{"p.zrml", "p.zrml.bad"}));
            } else {
                failed++;
                EXPECT_EQ(read_bytes(path), "old");
                EXPECT_TRUE(kept.empty()) << kept.c_str();
                EXPECT_STREQ(last_error(), ("Unable to save file '" + path + "': Input/output error").c_str());
                EXPECT_EQ(entries_of(folder), (std::set<std::string>{"p.zrml"}));
            }
        }
        EXPECT_TRUE(finished) << kind.name;
        EXPECT_GT(failed, 0) << kind.name;
    }
}

// Every safe save syncs the folder of the file it replaced once that file
// is in place: a plain save, a keeping one, and one through a link into
// another folder (the folder synced is the one the file is in).
TEST_F(SaveKeeping, EverySaveSyncsTheFolderAfterItsRename) {
    const std::string here = dir.file("here"), there = dir.file("there");
    std::filesystem::create_directory(here);
    std::filesystem::create_directory(there);
    write_bytes(there + "/real.zrml", "old");
    ASSERT_EQ(symlink((there + "/real.zrml").c_str(), (here + "/link.zrml").c_str()), 0);
    const struct {
        const char* what;
        std::string path, file;  // saved, and the file it replaces
        bool keeping;
    } rows[] = {
        {"a save", here + "/p.zrml", here + "/p.zrml", false},
        {"a keeping save", here + "/q.zrml", here + "/q.zrml", true},
        {"a save through a link", here + "/link.zrml", there + "/real.zrml", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.path == r.file)
            write_bytes(r.file, "old");
        StepHook hook(0);
        std::vector<std::string> synced;
        hook.before = [&](int step, const std::string& from, const std::string&) {
            if (step == FILE_STEP_SYNC_FOLDER)
                synced.push_back(from + ": " + read_bytes(r.file));
        };
        dstring kept;
        ASSERT_TRUE(r.keeping ? file_save_keeping(r.path.c_str(), "new", 3, false, &kept)
                              : file_save(r.path.c_str(), "new", 3, false));
        EXPECT_EQ(synced, std::vector<std::string>{folder_of(r.file) + ": new"});
    }
}

}  // namespace
