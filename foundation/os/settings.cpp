#include "foundation/os/settings.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/error.h"
#include "foundation/string.h"

extern char** environ;

namespace {

// ---- where things live -------------------------------------------------------

std::string home_dir() {
  const char* h = getenv("HOME");
  if (h && *h) return h;
  passwd pw{};
  passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return "/tmp";
}

std::string config_home() {
  const char* x = getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') return x;
  return home_dir() + "/.config";
}

std::string korvo_dir() { return config_home() + "/korvo"; }

// mkdir -p for the last two levels we own (the config home may be missing).
int make_dir_chain(const std::string& path) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::mutex g_program_mutex;
std::string g_program_name = "korvo";
std::string g_program_path_override;

std::string program_name() {
  std::lock_guard lock(g_program_mutex);
  return g_program_name;
}

std::string settings_file() { return korvo_dir() + "/" + program_name() + ".settings"; }
std::string classes_file() { return korvo_dir() + "/classes.settings"; }

// ---- the value store -------------------------------------------------------------

struct Entry {
  std::string name;
  int type;
  std::string bytes;
};
using Entries = std::vector<Entry>;

constexpr size_t kStoreFileMax = 64u << 20;

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

Entry* find_entry(Entries& e, const char* name) {
  for (Entry& x : e)
    if (same_name(x.name, name)) return &x;
  return nullptr;
}

void escape(const std::string& in, bool for_name, std::string& out) {
  static const char hex[] = "0123456789ABCDEF";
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

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const char* p, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\\') {
      out.push_back(p[i]);
      continue;
    }
    if (i + 1 < n && p[i + 1] == '\\') {
      out.push_back('\\');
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

bool parse_line(const char* p, size_t n, Entry& e) {
  const char* sp1 = static_cast<const char*>(memchr(p, ' ', n));
  if (!sp1) return false;
  const char* rest = sp1 + 1;
  size_t rn = n - static_cast<size_t>(rest - p);
  const char* sp2 = static_cast<const char*>(memchr(rest, ' ', rn));
  if (!sp2) return false;
  const std::string type(rest, static_cast<size_t>(sp2 - rest));
  const char* payload = sp2 + 1;
  const size_t pn = n - static_cast<size_t>(payload - p);
  e.name.clear();
  e.bytes.clear();
  if (!unescape(p, static_cast<size_t>(sp1 - p), e.name) || e.name.empty() ||
      e.name.size() > static_cast<size_t>(SETTINGS_NAME_MAX))
    return false;
  if (type == "number") {
    if (pn == 0 || pn > 10) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < pn; ++i) {
      if (payload[i] < '0' || payload[i] > '9') return false;
      v = v * 10 + static_cast<uint64_t>(payload[i] - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    e.type = SETTINGS_NUMBER;
    for (int i = 0; i < 4; ++i) e.bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  } else if (type == "binary") {
    if (pn % 2) return false;
    e.type = SETTINGS_BINARY;
    for (size_t i = 0; i < pn; i += 2) {
      const int hi = hex_digit(payload[i]), lo = hex_digit(payload[i + 1]);
      if (hi < 0 || lo < 0) return false;
      e.bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
  } else if (type == "text") {
    e.type = SETTINGS_TEXT;
    if (!unescape(payload, pn, e.bytes)) return false;
  } else {
    return false;
  }
  return e.bytes.size() <= static_cast<size_t>(SETTINGS_VALUE_MAX);
}

// Reads the store; a missing file is an empty store. Lines that do not parse
// are dropped with a diagnostic.
Entries load_store(const std::string& file) {
  Entries out;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    data.append(buf, static_cast<size_t>(r));
    if (data.size() > kStoreFileMax) {
      debug_print("settings: %s is larger than %zu bytes; ignored\n", file.c_str(), kStoreFileMax);
      close(fd);
      return out;
    }
  }
  close(fd);
  size_t pos = 0;
  int line_no = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    ++line_no;
    const size_t n = end - pos;
    if (n > 0 && data[pos] != '#') {
      Entry e;
      if (parse_line(data.data() + pos, n, e)) {
        if (Entry* old = find_entry(out, e.name.c_str()))
          *old = std::move(e);
        else
          out.push_back(std::move(e));
      } else {
        debug_print("settings: %s line %d is not a value; dropped\n", file.c_str(), line_no);
      }
    }
    pos = end + 1;
  }
  return out;
}

std::string serialise(const Entries& entries) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "# korvo settings: name type value\n";
  for (const Entry& e : entries) {
    escape(e.name, true, out);
    switch (e.type) {
      case SETTINGS_NUMBER: {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(e.bytes[i])) << (8 * i);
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

int write_file_atomically(const std::string& file, const std::string& data) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = file + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const char* p = data.data();
  size_t left = data.size();
  int err = 0;
  while (left > 0) {
    ssize_t w = write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), file.c_str()) != 0) err = errno;
  if (err) unlink(tmp.c_str());
  return err;
}

// Locked read-modify-write of a store. `change` answers false to leave the
// file as it is. Returns 0 or an errno value.
int update_store(const std::string& file, const std::function<bool(Entries&)>& change) {
  if (int err = make_dir_chain(korvo_dir())) return err;
  const std::string lock_path = file + ".lock";
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return errno;
  while (flock(lock_fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int err = errno;
      close(lock_fd);
      return err;
    }
  }
  Entries entries = load_store(file);
  int err = 0;
  if (change(entries)) err = write_file_atomically(file, serialise(entries));
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  return err;
}

bool valid_name(const char* name) {
  return name && *name && strlen(name) <= static_cast<size_t>(SETTINGS_NAME_MAX);
}

int put_value(const std::string& file, const char* name, int type, std::string bytes) {
  if (!valid_name(name) || bytes.size() > static_cast<size_t>(SETTINGS_VALUE_MAX)) return EINVAL;
  return update_store(file, [&](Entries& e) {
    if (Entry* old = find_entry(e, name)) {
      old->type = type;
      old->bytes = std::move(bytes);
    } else {
      e.push_back(Entry{name, type, std::move(bytes)});
    }
    return true;
  });
}

bool get_value(const std::string& file, const char* name, Entry& out) {
  if (!valid_name(name)) return false;
  Entries e = load_store(file);
  Entry* x = find_entry(e, name);
  if (!x) return false;
  out = std::move(*x);
  return true;
}

}  // namespace

// ---- settings ----------------------------------------------------------------

void settings_set_program(const char* name) {
  std::lock_guard lock(g_program_mutex);
  g_program_name = name && *name && !strchr(name, '/') ? name : "korvo";
}

void settings_file_path(string& out) { out.assign_cstr(settings_file().c_str()); }

int settings_read(const char* name, void* buffer, int32_t size) {
  Entry e;
  if (!get_value(settings_file(), name, e)) return 0;
  if (size < 0 || e.bytes.size() > static_cast<size_t>(size)) return 0;
  if (!e.bytes.empty()) {
    if (!buffer) return 0;
    memcpy(buffer, e.bytes.data(), e.bytes.size());
  }
  return 1;
}

int settings_read_string(const char* name, string& out) {
  Entry e;
  if (!get_value(settings_file(), name, e)) return 0;
  if (out.is_read_only()) return 0;
  const size_t nul = e.bytes.find('\0');
  if (nul != std::string::npos) e.bytes.resize(nul);
  const int32_t len = static_cast<int32_t>(e.bytes.size());
  if (out.can_grow() && len > out.capacity - 1) out.reserve(len, false);
  if (!out.buffer || len > out.capacity - 1) return 0;
  out.assign_cstr_n(e.bytes.c_str(), len);
  return 1;
}

int32_t settings_value_size(const char* name) {
  Entry e;
  return get_value(settings_file(), name, e) ? static_cast<int32_t>(e.bytes.size()) : -1;
}

int settings_value_type(const char* name) {
  Entry e;
  return get_value(settings_file(), name, e) ? e.type : SETTINGS_NONE;
}

int settings_write(const char* name, const void* data, int32_t size) {
  if (size < 0 || (!data && size > 0)) return EINVAL;
  std::string bytes(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
  return put_value(settings_file(), name, size == 4 ? SETTINGS_NUMBER : SETTINGS_BINARY, std::move(bytes));
}

int settings_write_string(const char* name, const string& text) {
  return put_value(settings_file(), name, SETTINGS_TEXT, std::string(text.c_str(), static_cast<size_t>(text.length)));
}

int settings_write_string(const char* name, const char* text) {
  return put_value(settings_file(), name, SETTINGS_TEXT, text ? text : "");
}

int settings_delete(const char* name) {
  if (!valid_name(name)) return EINVAL;
  return update_store(settings_file(), [&](Entries& e) {
    for (auto it = e.begin(); it != e.end(); ++it) {
      if (same_name(it->name, name)) {
        e.erase(it);
        return true;
      }
    }
    return false;
  });
}

// ---- the program path --------------------------------------------------------

namespace {

std::string current_program_path() {
  {
    std::lock_guard lock(g_program_mutex);
    if (!g_program_path_override.empty()) return g_program_path_override;
  }
  std::string out(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", out.data(), out.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < out.size()) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

int32_t copy_out(const std::string& s, char* buffer, int32_t size) {
  if (!buffer || size <= 0 || s.empty()) return 0;
  const size_t n = s.size() < static_cast<size_t>(size - 1) ? s.size() : static_cast<size_t>(size - 1);
  memcpy(buffer, s.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void os_set_program_path(const char* path) {
  std::string p = path ? path : "";
  if (!p.empty() && p[0] != '/') {
    if (char* real = realpath(p.c_str(), nullptr)) {
      p = real;
      free(real);
    } else {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd)) p = std::string(cwd) + "/" + p;
    }
  }
  std::lock_guard lock(g_program_mutex);
  g_program_path_override = p;
}

int32_t program_path(char* buffer, int32_t size) { return copy_out(current_program_path(), buffer, size); }

int32_t module_dir(char* buffer, int32_t size) {
  const std::string p = current_program_path();
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return 0;
  return copy_out(p.substr(0, slash), buffer, size);
}

// ---- start at logon ----------------------------------------------------------

namespace {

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

std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  desktop_escape(quoted, out);
  return out;
}

}  // namespace

void desktop_exec_quote(const char* path, string& out) { out.assign_cstr(exec_value(path ? path : "").c_str()); }

void autostart_file_path(string& out) { out.assign_cstr(autostart_file().c_str()); }

bool autostart_is_set() {
  const std::string program = current_program_path();
  if (program.empty()) return false;
  int fd = open(autostart_file().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[4096];
  ssize_t r;
  while ((r = read(fd, buf, sizeof buf)) > 0 && data.size() < 65536) data.append(buf, static_cast<size_t>(r));
  close(fd);
  const std::string want = "Exec=" + exec_value(program);
  bool exec_ok = false, hidden = false, in_entry = false;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') in_entry = line == "[Desktop Entry]";
    else if (in_entry && line == want) exec_ok = true;
    else if (in_entry && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) hidden = true;
    pos = end + 1;
  }
  return exec_ok && !hidden;
}

int autostart_set(bool on) {
  const std::string file = autostart_file();
  if (!on) return unlink(file.c_str()) == 0 || errno == ENOENT ? 0 : errno;
  const std::string program = current_program_path();
  if (program.empty()) return ENOENT;
  if (int err = make_dir_chain(config_home() + "/autostart")) return err;
  std::string name;
  desktop_escape(base_name(program), name);
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec_value(program) +
                           "\nX-GNOME-Autostart-enabled=true\n";
  return write_file_atomically(file, text);
}

// ---- documents -----------------------------------------------------------------

namespace {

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
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) {
    debug_print("shell_open: cannot start xdg-open\n");
    return;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

int shell_open(const char* file) {
  if (!file || !*file) return 1;
  shell_open_fn hook = g_shell_hook.load();
  if (hook)
    hook(file);
  else
    default_shell_open(file);
  return 1;
}

void shell_open_set_hook(shell_open_fn hook) { g_shell_hook.store(hook); }

void os_stub() {}

// ---- file-type entries -----------------------------------------------------------

namespace {

std::string class_name(const char* app, const char* type) {
  return std::string(app ? app : "") + "." + (type ? type : "");
}

bool set_key(const std::string& key, const std::string& value) {
  return put_value(classes_file(), key.c_str(), SETTINGS_TEXT, value) == 0;
}

}  // namespace

bool file_assoc_write(const char* program, const char* app, const char* type, int icon) {
  if (!program || !app || !type) return false;
  const std::string cls = class_name(app, type);
  const std::string p = program;
  return set_key(cls, type) && set_key(cls + "\\DefaultIcon", p + "," + std::to_string(icon)) &&
         set_key(cls + "\\shell", "") && set_key(cls + "\\shell\\Open", std::string("Open with ") + app) &&
         set_key(cls + "\\shell\\Open\\command", "\"" + p + "\" \"%1\"");
}

bool file_assoc_set_type(const char* app, const char* type, const char* extension_key) {
  if (!extension_key || !*extension_key) return false;
  return set_key(extension_key, class_name(app, type));
}

bool file_assoc_check(const char* app, const char* type, const char* extension_key) {
  Entry e;
  if (!extension_key || !get_value(classes_file(), extension_key, e)) return false;
  return e.bytes.size() < 256 && e.bytes == class_name(app, type);
}

bool file_assoc_exists(const char* app, const char* type) {
  Entry e;
  return get_value(classes_file(), class_name(app, type).c_str(), e);
}

bool file_assoc_delete(const char* key) {
  if (!valid_name(key)) return false;
  bool removed = false;
  const std::string prefix = std::string(key) + "\\";
  int err = update_store(classes_file(), [&](Entries& e) {
    auto hit = e.end();
    for (auto it = e.begin(); it != e.end(); ++it) {
      if (strncasecmp(it->name.c_str(), prefix.c_str(), prefix.size()) == 0) return false;  // has sub-keys
      if (same_name(it->name, key)) hit = it;
    }
    if (hit == e.end()) return false;
    e.erase(hit);
    removed = true;
    return true;
  });
  return err == 0 && removed;
}

void shell_assoc_changed() {}

bool file_assoc_read_key(const char* key, string& out) {
  Entry e;
  if (!get_value(classes_file(), key, e)) return false;
  out.assign_cstr_n(e.bytes.c_str(), static_cast<int32_t>(e.bytes.size()));
  return true;
}

// ---- dialogs -------------------------------------------------------------------

struct DialogResult {
  std::vector<std::string> paths;
};

namespace {

struct ScriptedAnswer {
  bool ok;
  std::vector<std::string> paths;
};

std::mutex g_dialog_mutex;
std::deque<ScriptedAnswer> g_dialog_script;
std::atomic<dialog_hook_fn> g_dialog_hook{nullptr};
struct LastRequest {
  bool set = false;
  std::string title, description, extension, initial;
  DialogRequest req{};
} g_last_request;

bool run_dialog(int kind, uint32_t flags, const char* title, const char* description, const char* extension,
                const char* initial, DialogResult& result) {
  const std::string t = title ? title : "", d = description ? description : "", x = extension ? extension : "",
                    i = initial ? initial : "";
  {
    std::lock_guard lock(g_dialog_mutex);
    LastRequest& l = g_last_request;
    l.title = t;
    l.description = d;
    l.extension = x;
    l.initial = i;
    l.req = DialogRequest{kind, flags, l.title.c_str(), l.description.c_str(), l.extension.c_str(), l.initial.c_str()};
    l.set = true;
  }
  const DialogRequest req{kind, flags, t.c_str(), d.c_str(), x.c_str(), i.c_str()};
  if (dialog_hook_fn hook = g_dialog_hook.load()) return hook(&req, &result) && !result.paths.empty();
  std::lock_guard lock(g_dialog_mutex);
  if (g_dialog_script.empty()) return false;
  ScriptedAnswer a = std::move(g_dialog_script.front());
  g_dialog_script.pop_front();
  if (!a.ok || a.paths.empty()) return false;
  result.paths = std::move(a.paths);
  return true;
}

int choose_one(int kind, uint32_t flags, const char* title, string& path, const char* description,
               const char* extension) {
  DialogResult r;
  const std::string initial(path.c_str());
  if (!run_dialog(kind, flags, title, description, extension, initial.c_str(), r)) return 0;
  const std::string& chosen = r.paths.front();
  const int32_t len = static_cast<int32_t>(chosen.size());
  if (path.is_read_only()) return 0;
  if (path.can_grow() && len > path.capacity - 1) path.reserve(len, true);
  if (!path.buffer || len > path.capacity - 1) {
    debug_print("dialog: the chosen path is longer than %d bytes; ignored\n", path.capacity - 1);
    return 0;
  }
  path.assign_cstr(chosen.c_str());
  return 1;
}

}  // namespace

void dialog_result_add(DialogResult* result, const char* path) {
  if (result && path && *path) result->paths.emplace_back(path);
}

void dialog_set_hook(dialog_hook_fn hook) { g_dialog_hook.store(hook); }

void dialog_script_push(const char* path) {
  std::lock_guard lock(g_dialog_mutex);
  if (path)
    g_dialog_script.push_back(ScriptedAnswer{true, {path}});
  else
    g_dialog_script.push_back(ScriptedAnswer{false, {}});
}

void dialog_script_push_files(const char* const* paths, int count) {
  ScriptedAnswer a{true, {}};
  for (int i = 0; paths && i < count; ++i)
    if (paths[i] && *paths[i]) a.paths.emplace_back(paths[i]);
  a.ok = !a.paths.empty();
  std::lock_guard lock(g_dialog_mutex);
  g_dialog_script.push_back(std::move(a));
}

void dialog_script_clear() {
  std::lock_guard lock(g_dialog_mutex);
  g_dialog_script.clear();
  g_last_request.set = false;
}

int dialog_script_pending() {
  std::lock_guard lock(g_dialog_mutex);
  return static_cast<int>(g_dialog_script.size());
}

const DialogRequest* dialog_last_request() {
  std::lock_guard lock(g_dialog_mutex);
  return g_last_request.set ? &g_last_request.req : nullptr;
}

bool dialog_filter_accepts(const char* description, const char* extension, const char* file_name) {
  if (!description || !*description || !extension || !*extension) return true;
  if (!file_name) return false;
  const size_t n = strlen(file_name), e = strlen(extension);
  return n >= e && strcasecmp(file_name + n - e, extension) == 0;
}

int choose_open_file(const char* title, string& path, const char* description, const char* extension) {
  return choose_one(DIALOG_OPEN_FILE, DIALOG_FILE_MUST_EXIST, title, path, description, extension);
}

int choose_save_file(const char* title, string& path, const char* description, const char* extension) {
  return choose_one(DIALOG_SAVE_FILE, DIALOG_PATH_MUST_EXIST | DIALOG_HIDE_READ_ONLY | DIALOG_OVERWRITE_PROMPT,
                    title, path, description, extension);
}

int choose_folder(const char* title, string& path) {
  return choose_one(DIALOG_FOLDER, 0, title, path, "", "");
}

int choose_open_files(const char* title, dstring** files, int* count, const char* description,
                      const char* extension) {
  if (files) *files = nullptr;
  if (count) *count = 0;
  if (!files) return 0;
  DialogResult r;
  if (!run_dialog(DIALOG_OPEN_FILES, DIALOG_FILE_MUST_EXIST | DIALOG_ALLOW_MULTIPLE, title, description, extension,
                  "", r))
    return 0;
  const size_t n = r.paths.size();
  dstring* arr = new (std::nothrow) dstring[n];
  if (!arr) return 0;
  for (size_t i = 0; i < n; ++i) arr[i].assign_cstr(r.paths[i].c_str());
  *files = arr;
  if (count) *count = static_cast<int>(n);
  return static_cast<int>(n);
}

// ---- clipboard -------------------------------------------------------------------

namespace {

std::mutex g_clip_mutex;
clipboard_set_fn g_clip_set = nullptr;
clipboard_get_fn g_clip_get = nullptr;
bool g_clip_has = false;
std::string g_clip_text;

// The current text; false when there is none.
bool clip_fetch(std::string& out) {
  clipboard_get_fn get;
  {
    std::lock_guard lock(g_clip_mutex);
    get = g_clip_get;
    if (!get) {
      if (!g_clip_has) return false;
      out = g_clip_text;
      return true;
    }
  }
  dstring d;
  if (!get(&d)) return false;
  out.assign(d.c_str(), static_cast<size_t>(d.length));
  return true;
}

}  // namespace

void clipboard_set_hooks(clipboard_set_fn set, clipboard_get_fn get) {
  std::lock_guard lock(g_clip_mutex);
  g_clip_set = set;
  g_clip_get = get;
}

void clipboard_set_text(const char* text, int32_t length) {
  if (length < 0) length = 0;
  clipboard_set_fn set;
  {
    std::lock_guard lock(g_clip_mutex);
    set = g_clip_set;
    if (!set) {
      g_clip_has = text != nullptr;
      g_clip_text.assign(text ? text : "", text ? static_cast<size_t>(length) : 0);
      return;
    }
  }
  set(text ? text : "", text ? length : 0);
}

int32_t clipboard_get_text(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  std::string text;
  if (!clip_fetch(text)) return 0;
  const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t clipboard_text_size() {
  std::string text;
  if (!clip_fetch(text)) return 0;
  return static_cast<int32_t>(text.size() + 1);
}
