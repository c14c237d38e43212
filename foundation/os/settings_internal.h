// Shared by the files of foundation/os/settings*: where Korvo keeps its files,
// the atomic file write, and the value store that both the program settings
// and the file-type keys are kept in.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace settings_detail {

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config.
std::string config_home();
// config_home() + "/korvo".
std::string korvo_dir();
// The store of the file-type keys, korvo_dir() + "/classes.settings".
std::string classes_file();
// mkdir -p with mode 0700 for what is missing; 0 or an errno value.
int make_dir_chain(const std::string& path);
// Writes a temporary file beside `file`, syncs it and renames it over `file`;
// 0 or an errno value (the temporary file is then removed).
int write_file_atomically(const std::string& file, const std::string& data);

// The running program's path (or the one a test set) and its last component.
std::string current_program_path();
std::string base_name(const std::string& path);

struct Entry {
    std::string name;
    int type;
    std::string bytes;
};
using Entries = std::vector<Entry>;

bool same_name(const std::string& a, const char* b);
bool valid_name(const char* name);

// One value of a store file; false when the name is invalid or missing.
bool store_get(const std::string& file, const char* name, Entry& out);
// Sets one value (adds it or replaces it, type included); 0 or an errno value.
int store_put(const std::string& file, const char* name, int type, std::string bytes);
// Locked read-modify-write of a store file. `change` answers false to leave
// the file as it is. A file that could not be read whole is kept beside it
// before it is replaced. 0 or an errno value.
int store_update(const std::string& file, const std::function<bool(Entries&)>& change);

}  // namespace settings_detail
