#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "foundation/os/settings_dialogs.h"
#include "support/big_project.h"
#include "support/file_bytes.h"
#include "support/killed_write.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/widgets.h"

namespace {

std::string fixture(const char* name) { return std::string(KORVO_SOURCE_DIR) + "/tests/editor/fixtures/" + name; }

bool every_line_ends_crlf(const std::string& text) {
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return !text.empty();
}

class ProjectFilesTest : public EditorTest {
protected:
    TempDir dir;
};

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

// Runs `fn` in a child process (mounts it makes in a namespace of its own go
// with it, whatever happens) and gives back the text it returned.
std::string in_child(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = fn();
        const ssize_t n = write(fds[1], out.data(), out.size());
        _exit(n == ssize_t(out.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1)
            break;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (wait_exit(pid, std::chrono::seconds(10)) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return out;
}

// A mount namespace of this (single-threaded) child's own, so that nothing
// it mounts is seen by or outlives anyone else; "" or why not.
std::string private_mounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts not private: ") + std::strerror(errno);
    return "";
}

// A project with every control kind, a tabbed container, two aliases,
// project items, an embedded image and names with quotes, backslashes and
// markup opens, saves, opens again and saves again to the same bytes, which
// are the stored golden file (KORVO_GOLDEN_UPDATE=1 writes it again).
TEST_F(ProjectFilesTest, GoldenRoundTripIsByteIdenticalWithCrLf) {
    ScriptedAnswers answers;
    ASSERT_TRUE(open_project(fixture("every_kind.zrml").c_str()));
    ASSERT_TRUE(answers.shown.empty()) << answers.shown[0].second;
    std::string first = dir.file("first.zrml"), second = dir.file("second.zrml");
    answers.dialog(first.c_str());
    ASSERT_EQ(save_project(true), 1);
    ASSERT_TRUE(open_project(first.c_str()));
    answers.dialog(second.c_str());
    ASSERT_EQ(save_project(true), 1);
    std::string a = read_bytes(first), b = read_bytes(second);
    EXPECT_EQ(first_difference(a, b), "");
    EXPECT_TRUE(every_line_ends_crlf(a));
    for (const char* kind :
         {"Fader",       "Multiball",  "Pads",     "Switches",     "Leds",  "MultiSlider", "RingArea",
          "SignalScope", "SurfaceLCD", "Knob",     "CustomButton", "Range", "Image",       "Breakpoint",
          "StepSwitch",  "StepSlider", "StepNote", "Monitor",      "Text",  "Gesture",     "KorvoMenu",
          "Canvas",      "Container",  "Tab",      "ALIAS"})
        EXPECT_NE(a.find(std::string("class=\"") + kind + "\""), std::string::npos) << kind;
    EXPECT_NE(a.find("<RESOURCE name=\"logo\""), std::string::npos);
    EXPECT_NE(a.find("Page \\\"two\\\" \\\\ back"), std::string::npos);
    std::string golden = fixture("every_kind.golden.zrml");
    if (getenv("KORVO_GOLDEN_UPDATE"))
        write_bytes(golden, a);
    EXPECT_EQ(first_difference(a, read_bytes(golden)), "");
}

// Every save composes into one buffer kept from save to save: a save after
// a much larger one writes its own project, byte for byte, and nothing of
// the larger one's text; and the buffer keeps the larger one's room, so the
// next large save does not grow it (and fault its pages in) again.
TEST_F(ProjectFilesTest, SaveAfterALargerOneWritesOnlyItsOwnProject) {
    ScriptedAnswers answers;
    std::string big = dir.file("big.zrml"), big_saved = dir.file("big_saved.zrml"), small = dir.file("small.zrml");
    write_bytes(big, big_project_text(3000));
    ASSERT_TRUE(open_project(big.c_str()));
    answers.dialog(big_saved.c_str());
    ASSERT_EQ(save_project(true), 1);
    const size_t big_size = read_bytes(big_saved).size();
    ASSERT_GT(big_size, size_t(4) << 20);
    const int32_t room = save_buffer_capacity();
    ASSERT_GT(size_t(room), big_size);
    ASSERT_TRUE(open_project(fixture("every_kind.zrml").c_str()));
    answers.dialog(small.c_str());
    ASSERT_EQ(save_project(true), 1);
    EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
    EXPECT_EQ(first_difference(read_bytes(small), read_bytes(fixture("every_kind.golden.zrml"))), "");
    EXPECT_EQ(save_buffer_capacity(), room);
}

TEST_F(ProjectFilesTest, InterruptedSaveKeepsTheOldFile) {
    ScriptedAnswers answers;
    std::string path = dir.file("p.zrml");
    answers.dialog(path.c_str());
    make("Fader", "A", 10, 10, 60, 120);
    ASSERT_EQ(save_project(false), 1);
    std::string before = read_bytes(path);
    for (int i = 0; i < 40; i++)
        make("Knob", ("K" + std::to_string(i)).c_str(), i * 5, 200, 64, 64);
    undo_history().change_counter++;  // modified
    // A file-size limit makes the write fail part way.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 512;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int saved = save_project(false);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_TRUE(undo_is_modified());
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back().first, "Error");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);  // no temporary left behind
}

// A save the file system refuses says why and where in the box the user
// sees; the file stays as it was and nothing is left beside it. Each case runs
// in a child process: a full file system (a 64 KiB tmpfs filled up) and a
// read-only bind mount need root and skip without; a read-only folder is
// written as another user where the test runs as root, who may write anyway.
TEST_F(ProjectFilesTest, RefusedSavesNameTheCauseAndThePath) {
    ScriptedAnswers answers;
    const std::string original = read_bytes(fixture("every_kind.zrml"));
    chmod(dir.path().c_str(), 0755);  // another user reaches the folder
    enum Case { kFull, kReadOnlyMount, kReadOnlyFolder };
    const struct {
        Case kind;
        const char* folder;
        const char* cause;
        const char* left;
    } rows[] = {
        {kFull, "full", "No space left on device", "filler,p.zrml"},
        {kReadOnlyMount, "ro-mount", "Read-only file system", "p.zrml"},
        {kReadOnlyFolder, "ro-folder", "Permission denied", "p.zrml"},
    };
    std::string skipped;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.folder);
        const std::string folder = dir.file(r.folder), path = folder + "/p.zrml";
        const std::string report = in_child([&]() -> std::string {
            mkdir(folder.c_str(), 0755);
            std::string why;
            if (r.kind == kFull) {
                why = private_mounts();
                if (why.empty() && mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                    why = std::string("no tmpfs: ") + std::strerror(errno);
                if (why.empty()) {
                    write_bytes(path, original);
                    std::ofstream filler(folder + "/filler", std::ios::binary);
                    const std::string block(4096, 'f');
                    for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); i++) {}
                }
            } else if (r.kind == kReadOnlyMount) {
                const std::string source = folder + ".source";
                mkdir(source.c_str(), 0755);
                write_bytes(source + "/p.zrml", original);
                why = private_mounts();
                if (why.empty() &&
                    (mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                     mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
                    why = std::string("no read-only bind mount: ") + std::strerror(errno);
            } else {
                write_bytes(path, original);
                chmod(folder.c_str(), 0555);
                if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                       setresuid(65534, 65534, 65534) != 0))
                    why = std::string("cannot become another user: ") + std::strerror(errno);
            }
            if (!why.empty())
                return "skip: " + why;
            if (!open_project(path.c_str()) || editor_document().selection_count == 0)
                return "not opened";
            rename_selection("Edited");
            if (save_project(false) != 0)
                return "saved";
            if (answers.shown.empty())
                return "nothing shown";
            return answers.shown.back().first + "\n" + answers.shown.back().second + "\n" +
                   (read_bytes(path) == original ? "kept" : "changed") + "\n" + joined(names_in(folder));
        });
        if (report.rfind("skip: ", 0) == 0) {
            skipped += std::string(r.folder) + " (" + report.substr(6) + ") ";
            continue;
        }
        EXPECT_EQ(report, "Error\nUnable to save file '" + path + "': " + r.cause + "\nkept\n" + r.left);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not tried: " << skipped;
}

// The first save over a file opened in part keeps that file aside, and its
// name never stays without a file: on a tmpfs with no inode free neither
// the new file nor a link to the old one can be made, with one free the new
// file can but a link cannot, and with no block free the new file cannot be
// written. A save that fails leaves the old file under its name and says so;
// one that succeeds says where the old file went. Root only (the tmpfs).
TEST_F(ProjectFilesTest, ASaveOverAFileReadInPartNeverLeavesItsNameEmpty) {
    ScriptedAnswers answers;
    std::string original = read_bytes(fixture("every_kind.zrml"));
    original.resize(original.find("<WINDOW", original.size() / 2) + 12);
    const struct {
        const char* folder;
        const char* options;  // of the tmpfs
        bool fill;            // a filler takes what is left
        const char* told;     // the box after the save, with %s for the path
        const char* left;
    } rows[] = {
        {"no-inode", "nr_inodes=3,mode=0755", true,
         "Error\nUnable to save file '%s': No space left on device\n\nNothing was saved: '%s' is still the file "
         "that was opened.",
         "filler,p.zrml"},
        {"no-link", "nr_inodes=3,mode=0755", false,
         "Korvo Editor\n'%s' could be read only in part when it was opened; that file is kept as '%s.bad'.",
         "p.zrml,p.zrml.bad"},
        {"no-block", "size=64k,mode=0755", true,
         "Error\nUnable to save file '%s': No space left on device\n\nNothing was saved: '%s' is still the file "
         "that was opened.",
         "filler,p.zrml"},
    };
    std::string skipped;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.folder);
        const std::string folder = dir.file(r.folder), path = folder + "/p.zrml";
        const std::string report = in_child([&]() -> std::string {
            mkdir(folder.c_str(), 0755);
            std::string why = private_mounts();
            if (why.empty() && mount("tmpfs", folder.c_str(), "tmpfs", 0, r.options) != 0)
                why = std::string("no tmpfs: ") + std::strerror(errno);
            if (!why.empty())
                return "skip: " + why;
            write_bytes(path, original);
            if (r.fill) {
                std::ofstream filler(folder + "/filler", std::ios::binary);
                const std::string block(4096, 'f');
                for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); i++) {}
            }
            answers.message_box(MB_YES);
            if (!open_project(path.c_str()) || !undo_is_modified())
                return "not opened in part";
            const bool saved = save_project(false) != 0;
            std::string out = answers.shown.back().first + "\n" + answers.shown.back().second + "\n";
            out += saved == undo_is_modified() ? "modified after the save: " + std::to_string(saved) + "\n" : "";
            out += read_bytes(path) == original ? "old under its name"
                   : std::filesystem::exists(path + ".bad") && read_bytes(path + ".bad") == original ? "old kept aside"
                                                                                                     : "old lost";
            return out + "\n" + joined(names_in(folder));
        });
        if (report.rfind("skip: ", 0) == 0) {
            skipped += std::string(r.folder) + " (" + report.substr(6) + ") ";
            continue;
        }
        char told[2048];
        std::snprintf(told, sizeof told, r.told, path.c_str(), path.c_str());
        const bool kept_aside = std::strcmp(r.left, "p.zrml,p.zrml.bad") == 0;
        EXPECT_EQ(report,
                  std::string(told) + "\n" + (kept_aside ? "old kept aside" : "old under its name") + "\n" + r.left);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not tried: " << skipped;
}

// A save killed part way leaves its temporary beside the project; the next
// save removes it (and nothing else) and writes the whole project.
TEST_F(ProjectFilesTest, NextSaveRemovesWhatAKilledSaveLeft) {
    ScriptedAnswers answers;
    const std::string path = dir.file("p.zrml");
    answers.dialog(path.c_str());
    make("Fader", "A", 10, 10, 60, 120);
    ASSERT_EQ(save_project(false), 1);
    const std::string before = read_bytes(path);
    for (int i = 0; i < 40; i++)
        make("Knob", ("K" + std::to_string(i)).c_str(), i * 5, 200, 64, 64);
    undo_history().change_counter++;  // modified
    int code = 0;
    killed_part_way([] { save_project(false); }, 512, &code);
    ASSERT_EQ(code, 128 + SIGXFSZ);
    std::set<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 2u) << joined(left);
    left.erase("p.zrml");
    const std::string leftover = *left.begin();
    EXPECT_EQ(leftover.rfind("p.zrml.tmp", 0), 0u) << leftover;
    EXPECT_EQ(read_bytes(dir.file(leftover)).size(), 512u);
    EXPECT_EQ(read_bytes(path), before);
    write_bytes(dir.file("notes.txt"), "mine");

    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(joined(names_in(dir.path())), "notes.txt,p.zrml");
    ASSERT_TRUE(open_project(path.c_str()));
    WINDOW* p = interface_by_name(root, "P", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(window_find_child(p, "Knob", "K39", 0), nullptr);
    EXPECT_NE(window_find_child(p, "Fader", "A", 0), nullptr);
}

TEST_F(ProjectFilesTest, SaveAsForcesTheProjectExtensionAndStartsAtUntitled) {
    ScriptedAnswers answers;
    make("Fader", "A", 10, 10, 60, 120);
    std::string chosen = dir.file("mine.txt");
    answers.dialog(chosen.c_str());
    ASSERT_EQ(save_project(false), 1);
    EXPECT_STREQ(dialog_last_request()->initial, "Untitled.zrml");
    EXPECT_STREQ(dialog_last_request()->title, "Save Project");
    EXPECT_TRUE(std::filesystem::exists(dir.file("mine.zrml")));
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_EQ(editor_document().current_file.c_str(), dir.file("mine.zrml"));
    // A cancelled dialog saves nothing.
    EXPECT_EQ(save_project(true), 0);
}

// Before any library was chosen, Export and Import start in the project's
// folder, Export proposing the project's name; an untitled project's
// Export proposes "Untitled"; once a library was chosen both start at it.
TEST_F(ProjectFilesTest, LibraryDialogsStartInTheProjectsFolder) {
    ScriptedAnswers answers;
    WINDOW* fader = make("Fader", "A", 10, 10, 60, 120);
    select({fader});
    auto starts = [&] {
        answers.dialog(nullptr);
        export_selection_library();
        const std::string exported = dialog_last_request()->initial;
        answers.dialog(nullptr);
        import_module(nullptr);
        return std::make_pair(exported, std::string(dialog_last_request()->initial));
    };
    EXPECT_EQ(starts(), std::make_pair(std::string("Untitled.zrlib"), std::string()));
    const std::string project = dir.file("show.zrml");
    answers.dialog(project.c_str());
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(starts(), std::make_pair(dir.file("show.zrlib"), dir.path()));
    const std::string library = dir.file("kept.zrlib");
    answers.dialog(library.c_str());
    export_selection_library();
    ASSERT_TRUE(std::filesystem::exists(library));
    EXPECT_EQ(starts(), std::make_pair(library, library));
}

TEST_F(ProjectFilesTest, UndoThenSaveIsNotModifiedAndDropsRedo) {
    ScriptedAnswers answers;
    WINDOW* a = make("Fader", "A", 10, 10, 60, 120);
    select_window(a, 1);
    rename_selection("B");
    ASSERT_TRUE(editor_undo());
    EXPECT_FALSE(undo_is_modified());
    rename_selection("C");
    answers.dialog(dir.file("p.zrml").c_str());
    ASSERT_EQ(save_project(false), 1);
    EXPECT_FALSE(undo_is_modified());
    ASSERT_TRUE(editor_undo());
    EXPECT_TRUE(undo_is_modified());
    answers.dialog(dir.file("p.zrml").c_str());
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(undo_history().redo.count, 0);
    EXPECT_FALSE(undo_is_modified());
}

TEST_F(ProjectFilesTest, FailedOpenLeavesTheProjectUntouched) {
    ScriptedAnswers answers;
    make("Fader", "A", 10, 10, 60, 120);
    editor_document().current_file.assign_cstr("/keep/this.zrml");
    std::string before = tree_text();
    std::string missing = dir.file("missing.zrml");
    EXPECT_FALSE(open_project(missing.c_str()));
    EXPECT_EQ(tree_text(), before);
    EXPECT_STREQ(editor_document().current_file.c_str(), "/keep/this.zrml");
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Error");
    EXPECT_EQ(answers.shown[0].second, "Unable to open file '" + missing + "'");
}

TEST_F(ProjectFilesTest, OpenReadsLfAndCrLfAlike) {
    ScriptedAnswers answers;
    std::string text =
        "<ZRML>\r\n<WINDOW class=\"ZARNINTERFACE\" text=\"Q\">\r\n"
        "<WINDOW class=\"Fader\" text=\"f\" x=\"1\" y=\"2\" width=\"60\" height=\"120\"/>\n"
        "</WINDOW>\r\n</ZRML>\r\n";
    write_bytes(dir.file("crlf.zrml"), text);
    ASSERT_TRUE(open_project(dir.file("crlf.zrml").c_str()));
    WINDOW* q = interface_by_name(root, "Q", nullptr);
    ASSERT_NE(q, nullptr);
    WINDOW* f = window_find_child(q, "Fader", "f", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(editor_node_of(f), nullptr);
    EXPECT_EQ(editor_document().selection_count, 1);  // the first created window is selected
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_EQ(editor_document().document_flag, 1);
}

TEST_F(ProjectFilesTest, CopyStartsAtTheOriginAndPasteAddsTheOffset) {
    WINDOW* a = make("Fader", "A", 100, 50, 60, 120);
    WINDOW* b = make("Fader", "B", 130, 80, 60, 120);
    select_window(a, 1);
    select_window(b, 0);
    dstring text;
    write_copy_text(text);
    std::string t = text.c_str();
    EXPECT_NE(t.find("text=\"A\" x=\"0\" y=\"0\""), std::string::npos) << t;
    EXPECT_NE(t.find("text=\"B\" x=\"30\" y=\"30\""), std::string::npos) << t;
    EXPECT_EQ(editor_document().copy_x, 0);
    clear_selection();
    select_window(page, 1);
    editor_document().paste_dx = 20;
    editor_document().paste_dy = 10;
    paste_xml("Paste", text.c_str());
    editor_document().paste_dx = editor_document().paste_dy = 0;
    ASSERT_EQ(undo_history().undo.count, 1);
    EXPECT_STREQ(undo_undo_head()->label(), "Paste");
    EXPECT_EQ(editor_document().selection_count, 2);
    WINDOW* pasted = editor_document().selection[0]->window;
    EXPECT_EQ(pasted->rect.x, 20);
    EXPECT_EQ(pasted->rect.y, 10);
    ASSERT_TRUE(editor_undo());
    int count = 0;
    for (WINDOW* c = page->first; c; c = c->next)
        count++;
    EXPECT_EQ(count, 2);
}

// The panes are refreshed once for what a paste, a duplicate or an import
// selects, not once for each control it reads: a refresh builds the panes
// for the whole selection so far, and a paste of 2,457 Texts took minutes.
TEST_F(ProjectFilesTest, APasteOfManyControlsRefreshesThePanesOnce) {
    constexpr int kTexts = 40;
    for (int i = 0; i < kTexts; i++)
        make("Text", ("T" + std::to_string(i)).c_str(), (i % 10) * 40, (i / 10) * 20, 40, 20);
    auto select_all = [&] {
        clear_selection();
        for (WINDOW* c = page->first; c; c = c->next)
            selection_toggle(c, true);
    };
    select_all();
    copy_selection();
    std::string copied(size_t(clipboard_text_size() - 1), '\0');
    clipboard_get_text(copied.data(), clipboard_text_size());
    const std::string library = dir.file("texts.zrlib");
    write_bytes(library, "<ZRML>\n" + copied + "</ZRML>\n");
    static int refreshes;
    editor_set_refresh([] { refreshes++; });
    // The duplicate first, while the page holds the originals alone.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"duplicate",
         [&] {
             select_all();
             duplicate_selection();
         }},
        {"paste", [] { paste_clipboard(); }},
        {"import", [&] { import_file(library.c_str()); }},
    };
    for (const auto& [what, run] : cases) {
        SCOPED_TRACE(what);
        clear_selection();
        select_window(page, 1);
        const int steps = undo_history().undo.count;
        refreshes = 0;
        run();
        EXPECT_EQ(undo_history().undo.count, steps + 1);
        EXPECT_EQ(editor_document().selection_count, kTexts);
        EXPECT_LE(refreshes, 2);
    }
}

struct Seen {
    std::vector<std::string> names;
    int deepest = -1;
};

TEST_F(ProjectFilesTest, LibraryScanStopsAtDepthSixteenAndTakesExactCase) {
    std::string folder = dir.path();
    for (int depth = 0; depth <= 17; depth++) {
        folder += "/d" + std::to_string(depth);
        std::filesystem::create_directory(folder);
    }
    write_bytes(dir.file("a.zrlib"), "<ZRML>\n</ZRML>\n");
    write_bytes(dir.file("B.ZRLIB"), "<ZRML>\n</ZRML>\n");
    write_bytes(dir.file("c.txt"), "x");
    Seen seen;
    scan_library(
        dir.path().c_str(),
        [](const char*, const char* name, int kind, int depth, void* user) {
            Seen* s = static_cast<Seen*>(user);
            s->names.push_back(std::string(kind == 1 ? "dir " : "file ") + name);
            s->deepest = std::max(s->deepest, depth);
        },
        &seen);
    EXPECT_EQ(seen.deepest, 16);
    EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), "file a.zrlib"), seen.names.end());
    EXPECT_EQ(std::find(seen.names.begin(), seen.names.end(), "file B.ZRLIB"), seen.names.end());
    EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), "dir d16"), seen.names.end());
    EXPECT_EQ(std::find(seen.names.begin(), seen.names.end(), "dir d17"), seen.names.end());
    // Dropping the capitalised file on the editor still imports it.
    ScriptedAnswers answers;
    write_bytes(
        dir.file("M.ZRLIB"),
        "<ZRML>\n<WINDOW class=\"Fader\" text=\"mod\" x=\"0\" y=\"0\" width=\"60\" height=\"120\"/>\n</ZRML>\n");
    select_window(page, 1);
    EXPECT_TRUE(open_by_extension(dir.file("M.ZRLIB").c_str()));
    EXPECT_NE(window_find_child(page, "Fader", "mod", 0), nullptr);
    EXPECT_STREQ(undo_undo_head()->label(), "Import");
    EXPECT_FALSE(open_by_extension(dir.file("c.txt").c_str()));
}

}  // namespace
