#include "foundation/os/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/string.h"

struct OsFileRec {
    int fd;
    bool last_was_cr;  // file_write_text: a CR that ended the previous call
};

struct OsDirRec {
    DIR* dir;
    char name[NAME_MAX + 1];  // the entry looked at next; empty at the end
};

namespace {

constexpr uint32_t kFileTag = make_tag("_FIL");
constexpr uint32_t kDirTag = make_tag("_DIR");

std::string native(const char* path) {
    std::string s = path ? path : "";
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

OsFileRec* live_file(os_file f) { return f && mem_is_tagged(f, kFileTag) ? reinterpret_cast<OsFileRec*>(f) : nullptr; }

OsDirRec* live_dir(os_dir d) { return d && mem_is_tagged(d, kDirTag) ? reinterpret_cast<OsDirRec*>(d) : nullptr; }

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes `text` to `out` (room for 2 n bytes) with lone LFs widened to
// CR LF and returns the bytes written; `prev_cr` carries whether the byte
// before text[0] was a CR.
size_t widen_line_ends(const char* text, size_t n, bool& prev_cr, char* out) {
    // Whole runs between line feeds are copied at once: saves widen every
    // byte of a project, and a byte-at-a-time loop was most of a save's time.
    char* w = out;
    const char* p = text;
    const char* const end = text + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = lf ? lf : end;
        const size_t run = size_t(stop - p);
        if (run) {
            std::memcpy(w, p, run);
            w += run;
            prev_cr = stop[-1] == '\r';
        }
        if (!lf)
            break;
        if (!prev_cr)
            *w++ = '\r';
        *w++ = '\n';
        prev_cr = false;
        p = lf + 1;
    }
    return size_t(w - out);
}

// CR LF -> LF in place; returns the new length.
size_t narrow_line_ends(char* p, size_t n) {
    // The text between carriage returns moves as a whole (a saved project is
    // megabytes of short lines): each CR found with memchr, only a CR before
    // an LF left out.
    size_t w = 0, r = 0;
    while (r < n) {
        const void* found = std::memchr(p + r, '\r', n - r);
        const size_t cr = found ? size_t(static_cast<const char*>(found) - p) : n;
        if (w != r)
            std::memmove(p + w, p + r, cr - r);
        w += cr - r;
        r = cr;
        if (r < n) {
            if (r + 1 >= n || p[r + 1] != '\n')
                p[w++] = '\r';
            r++;
        }
    }
    return w;
}

void fill_local(const struct timespec& ts, OS_LOCALTIME* out) {
    if (!out)
        return;
    tm t{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    out->year = static_cast<uint16_t>(t.tm_year + 1900);
    out->month = static_cast<uint8_t>(t.tm_mon + 1);
    out->day = static_cast<uint8_t>(t.tm_mday);
    out->hour = static_cast<uint8_t>(t.tm_hour);
    out->minute = static_cast<uint8_t>(t.tm_min);
    out->second = static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

struct timespec from_local(const OS_LOCALTIME* in) {
    struct timespec ts {};
    if (!in) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    tm t{};
    t.tm_year = in->year - 1900;
    t.tm_mon = in->month - 1;
    t.tm_mday = in->day;
    t.tm_hour = in->hour;
    t.tm_min = in->minute;
    t.tm_sec = in->second;
    t.tm_isdst = -1;
    ts.tv_sec = mktime(&t);
    ts.tv_nsec = static_cast<long>(in->milliseconds % 1000) * 1000000L;
    return ts;
}

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Index just after the last separator (0 when there is none).
int32_t component_start(const string& path) {
    const char* t = path.c_str();
    for (int32_t i = path.length; i > 0; --i)
        if (is_separator(t[i - 1]))
            return i;
    return 0;
}

// Index of the last component's last dot, or -1.
int32_t extension_dot(const string& path) {
    const char* t = path.c_str();
    const int32_t start = component_start(path);
    for (int32_t i = path.length - 1; i >= start; --i)
        if (t[i] == '.')
            return i;
    return -1;
}

}  // namespace

// ---- files -----------------------------------------------------------------

os_file file_open(const char* path, int mode) {
    if (!path)
        return nullptr;
    const bool rd = mode & FILE_MODE_READ;
    const bool create = mode & FILE_MODE_CREATE;
    bool wr = mode & FILE_MODE_WRITE;
    if (create)
        wr = true;  // truncation needs write access
    int flags = O_CLOEXEC | (rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
    if (create)
        flags |= O_CREAT | O_TRUNC;
    const std::string p = native(path);
    int fd;
    do {
        fd = ::open(p.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto* rec = static_cast<OsFileRec*>(mem_alloc_tagged(sizeof(OsFileRec), kFileTag));
    if (!rec) {
        ::close(fd);
        return nullptr;
    }
    rec->fd = fd;
    rec->last_was_cr = false;
    return reinterpret_cast<os_file>(rec);
}

void file_close(os_file file) {
    OsFileRec* rec = live_file(file);
    if (!rec)
        return;
    ::close(rec->fd);
    mem_free_tagged(rec, kFileTag);
}

uint32_t file_size(os_file file) {
    OsFileRec* rec = live_file(file);
    struct stat st {};
    if (!rec || fstat(rec->fd, &st) != 0)
        return 0;
    return static_cast<uint32_t>(st.st_size);
}

uint32_t file_read(os_file file, void* buffer, uint32_t count) {
    OsFileRec* rec = live_file(file);
    if (!rec || !buffer)
        return 0;
    char* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t r = ::read(rec->fd, p + done, count - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<uint32_t>(r);
    }
    return done;
}

uint32_t file_write(os_file file, const void* buffer, uint32_t count) {
    OsFileRec* rec = live_file(file);
    if (!rec || !buffer)
        return 0;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t w = ::write(rec->fd, p + done, count - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<uint32_t>(w);
    }
    if (done > 0)
        rec->last_was_cr = p[done - 1] == '\r';
    return done;
}

uint32_t file_write_text(os_file file, const char* text, uint32_t count) {
    OsFileRec* rec = live_file(file);
    if (!rec || !text)
        return 0;
    constexpr uint32_t kChunk = 32768;
    std::string out(2 * kChunk, '\0');
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = count - done < kChunk ? count - done : kChunk;
        bool prev_cr = rec->last_was_cr;
        const size_t wide = widen_line_ends(text + done, n, prev_cr, out.data());
        if (!write_all(rec->fd, out.data(), wide))
            break;
        rec->last_was_cr = prev_cr;
        done += n;
    }
    return done;
}

uint32_t file_seek(os_file file, int32_t distance, int origin) {
    OsFileRec* rec = live_file(file);
    if (!rec)
        return 0;
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = lseek(rec->fd, static_cast<off_t>(distance), whence);
    if (pos < 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(pos);
}

uint32_t file_tell(os_file file) { return file_seek(file, 0, 1); }

bool file_delete(const char* path) {
    if (!path)
        return false;
    const std::string p = native(path);
    return ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

bool file_exists(const char* path) {
    if (!path)
        return false;
    struct stat st {};
    return ::stat(native(path).c_str(), &st) == 0;
}

bool file_get_times(const char* path, OS_LOCALTIME* creation, OS_LOCALTIME* last_access, OS_LOCALTIME* last_write) {
    if (!path)
        return false;
    struct statx sx {};
    if (statx(AT_FDCWD, native(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    auto ts = [](const struct statx_timestamp& t) {
        struct timespec r {};
        r.tv_sec = t.tv_sec;
        r.tv_nsec = t.tv_nsec;
        return r;
    };
    fill_local(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime), creation);
    fill_local(ts(sx.stx_atime), last_access);
    fill_local(ts(sx.stx_mtime), last_write);
    return true;
}

bool file_set_times(const char* path, const OS_LOCALTIME*, const OS_LOCALTIME* last_access,
                    const OS_LOCALTIME* last_write) {
    if (!path)
        return false;
    int fd = ::open(native(path).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct timespec times[2] = {from_local(last_access), from_local(last_write)};
    const bool ok = futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

char* file_read_all(const char* path, bool raw, size_t* out_length) {
    if (out_length)
        *out_length = 0;
    if (!path)
        return nullptr;
    int fd = ::open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > FILE_READ_ALL_MAX) {
        ::close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char* buf = static_cast<char*>(mem_alloc(size + 1));
    if (!buf) {
        ::close(fd);
        return nullptr;
    }
    // Text is narrowed a piece at a time as it comes in, while the piece is
    // still in the caches: a scan of the whole block after the read would
    // fetch a saved project's megabytes from memory again. `kept` bytes are
    // narrowed; `pending` read bytes follow them, a CR at the end of a piece
    // among them (its LF may open the next piece).
    constexpr size_t kPiece = size_t{1} << 17;
    size_t got = 0, kept = 0, pending = 0;
    while (got < size) {
        const size_t want = size - got < kPiece ? size - got : kPiece;
        ssize_t r = ::read(fd, buf + kept + pending, want);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
        pending += static_cast<size_t>(r);
        if (raw)
            continue;
        const size_t n = buf[kept + pending - 1] == '\r' ? pending - 1 : pending;
        const size_t narrowed = narrow_line_ends(buf + kept, n);
        if (n < pending)
            buf[kept + narrowed] = '\r';
        kept += narrowed;
        pending -= n;
    }
    ::close(fd);
    got = raw ? pending : kept + narrow_line_ends(buf + kept, pending);
    buf[got] = 0;
    if (out_length)
        *out_length = got;
    return buf;
}

namespace {

// When this process started: a temporary that carries this process's number
// but is older than that was left by an earlier process of the same number.
const timespec g_process_start = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}();

// The file a save of `path` replaces: a symbolic link is written through,
// not replaced.
std::string save_target(const char* path) {
    std::string target = native(path);
    struct stat lst {};
    if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    return target;
}

// The number in "<digits>" at *p, moved past; false when there are none or
// too many.
bool read_number(const char*& p, unsigned long* out) {
    const char* start = p;
    unsigned long n = 0;
    while (*p >= '0' && *p <= '9' && p - start < 10)
        n = n * 10 + unsigned(*p++ - '0');
    *out = n;
    return p > start && !(*p >= '0' && *p <= '9');
}

bool older_than_this_process(const struct stat& st) {
    return st.st_mtim.tv_sec < g_process_start.tv_sec ||
           (st.st_mtim.tv_sec == g_process_start.tv_sec && st.st_mtim.tv_nsec < g_process_start.tv_nsec);
}

}  // namespace

std::string file_save_temporary_name(const std::string& target, unsigned serial) {
    return target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial);
}

int file_remove_save_leftovers(const char* path) {
    if (!path || !*path)
        return 0;
    const std::string target = save_target(path);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        // Exactly "<name>.tmp<process>-<serial>", as a save names its temporary.
        const char* p = e->d_name + prefix.size();
        unsigned long pid = 0, serial = 0;
        if (!read_number(p, &pid) || *p++ != '-' || !read_number(p, &serial) || *p != 0 || pid == 0 ||
            pid > unsigned(INT_MAX))
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A save still running in a live process owns its temporary.
        if (pid_t(pid) == getpid() ? !older_than_this_process(st) : (::kill(pid_t(pid), 0) == 0 || errno != ESRCH))
            continue;
        if (unlinkat(dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

namespace {

std::atomic<file_step_hook> g_step_hook{nullptr};
std::atomic<intptr_t> g_step_user{0};

// The step hook's answer for a step about to be made: 0 to make it.
int step_refused(int step, const std::string& from, const std::string& to) {
    const file_step_hook hook = g_step_hook.load(std::memory_order_acquire);
    return hook ? hook(step, from.c_str(), to.c_str(), g_step_user.load(std::memory_order_acquire)) : 0;
}

int linked(const std::string& from, const std::string& to) {
    if (int err = step_refused(FILE_STEP_LINK, from, to))
        return err;
    return link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// rename(), or renameat2() with RENAME_NOREPLACE or RENAME_EXCHANGE: 0 or errno.
int renamed(const std::string& from, const std::string& to, unsigned flags) {
    const int step = flags == RENAME_EXCHANGE    ? FILE_STEP_RENAME_EXCHANGE
                     : flags == RENAME_NOREPLACE ? FILE_STEP_RENAME_NOREPLACE
                                                 : FILE_STEP_RENAME;
    if (int err = step_refused(step, from, to))
        return err;
    const int r =
        flags ? renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) : ::rename(from.c_str(), to.c_str());
    return r == 0 ? 0 : errno;
}

// Moves `from` to `to`, a name just found free, never over a file that is
// there: RENAME_NOREPLACE, or on a folder that takes no rename flags (EINVAL;
// ENOSYS without the call: libfuse 2 folders, many network shares) a plain
// rename, made only while `to` is still free. 0, EEXIST or another errno.
int moved_to_free(const std::string& from, const std::string& to) {
    const int err = renamed(from, to, RENAME_NOREPLACE);
    if (err != EINVAL && err != ENOSYS)
        return err;
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return renamed(from, to, 0);
}

// Names tried for keeping a damaged file: .bad, .bad.1 ... .bad.999.
constexpr int kKeptNamesMax = 1000;

std::string kept_name(const std::string& file, int i) {
    std::string name = file + ".bad";
    if (i > 0)
        name += "." + std::to_string(i);
    return name;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file a keep of `path` keeps (a link followed when asked) and its
// identity; 0, ENOENT when there is none, or errno.
int file_to_keep(const char* path, bool follow_links, std::string& file, struct stat& cur) {
    file = native(path);
    if (lstat(file.c_str(), &cur) != 0)
        return errno;
    if (follow_links && S_ISLNK(cur.st_mode)) {
        char* real = realpath(file.c_str(), nullptr);
        if (!real)
            return errno;
        file = real;
        std::free(real);
        if (lstat(file.c_str(), &cur) != 0)
            return errno;
    }
    return 0;
}

// Walks the kept names of `file` in order: a name that already holds `cur`
// ends the walk as kept; a free one is offered to `take`, which answers 0
// (taken), EEXIST (the name was taken meanwhile: the next one) or another
// errno that ends the walk. 0 with the name, or errno.
template <class Take>
int walk_kept_names(const std::string& file, const struct stat& cur, std::string& name, Take take) {
    for (int i = 0; i < kKeptNamesMax; ++i) {
        name = kept_name(file, i);
        struct stat st {};
        if (lstat(name.c_str(), &st) == 0) {
            if (same_file(st, cur))
                return 0;
            continue;
        }
        if (errno != ENOENT)
            return errno;
        const int err = take(name);
        if (err != EEXIST)
            return err;
    }
    name.clear();
    return EEXIST;
}

}  // namespace

void file_set_step_hook(file_step_hook hook, intptr_t user) {
    g_step_user.store(user, std::memory_order_release);
    g_step_hook.store(hook, std::memory_order_release);
}

void file_sync_folder(const char* path) {
    if (!path || !*path)
        return;
    const std::string file = native(path);
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    if (step_refused(FILE_STEP_SYNC_FOLDER, folder, ""))
        return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Some file systems refuse to sync a folder (EINVAL): what the save did
    // stands all the same.
    fsync(fd);
    ::close(fd);
}

int file_keep_damaged(const char* path, bool follow_links, string* kept) {
    if (kept)
        kept->clear();
    if (!path || !*path)
        return EINVAL;
    std::string file, name;
    struct stat cur {};
    if (int err = file_to_keep(path, follow_links, file, cur))
        return err == ENOENT ? 0 : err;
    bool made = false;  // a new name, not one that held the file already
    const int err = walk_kept_names(file, cur, name, [&](const std::string& free_name) {
        int taken = linked(file, free_name);
        if (taken != 0 && taken != EEXIST)
            taken = moved_to_free(file, free_name);
        made = taken == 0;
        return taken;
    });
    if (made)
        file_sync_folder(file.c_str());
    if (err == 0 && kept)
        kept->assign_cstr(name.c_str());
    return err;
}

std::string file_damaged_keep_name(const char* path, bool follow_links) {
    if (!path || !*path)
        return "";
    std::string file, name;
    struct stat cur {};
    if (file_to_keep(path, follow_links, file, cur) != 0)
        return "";
    return walk_kept_names(file, cur, name, [](const std::string&) { return 0; }) == 0 ? name : "";
}

namespace {

// Writes `data` to a fresh temporary beside `target` (its name in `tmp`),
// flushed and closed, with the target's permissions: 0 or errno, and then no
// temporary is left.
int write_temporary(const std::string& target, const void* data, size_t size, bool text, std::string& tmp) {
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = file_save_temporary_name(target, counter.fetch_add(1));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    // The temporary goes beside the file: a folder that takes no new file
    // refuses the save even where the file itself could be written.
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    bool ok;
    if (text) {
        // Widened a slice at a time: a whole copy of a large text would be
        // fresh memory to fault in on every save.
        constexpr size_t kSlice = 64 * 1024;
        const char* p = static_cast<const char*>(data);
        std::string out(2 * kSlice, '\0');
        bool prev_cr = false;
        ok = true;
        for (size_t at = 0; ok && at < size; at += kSlice) {
            const size_t wide = widen_line_ends(p + at, std::min(kSlice, size - at), prev_cr, out.data());
            ok = write_all(fd, out.data(), wide);
        }
    } else {
        ok = write_all(fd, static_cast<const char*>(data), size);
    }
    int err = ok ? 0 : errno;
    if (ok && fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err)
        ::unlink(tmp.c_str());
    return err;
}

// Puts the written temporary in the place of the file a save of `path`
// replaces, keeping that file beside it under a kept name first (its name in
// `kept`). The old file is at every moment under its own name or the kept
// one, never only under the temporary's (the next save removes that), and the
// file's name never stands without a file: the old file is linked to its kept
// name; where the file system takes no link, the new file takes the kept name
// and is swapped with the old one; only where neither is possible is the old
// file moved first, and put back when the temporary cannot follow. 0; or
// errno, the temporary gone and `kept` empty when the old file is under its
// own name again, else naming where it is.
int replace_keeping(const std::string& tmp, const char* path, std::string& kept) {
    std::string file;
    struct stat cur {};
    if (int err = file_to_keep(path, true, file, cur)) {
        if (err == ENOENT)
            err = renamed(tmp, file, 0);
        if (err)
            ::unlink(tmp.c_str());
        return err;
    }
    // How the old file came to its kept name (kHeld: a name held it already).
    enum { kHeld, kLinked, kSwapped, kMoved } how = kHeld;
    bool no_link = false, no_swap = false;
    int err = walk_kept_names(file, cur, kept, [&](const std::string& name) {
        if (!no_link) {
            const int linked_err = linked(file, name);
            if (linked_err == 0)
                how = kLinked;
            if (linked_err == 0 || linked_err == EEXIST)
                return linked_err;
            no_link = true;
        }
        if (!no_swap) {
            if (int moved_err = moved_to_free(tmp, name))
                return moved_err;
            if (renamed(name, file, RENAME_EXCHANGE) == 0) {
                how = kSwapped;
                return 0;
            }
            // No swap here: the new file goes back to its temporary.
            no_swap = true;
            if (int back_err = renamed(name, tmp, 0)) {
                ::unlink(name.c_str());
                return back_err;
            }
        }
        if (int moved_err = moved_to_free(file, name))
            return moved_err;
        how = kMoved;
        return 0;
    });
    if (err == 0 && how == kSwapped)
        return 0;
    if (err == 0 && (err = renamed(tmp, file, 0)) == 0)
        return 0;
    ::unlink(tmp.c_str());
    if (how == kLinked)
        ::unlink(kept.c_str());
    if (how != kMoved || moved_to_free(kept, file) == 0)
        kept.clear();
    return err;
}

bool save(const char* path, const void* data, size_t size, bool text, string* kept) {
    if (kept)
        kept->clear();
    if (!path || !*path || (!data && size > 0)) {
        set_last_error("Invalid file name");
        return false;
    }
    const std::string target = save_target(path);
    // What saves killed part way left beside this file goes first: each is as
    // large as the file, and nothing would ever remove it.
    file_remove_save_leftovers(path);
    std::string tmp, kept_at;
    int err = write_temporary(target, data, size, text, tmp);
    if (err) {
        set_last_error("Unable to save file '%s': %s", path, strerror(err));
        return false;
    }
    if (kept) {
        err = replace_keeping(tmp, path, kept_at);
        kept->assign_cstr(kept_at.c_str());
    } else if ((err = renamed(tmp, target, 0)) != 0) {
        ::unlink(tmp.c_str());
    }
    // Whatever moved, the new file or an old one put back, is to stay where
    // it now is.
    file_sync_folder(target.c_str());
    if (err)
        set_last_error("Unable to save file '%s': %s", path, strerror(err));
    return err == 0;
}

}  // namespace

bool file_save(const char* path, const void* data, size_t size, bool text) {
    return save(path, data, size, text, nullptr);
}

bool file_save_keeping(const char* path, const void* data, size_t size, bool text, string* kept) {
    dstring none;
    return save(path, data, size, text, kept ? kept : &none);
}

// ---- directories -----------------------------------------------------------

namespace {

void dir_fetch(OsDirRec* d) {
    errno = 0;
    dirent* e = readdir(d->dir);
    if (!e) {
        d->name[0] = 0;
        return;
    }
    std::strncpy(d->name, e->d_name, NAME_MAX);
    d->name[NAME_MAX] = 0;
}

bool dot_entry(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

}  // namespace

os_dir dir_open(const char* path) {
    if (!path)
        return nullptr;
    std::string p = native(path);
    if (p.empty())
        p.push_back('/');  // (assigning a literal trips a GCC 12 -Wrestrict false positive)
    DIR* dir = opendir(p.c_str());
    if (!dir)
        return nullptr;
    auto* rec = static_cast<OsDirRec*>(mem_alloc_tagged(sizeof(OsDirRec), kDirTag));
    if (!rec) {
        closedir(dir);
        return nullptr;
    }
    rec->dir = dir;
    dir_fetch(rec);
    return reinterpret_cast<os_dir>(rec);
}

int dir_next(os_dir dir, string* name, int* kind) {
    OsDirRec* d = live_dir(dir);
    if (!d || !name)
        return 0;
    while (d->name[0] && dot_entry(d->name))
        dir_fetch(d);
    name->assign_cstr(d->name);
    if (!d->name[0])
        return 0;

    int attrs = 0;
    int k = DIR_KIND_FILE;
    struct stat st {};
    const int dfd = dirfd(d->dir);
    if (fstatat(dfd, d->name, &st, 0) == 0 || fstatat(dfd, d->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            attrs |= DIR_ATTR_DIRECTORY;
            k = DIR_KIND_DIRECTORY;
        }
    }
    attrs |= faccessat(dfd, d->name, W_OK, 0) == 0 ? DIR_ATTR_WRITABLE : DIR_ATTR_READ_ONLY;
    if (d->name[0] == '.')
        attrs |= DIR_ATTR_HIDDEN;
    if (kind)
        *kind = k;
    dir_fetch(d);
    return attrs;
}

void dir_close(os_dir dir) {
    OsDirRec* d = live_dir(dir);
    if (!d)
        return;
    closedir(d->dir);
    mem_free_tagged(d, kDirTag);
}

bool dir_create(const char* path) {
    if (!path)
        return false;
    const std::string p = native(path);
    if (::mkdir(p.c_str(), 0777) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool dir_remove(const char* path) { return path && ::rmdir(native(path).c_str()) == 0; }

intptr_t os_dir_watch_start(const char*, dir_watch_fn, int, intptr_t) { return 0; }
void os_dir_watch_stop(intptr_t) {}

// ---- paths -------------------------------------------------------------------

const char* path_file_name(const string& path, string* out) {
    const char* p = path.c_str() + component_start(path);
    if (out) {
        const std::string copy(p);  // `out` may be `path` itself
        out->assign_cstr(copy.c_str());
    }
    return p;
}

void path_dir_part(const string& path, string& out) {
    const int32_t start = component_start(path);
    const std::string copy(path.c_str(), start > 0 ? static_cast<size_t>(start - 1) : 0);
    out.assign_cstr(copy.c_str());
}

void path_split_name_ext(const string& path, string* name, string* ext) {
    const std::string text(path.c_str(), static_cast<size_t>(path.length));
    const int32_t start = component_start(path);
    const int32_t dot = extension_dot(path);
    if (name)
        name->clear();
    if (ext)
        ext->clear();
    const int32_t end = dot >= 0 ? dot : static_cast<int32_t>(text.size());
    if (name)
        name->assign_cstr_n(text.c_str() + start, end - start);
    if (ext && dot >= 0)
        ext->assign_cstr(text.c_str() + dot);
}

void path_set_ext(string& path, const string* ext) {
    const std::string add = ext ? std::string(ext->c_str()) : std::string();
    const int32_t dot = extension_dot(path);
    if (dot >= 0)
        path.set_length(dot);
    if (!add.empty())
        path.append_cstr(add.c_str());
}

void path_to_native(const char* path, string& out) { out.assign_cstr(native(path).c_str()); }

void path_absolute(const char* path, string& out) {
    std::string p = native(path);
    char* here = p.empty() || p[0] == '/' ? nullptr : getcwd(nullptr, 0);
    if (!here) {
        out.assign_cstr(p.c_str());
        return;
    }
    while (p.size() > 2 && p[0] == '.' && p[1] == '/')
        p.erase(0, p.find_first_not_of('/', 1));
    std::string whole = here;
    std::free(here);
    if (whole.empty() || whole.back() != '/')
        whole += '/';
    out.assign_cstr((whole + p).c_str());
}
