// Desktop integration: the program's own path, start at logon through an XDG
// autostart entry, opening documents with the desktop's handler, and the
// record of file-type entries (kept in a value store of its own).
#include "foundation/os/settings_desktop.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_internal.h"
#include "foundation/string.h"

// Works out which executable is running and builds most of the rest on that path: the autostart
// entry's file name and Exec line, and the installed entry its texts come from. A path override,
// guarded by a mutex, takes precedence over what the kernel reports. The autostart entry is
// generated whole and written atomically, and the check for it rebuilds the Exec line and
// compares, so writer and checker must share one quoting function. Documents go to a replaceable
// hook or a spawned xdg-open. File-type entries are text values in a separate store, their tree
// expressed only by backslashes in the names.
extern char** environ;

using namespace settings_detail;

// ---- the program path --------------------------------------------------------

namespace {

std::mutex g_path_mutex;
std::string g_program_path_override;

// An empty source returns 0 and leaves the buffer untouched, so callers must check the result
// before using the buffer. Otherwise the text is cut to leave room for the zero: "korvo" with size
// 5 gives "korv" and 4.
int32_t copy_out(const std::string& s, char* buffer, int32_t size) {
    if (!buffer || size <= 0 || s.empty())
        return 0;
    const size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
    memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

// Reads at most `limit` bytes of a small text file; false when it cannot be opened.
bool read_small_file(const std::string& path, std::string& out, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t r;
    while (out.size() < limit && ((r = read(fd, buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR)))
        if (r > 0)
            out.append(buf, static_cast<size_t>(r));
    close(fd);
    return true;
}

// The lines of a text, without their line ends (a trailing '\r' too).
template <class F>
void for_each_line(const std::string& data, F f) {
    // A last line without a line end is still delivered, and a text that ends in '\n' yields no
    // extra empty line after it.
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        f(line);
        pos = end + 1;
    }
}

}  // namespace

namespace settings_detail {

std::string current_program_path() {
    {
        // The returned copy is made before the lock is released, so a concurrent
        // os_set_program_path cannot change the string halfway through.
        std::lock_guard lock(g_path_mutex);
        if (!g_program_path_override.empty())
            return g_program_path_override;
    }
    std::string out(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", out.data(), out.size());
        if (n < 0)
            return std::string();
        // readlink neither adds a zero nor reports truncation, so a result that fills the buffer
        // may have been cut. Only a shorter one is accepted; otherwise the buffer doubles and the
        // link is read again.
        if (static_cast<size_t>(n) < out.size()) {
            out.resize(static_cast<size_t>(n));
            return out;
        }
        out.resize(out.size() * 2);
    }
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace settings_detail

void os_set_program_path(const char* path) {
    std::string p = path ? path : "";
    if (!p.empty() && p[0] != '/') {
        // realpath also resolves symbolic links, but it fails for a file that does not exist; then
        // the current folder is put in front and any ".." stays as written. Its result comes from
        // malloc, hence the free.
        if (char* real = realpath(p.c_str(), nullptr)) {
            p = real;
            free(real);
        } else {
            char cwd[PATH_MAX];
            if (getcwd(cwd, sizeof cwd))
                p = std::string(cwd) + "/" + p;
        }
    }
    // Path resolution is finished by now, so the lock covers only the assignment. An empty string
    // means no override and sends current_program_path back to /proc/self/exe.
    std::lock_guard lock(g_path_mutex);
    g_program_path_override = p;
}

int32_t program_path(char* buffer, int32_t size) { return copy_out(current_program_path(), buffer, size); }

int32_t module_dir(char* buffer, int32_t size) {
    const std::string p = current_program_path();
    const size_t slash = p.rfind('/');
    // A program directly under the root, such as "/ed", also gives 0, because cutting at its slash
    // would leave an empty folder name.
    if (slash == std::string::npos || slash == 0)
        return 0;
    return copy_out(p.substr(0, slash), buffer, size);
}

namespace {

std::string installed_entry(const std::string& program) {
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos || program.size() == slash + 1)
        return std::string();
    const std::string dir = program.substr(0, slash);
    if (base_name(dir) != "bin")
        return std::string();
    // For "/usr/bin/ed", dir is "/usr/bin"; dropping the three letters of "bin" gives "/usr/", and
    // the entry becomes "/usr/share/applications/ed.desktop".
    const std::string prefix = dir.substr(0, dir.size() - 3);  // keeps its trailing '/'
    const std::string entry = prefix + "share/applications/" + base_name(program) + ".desktop";
    struct stat st {};
    if (stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    return entry;
}

}  // namespace

bool desktop_installed_entry(const char* program, string& out) {
    const std::string entry = installed_entry(program ? program : "");
    out.assign_cstr(entry.c_str());
    return !entry.empty();
}

// ---- start at logon ----------------------------------------------------------

namespace {

// The entry is named after the program's file, so after a rename the entry made under the old name
// is no longer the one that is checked or removed.
std::string autostart_file() { return config_home() + "/autostart/" + base_name(current_program_path()) + ".desktop"; }

// The string-value escapes of desktop entries.
void desktop_escape(const std::string& in, std::string& out) {
    for (char c : in) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
}

// Two layers in a fixed order: first the quoting of Exec arguments, then the string escapes, which
// double every backslash the first layer added. "/opt/a$b" becomes "/opt/a\$b" in quotes and is
// stored as "/opt/a\\$b"; one backslash in a path ends up as four.
std::string exec_value(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted.push_back('\\');
        // A single '%' introduces a field code in an Exec line, so a literal one has to be
        // doubled.
        if (c == '%')
            quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    desktop_escape(quoted, out);
    return out;
}

// The keys an autostart entry takes over from the installed entry: what the
// desktop shows of it. Exec is always this program's own absolute path.
bool describes_program(const std::string& line) {
    static const char* const kKeys[] = {"Name", "GenericName", "Comment", "Icon"};
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    // Cutting the locale makes "Name[de]" match as "Name", so translated names and comments are
    // carried over as well.
    const size_t locale = key.find('[');
    if (locale != std::string::npos)
        key.resize(locale);
    for (const char* k : kKeys)
        if (key == k)
            return true;
    return false;
}

std::string autostart_text(const std::string& program) {
    std::string described;
    const std::string installed = installed_entry(program);
    std::string data;
    if (!installed.empty() && read_small_file(installed, data, 65536)) {
        // Each group header switches copying on or off, which keeps keys of other groups, such as
        // the Name of a desktop action, from being taken for the program's own.
        bool in_entry = false;
        for_each_line(data, [&](const std::string& line) {
            if (!line.empty() && line[0] == '[')
                in_entry = line == "[Desktop Entry]";
            else if (in_entry && describes_program(line))
                described += line + "\n";
        });
    }
    if (described.find("Name=") == std::string::npos) {
        std::string name;
        desktop_escape(base_name(program), name);
        described = "Name=" + name + "\n" + described;
    }
    return "[Desktop Entry]\nType=Application\n" + described + "Exec=" + exec_value(program) +
           "\nX-GNOME-Autostart-enabled=true\n";
}

}  // namespace

void desktop_exec_quote(const char* path, string& out) { out.assign_cstr(exec_value(path ? path : "").c_str()); }

void autostart_file_path(string& out) { out.assign_cstr(autostart_file().c_str()); }

bool autostart_is_set() {
    const std::string program = current_program_path();
    if (program.empty())
        return false;
    std::string data;
    if (!read_small_file(autostart_file(), data, 65536))
        return false;
    // The line has to equal what autostart_text writes, byte for byte: an entry with another path,
    // added arguments or spaces around '=' does not count as set.
    const std::string want = "Exec=" + exec_value(program);
    bool exec_ok = false, hidden = false, in_entry = false;
    for_each_line(data, [&](const std::string& line) {
        if (!line.empty() && line[0] == '[')
            in_entry = line == "[Desktop Entry]";
        else if (in_entry && line == want)
            exec_ok = true;
        else if (in_entry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            hidden = true;
    });
    // A disabling line wins wherever it stands in the group, before or after Exec, which is why
    // the decision waits until the whole file has been seen.
    return exec_ok && !hidden;
}

int autostart_set(bool on) {
    const std::string file = autostart_file();
    // Removing an entry that is not there counts as success.
    if (!on)
        return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    const std::string program = current_program_path();
    if (program.empty())
        return ENOENT;
    // The folder may not exist yet in a fresh configuration, and the file cannot be created
    // without it.
    if (int err = make_dir_chain(config_home() + "/autostart"))
        return err;
    // The file is replaced whole, so a "Hidden=true" line left in an earlier entry disappears and
    // autostart_is_set can report true again.
    return write_file_atomically(file, autostart_text(program));
}

// ---- documents -----------------------------------------------------------------

namespace {

// Atomic so that the hook can be swapped while another thread opens a document; shell_open loads
// it once, so the pointer it tests is the one it calls.
std::atomic<shell_open_fn> g_shell_hook{nullptr};

void default_shell_open(const char* file) {
    const char* headless = getenv("KORVO_HEADLESS");
    if (headless && strcmp(headless, "1") == 0) {
        debug_print("shell_open: %s (headless, not launched)\n", file);
        return;
    }
    // A name starting with '-' would be read as an option.
    std::string arg = file[0] == '-' ? std::string("./") + file : std::string(file);
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH for the program and returns the error number itself instead of
    // setting errno. It takes mutable argument strings, hence the local array and arg.data().
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
        debug_print("shell_open: cannot start xdg-open\n");
        return;
    }
    // An ended child stays a zombie until it is waited for. The detached thread does this so that
    // the caller need not block, and it captures pid by value because this function may have
    // returned by then.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

}  // namespace

int shell_open(const char* file) {
    if (!file || !*file)
        return 1;
    shell_open_fn hook = g_shell_hook.load();
    if (hook)
        hook(file);
    else
        default_shell_open(file);
    return 1;
}

void shell_open_set_hook(shell_open_fn hook) { g_shell_hook.store(hook); }

// ---- file-type entries -----------------------------------------------------------

namespace {

std::string class_name(const char* app, const char* type) {
    return std::string(app ? app : "") + "." + (type ? type : "");
}

bool set_key(const std::string& key, const std::string& value) {
    return store_put(classes_file(), key.c_str(), SETTINGS_TEXT, value) == 0;
}

}  // namespace

bool file_assoc_write(const char* program, const char* app, const char* type, int icon) {
    if (!program || !app || !type)
        return false;
    const std::string cls = class_name(app, type);
    const std::string p = program;
    // Stops at the first failed write and leaves the keys stored before it in place. With app
    // "Ed", type "Doc", program "/bin/ed" and icon 2, "Ed.Doc\DefaultIcon" holds "/bin/ed,2" and
    // the command key holds the quoted path followed by "%1" in quotes.
    return set_key(cls, type) && set_key(cls + "\\DefaultIcon", p + "," + std::to_string(icon)) &&
           set_key(cls + "\\shell", "") && set_key(cls + "\\shell\\Open", std::string("Open with ") + app) &&
           set_key(cls + "\\shell\\Open\\command", "\"" + p + "\" \"%1\"");
}

bool file_assoc_set_type(const char* app, const char* type, const char* extension_key) {
    if (!extension_key || !*extension_key)
        return false;
    return set_key(extension_key, class_name(app, type));
}

bool file_assoc_check(const char* app, const char* type, const char* extension_key) {
    Entry e;
    if (!extension_key || !store_get(classes_file(), extension_key, e))
        return false;
    // The stored class name is compared with case, and one of 256 bytes or more never matches.
    // Whether that class is itself recorded is answered by file_assoc_exists.
    return e.bytes.size() < 256 && e.bytes == class_name(app, type);
}

bool file_assoc_exists(const char* app, const char* type) {
    Entry e;
    return store_get(classes_file(), class_name(app, type).c_str(), e);
}

bool file_assoc_delete(const char* key) {
    if (!valid_name(key))
        return false;
    bool removed = false;
    // The backslash keeps "Ed.Document" from counting as a sub-key of "Ed.Doc". A tree made by
    // file_assoc_write must be deleted from the leaves up: command, then Open, then shell and
    // DefaultIcon, and the class last.
    const std::string prefix = std::string(key) + "\\";
    int err = store_update(classes_file(), [&](Entries& e) {
        auto hit = e.end();
        // Sub-keys may come before or after the key itself, so all entries are examined before
        // anything is erased; this also avoids erasing from the container while iterating over it.
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (strncasecmp(it->name.c_str(), prefix.c_str(), prefix.size()) == 0)
                return false;  // has sub-keys
            if (same_name(it->name, key))
                hit = it;
        }
        if (hit == e.end())
            return false;
        e.erase(hit);
        removed = true;
        return true;
    });
    return err == 0 && removed;
}

bool file_assoc_read_key(const char* key, string& out) {
    Entry e;
    if (!store_get(classes_file(), key, e))
        return false;
    out.assign_cstr_n(e.bytes.c_str(), static_cast<int32_t>(e.bytes.size()));
    return true;
}
