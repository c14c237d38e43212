// The value store: one file per program, read whole at every call and
// rewritten whole, under a lock, by every change.
#include "foundation/os/settings.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/os/settings_internal.h"
#include "foundation/string.h"

namespace settings_detail {

// ---- where things live -------------------------------------------------------

std::string home_dir() {
    const char* h = getenv("HOME");
    // An unset and an empty HOME count alike. The user database is asked next, and /tmp is the
    // last resort, so the result is never empty.
    if (h && *h)
        return h;
    passwd pw{};
    passwd* res = nullptr;
    char buf[4096];
    // res stays null when the user has no record, even though the call itself returns 0. pw_dir
    // points into buf, so it has to be copied into the returned string before buf goes out of
    // scope.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir)
        return res->pw_dir;
    return "/tmp";
}

std::string config_home() {
    const char* x = getenv("XDG_CONFIG_HOME");
    // A relative or empty value is ignored, because it would place the store differently for each
    // working directory.
    if (x && x[0] == '/')
        return x;
    return home_dir() + "/.config";
}

std::string korvo_dir() { return config_home() + "/korvo"; }

// mkdir -p for the last two levels we own (the config home may be missing).
int make_dir_chain(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one past the last separator, so the leading '/' is never taken as a
        // level of its own. "/home/u/.config" gives "/home", "/home/u" and, once find returns
        // npos, the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        // A level that exists already is no error, whatever it is. The stat after the loop settles
        // whether the last one is really a folder and gives ENOTDIR when a plain file has the
        // name.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string classes_file() { return korvo_dir() + "/classes.settings"; }

// Value names compare without regard to case, so "Volume" and "volume" are one value throughout
// the store.
bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

namespace {

// Guards g_program_name, which settings_set_program can change while another thread is building a
// path from it.
std::mutex g_program_mutex;
std::string g_program_name = "korvo";

std::string settings_file() {
    std::lock_guard lock(g_program_mutex);
    return korvo_dir() + "/" + g_program_name + ".settings";
}

}  // namespace

// ---- the value store -------------------------------------------------------------

namespace {

constexpr size_t kStoreFileMax = 64u << 20;
// Damaged lines reported for one read of a file; the rest are counted.
constexpr int kReportedLinesMax = 20;

// Returns a pointer into the list, good only until an entry is added or erased. Null when no name
// matches.
Entry* find_entry(Entries& e, const char* name) {
    for (Entry& x : e)
        if (same_name(x.name, name))
            return &x;
    return nullptr;
}

// Appends to out. Line feeds are escaped in names and texts alike, which keeps a value on one
// line; spaces are escaped only in names, since parse_line ends the name at the first space. "Last
// File" becomes "Last\x20File" as a name and stays as it is as a text. Bytes from 0x80 up pass
// through unchanged.
void escape(const std::string& in, bool for_name, std::string& out) {
    static const char hex[] = "0123456789ABCDEF";
    // The bytes must be read as unsigned: a negative char would pass the c < 0x20 test and index
    // outside the hex table.
    for (unsigned char c : in) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || (for_name && c == ' ')) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

// Accepts both cases because the escapes are written with capitals and binary values with small
// letters. -1 marks anything else.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The inverse of escape, appending to out. A backslash that starts neither "\\" nor "\x" with two
// hex digits fails the whole text, and out then holds the part decoded so far.
bool unescape(const char* p, size_t n, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\\') {
            out.push_back(p[i]);
            continue;
        }
        if (i + 1 < n && p[i + 1] == '\\') {
            out.push_back('\\');
            // Skips the second character of the pair; the loop's own ++i skips the first. The
            // four-character form below adds 3 for the same reason.
            ++i;
        } else if (i + 3 < n && p[i + 1] == 'x' && hex_digit(p[i + 2]) >= 0 && hex_digit(p[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(p[i + 2]) * 16 + hex_digit(p[i + 3])));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Splits a line at its first two spaces into name, type and payload; later spaces belong to the
// payload. "Volume number 300" has n = 17, so rn is 10 and pn is 3. An empty text is valid but
// still needs the second space. After a false result e may be half filled and must be dropped.
bool parse_line(const char* p, size_t n, Entry& e) {
    const char* sp1 = static_cast<const char*>(memchr(p, ' ', n));
    if (!sp1)
        return false;
    const char* rest = sp1 + 1;
    size_t rn = n - static_cast<size_t>(rest - p);
    const char* sp2 = static_cast<const char*>(memchr(rest, ' ', rn));
    if (!sp2)
        return false;
    const std::string type(rest, static_cast<size_t>(sp2 - rest));
    const char* payload = sp2 + 1;
    const size_t pn = n - static_cast<size_t>(payload - p);
    e.name.clear();
    e.bytes.clear();
    if (!unescape(p, static_cast<size_t>(sp1 - p), e.name) || e.name.empty() ||
        e.name.size() > static_cast<size_t>(SETTINGS_NAME_MAX))
        return false;
    if (type == "number") {
        // Ten digits are enough for 4294967295 and keep v below 10^10, so the 64-bit sum cannot
        // overflow before the 32-bit range check.
        if (pn == 0 || pn > 10)
            return false;
        uint64_t v = 0;
        for (size_t i = 0; i < pn; ++i) {
            if (payload[i] < '0' || payload[i] > '9')
                return false;
            v = v * 10 + static_cast<uint64_t>(payload[i] - '0');
        }
        if (v > 0xFFFFFFFFull)
            return false;
        e.type = SETTINGS_NUMBER;
        // Stored low byte first whatever the machine's byte order, as serialise reads it back: 300
        // becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            e.bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    } else if (type == "binary") {
        // Two digits make one byte, so an odd count means the line was cut or edited. No digits at
        // all is a valid empty value.
        if (pn % 2)
            return false;
        e.type = SETTINGS_BINARY;
        for (size_t i = 0; i < pn; i += 2) {
            const int hi = hex_digit(payload[i]), lo = hex_digit(payload[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            e.bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
    } else if (type == "text") {
        e.type = SETTINGS_TEXT;
        if (!unescape(payload, pn, e.bytes))
            return false;
    } else {
        return false;
    }
    // The limit store_put sets for new values, applied after decoding, so escapes do not count
    // against it.
    return e.bytes.size() <= static_cast<size_t>(SETTINGS_VALUE_MAX);
}

// A store as read: the values that could be read, and whether anything of
// the file could not be (lines that are not values, a file too large to be a
// store, a file that cannot be opened or read).
struct Loaded {
    Entries entries;
    bool damaged = false;
};

// What was last reported about each damaged file. Every read reloads the
// file, so without this a start-up that reads three values would report each
// damaged line three times.
std::mutex g_report_mutex;
// Maps a store's path to the fingerprint of the damage last reported for it; guarded by
// g_report_mutex.
std::map<std::string, std::string> g_reported;

void report_once(const std::string& file, const std::string& fingerprint, const std::vector<std::string>& lines) {
    {
        // The lock covers only the comparison and the update, and is released before anything is
        // printed.
        std::lock_guard lock(g_report_mutex);
        std::string& last = g_reported[file];
        if (last == fingerprint)
            return;
        last = fingerprint;
    }
    for (const std::string& l : lines)
        debug_print("%s", l.c_str());
}

// A file read whole again: the same damage coming back later is news.
void report_clean(const std::string& file) {
    std::lock_guard lock(g_report_mutex);
    g_reported.erase(file);
}

// Size and hash of the content, so an edit that leaves the file damaged is reported afresh. It is
// compared only within this process, so the hash need not be the same from one run to the next.
std::string fingerprint_of(const std::string& data) {
    return std::to_string(data.size()) + ":" + std::to_string(std::hash<std::string>{}(data));
}

// Reads the store; a missing file is an empty store. Lines that do not parse
// are skipped (and reported once per content of the file).
Loaded load_store(const std::string& file) {
    Loaded out;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // No file yet is the normal first start: not damaged, nothing to report, and any earlier
        // report for this path is forgotten.
        if (err == ENOENT) {
            report_clean(file);
        } else {
            out.damaged = true;
            // The "open:", "read:" and "large" marks cannot equal a content fingerprint, which
            // begins with a digit, so a change from one kind of trouble to another is reported.
            report_once(file, "open:" + std::to_string(err),
                        {"settings: " + file + " cannot be read (" + strerror(err) + "); defaults are used\n"});
        }
        return out;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            const int err = errno;
            close(fd);
            out.damaged = true;
            report_once(file, "read:" + std::to_string(err),
                        {"settings: " + file + " cannot be read (" + strerror(err) + "); defaults are used\n"});
            return out;
        }
        if (r == 0)
            break;
        data.append(buf, static_cast<size_t>(r));
        // Tested after each block, so at most one 64 KB block beyond the limit is held. Nothing
        // has been parsed yet, so this return and the failed read above hand back no entries.
        if (data.size() > kStoreFileMax) {
            close(fd);
            out.damaged = true;
            report_once(file, "large",
                        {"settings: " + file + " is larger than " + std::to_string(kStoreFileMax) +
                         " bytes; defaults are used\n"});
            return out;
        }
    }
    close(fd);
    std::vector<std::string> report;
    int bad_lines = 0;
    size_t pos = 0;
    int line_no = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos)
            end = data.size();
        // Counted before blank and '#' lines are passed over, so the number in a report matches
        // the line in an editor.
        ++line_no;
        const size_t n = end - pos;
        if (n > 0 && data[pos] != '#') {
            Entry e;
            if (parse_line(data.data() + pos, n, e)) {
                // When a name occurs twice, the later line wins but takes the earlier one's place.
                // The list therefore never holds two entries of one name, which find_entry and
                // settings_delete rely on.
                if (Entry* old = find_entry(out.entries, e.name.c_str()))
                    *old = std::move(e);
                else
                    out.entries.push_back(std::move(e));
            } else if (++bad_lines <= kReportedLinesMax) {
                report.push_back("settings: " + file + " line " + std::to_string(line_no) +
                                 " is not a value; skipped\n");
            }
        }
        pos = end + 1;
    }
    // bad_lines runs on past the reporting limit: with 25 bad lines, 20 are named and this adds "5
    // more lines".
    if (bad_lines > kReportedLinesMax)
        report.push_back("settings: " + file + ": " + std::to_string(bad_lines - kReportedLinesMax) +
                         " more lines are not values\n");
    if (bad_lines > 0) {
        out.damaged = true;
        report_once(file, fingerprint_of(data), report);
    } else {
        report_clean(file);
    }
    return out;
}

// The store's own file is replaced as it stands (a link is replaced, not
// followed).
int keep_damaged(const std::string& file, std::string& kept) {
    dstring name;
    int err = file_keep_damaged(file.c_str(), false, &name);
    kept = name.c_str();
    return err;
}

// Writes the whole file text from the entries alone. load_store skips the '#' header when reading
// it back; other comment lines and blank lines are not kept in the entries, so they do not survive
// a rewrite.
std::string serialise(const Entries& entries) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "# korvo settings: name type value\n";
    for (const Entry& e : entries) {
        escape(e.name, true, out);
        switch (e.type) {
            case SETTINGS_NUMBER: {
                uint32_t v = 0;
                // A number entry must hold at least four bytes here; parse_line and settings_write
                // both make exactly four. The cast through unsigned char stops a byte such as 0x80
                // from spreading its sign over the higher bits.
                for (int i = 0; i < 4; ++i)
                    v |= static_cast<uint32_t>(static_cast<unsigned char>(e.bytes[i])) << (8 * i);
                out += " number ";
                out += std::to_string(v);
                break;
            }
            case SETTINGS_BINARY:
                out += " binary ";
                for (unsigned char c : e.bytes) {
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                }
                break;
            default:
                out += " text ";
                escape(e.bytes, false, out);
                break;
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace

// Returns 0 or an errno value. Until the rename succeeds the old file stands untouched, so a
// reader finds either the old content or the new, never a part.
int write_file_atomically(const std::string& file, const std::string& data) {
    static std::atomic<unsigned> counter{0};
    // The same temporaries as a project save, so a killed write's leftover
    // goes with the next one.
    file_remove_save_leftovers(file.c_str());
    // The serial keeps two threads of this process off each other's temporary; the process number
    // in the name does the same between processes.
    const std::string tmp = file_save_temporary_name(file, counter.fetch_add(1));
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const char* p = data.data();
    size_t left = data.size();
    int err = 0;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += w;
        left -= static_cast<size_t>(w);
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the
    // store's name on an empty or partial file.
    if (!err && fsync(fd) != 0)
        err = errno;
    // Closed even after a failure, and a close error counts only when nothing failed earlier, so
    // the first cause is the one returned.
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(tmp.c_str(), file.c_str()) != 0)
        err = errno;
    if (err)
        unlink(tmp.c_str());
    else
        file_sync_folder(file.c_str());
    return err;
}

// Runs one read, change and write as a unit. change gets the loaded entries and returns whether to
// write them; false leaves the file alone and gives 0. It must not update the same store itself:
// that call would open the lock file anew and wait forever for this one.
int store_update(const std::string& file, const std::function<bool(Entries&)>& change) {
    if (int err = make_dir_chain(korvo_dir()))
        return err;
    // The lock sits on a file of its own because each write renames a new file over the store. A
    // lock on the store would stay with the replaced file, and the next writer would lock the new
    // one at once.
    const std::string lock_path = file + ".lock";
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0)
        return errno;
    // A signal can interrupt the wait, which is then taken up again. Each call has its own open
    // lock file, so threads of one process exclude each other too.
    while (flock(lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int err = errno;
            close(lock_fd);
            return err;
        }
    }
    // Must be read after the lock is held; entries read earlier could miss another writer's
    // change, and the rewrite would undo it.
    Loaded loaded = load_store(file);
    int err = 0;
    if (change(loaded.entries)) {
        // What could not be read would be lost with the rewrite: the user's file
        // goes aside first, and stays untouched when it cannot.
        std::string kept;
        if (loaded.damaged && (err = keep_damaged(file, kept)) != 0)
            debug_print("settings: %s could not be read whole and cannot be kept aside (%s); it is left as it is\n",
                        file.c_str(), strerror(err));
        else if (!kept.empty())
            debug_print("settings: %s could not be read whole; it is kept as %s\n", file.c_str(), kept.c_str());
        if (!err)
            err = write_file_atomically(file, serialise(loaded.entries));
    }
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
    return err;
}

// The length is counted in bytes before escaping, matching the check parse_line makes after
// unescaping.
bool valid_name(const char* name) { return name && *name && strlen(name) <= static_cast<size_t>(SETTINGS_NAME_MAX); }

int store_put(const std::string& file, const char* name, int type, std::string bytes) {
    if (!valid_name(name) || bytes.size() > static_cast<size_t>(SETTINGS_VALUE_MAX))
        return EINVAL;
    return store_update(file, [&](Entries& e) {
        // An existing entry keeps its place and the spelling of its name: putting "Volume" over
        // "volume" changes only type and bytes.
        if (Entry* old = find_entry(e, name)) {
            old->type = type;
            old->bytes = std::move(bytes);
        } else {
            e.push_back(Entry{name, type, std::move(bytes)});
        }
        return true;
    });
}

bool store_get(const std::string& file, const char* name, Entry& out) {
    if (!valid_name(name))
        return false;
    // Reads take no lock, since a write replaces the file in a single rename.
    Loaded l = load_store(file);
    Entry* x = find_entry(l.entries, name);
    if (!x)
        return false;
    out = std::move(*x);
    return true;
}

}  // namespace settings_detail

// ---- settings ----------------------------------------------------------------

using namespace settings_detail;

void settings_set_program(const char* name) {
    std::lock_guard lock(g_program_mutex);
    // A '/' would point the store into another folder, so such a name falls back to "korvo", as
    // null and empty do.
    g_program_name = name && *name && !strchr(name, '/') ? name : "korvo";
}

void settings_file_path(string& out) { out.assign_cstr(settings_file().c_str()); }

int settings_read(const char* name, void* buffer, int32_t size) {
    Entry e;
    if (!store_get(settings_file(), name, e))
        return 0;
    // All or nothing: a 6-byte value read with size 4 returns 0 and leaves the buffer as it was.
    // settings_value_size tells the room needed. The stored type is not checked.
    if (size < 0 || e.bytes.size() > static_cast<size_t>(size))
        return 0;
    // An empty value that exists returns 1, even with a null buffer.
    if (!e.bytes.empty()) {
        if (!buffer)
            return 0;
        memcpy(buffer, e.bytes.data(), e.bytes.size());
    }
    return 1;
}

int settings_read_string(const char* name, string& out) {
    Entry e;
    if (!store_get(settings_file(), name, e))
        return 0;
    if (out.is_read_only())
        return 0;
    // The text ends at its first zero byte, though settings_value_size counts the bytes behind it
    // as well.
    const size_t nul = e.bytes.find('\0');
    if (nul != std::string::npos)
        e.bytes.resize(nul);
    const int32_t len = static_cast<int32_t>(e.bytes.size());
    // One place of the capacity is held back for the closing zero: a capacity of 16 takes 15
    // characters, so 20 need a reserve.
    if (out.can_grow() && len > out.capacity - 1)
        out.reserve(len, false);
    // Checked again because the string may be unable to grow or the reserve may have failed. The
    // text is refused, not shortened.
    if (!out.buffer || len > out.capacity - 1)
        return 0;
    out.assign_cstr_n(e.bytes.c_str(), len);
    return 1;
}

int32_t settings_value_size(const char* name) {
    Entry e;
    // -1 means no such value, which keeps it apart from 0 for an empty one.
    return store_get(settings_file(), name, e) ? static_cast<int32_t>(e.bytes.size()) : -1;
}

int settings_value_type(const char* name) {
    Entry e;
    return store_get(settings_file(), name, e) ? e.type : SETTINGS_NONE;
}

int settings_write(const char* name, const void* data, int32_t size) {
    if (size < 0 || (!data && size > 0))
        return EINVAL;
    std::string bytes(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
    // Any four bytes are stored as a number, whatever they mean to the caller: "abcd" is written
    // as 1684234849. Reading gives the same four bytes back, but settings_value_type reports
    // SETTINGS_NUMBER.
    return store_put(settings_file(), name, size == 4 ? SETTINGS_NUMBER : SETTINGS_BINARY, std::move(bytes));
}

int settings_write_string(const char* name, const string& text) {
    // Goes by the length, so zero bytes inside the text are stored too, as \x00.
    return store_put(settings_file(), name, SETTINGS_TEXT, std::string(text.c_str(), static_cast<size_t>(text.length)));
}

int settings_write_string(const char* name, const char* text) {
    return store_put(settings_file(), name, SETTINGS_TEXT, text ? text : "");
}

int settings_delete(const char* name) {
    if (!valid_name(name))
        return EINVAL;
    return store_update(settings_file(), [&](Entries& e) {
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (same_name(it->name, name)) {
                // erase invalidates the iterator, so the loop must end here; one match is enough
                // because names are unique in the list.
                e.erase(it);
                return true;
            }
        }
        // Deleting a name that is not there writes nothing and returns 0.
        return false;
    });
}
