// Folders that refuse what some file systems refuse, through the file layer's
// step hook (file_set_step_hook): links (FAT answers EPERM), RENAME_EXCHANGE
// and RENAME_NOREPLACE (libfuse 2 folders and many network shares answer
// EINVAL). A StepHook also fails one step, ends the process at one, or lets a
// test look at the folder before each step.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "foundation/os/files.h"

enum : unsigned {
    REFUSE_LINK = 1u << FILE_STEP_LINK,
    REFUSE_EXCHANGE = 1u << FILE_STEP_RENAME_EXCHANGE,
    REFUSE_NOREPLACE = 1u << FILE_STEP_RENAME_NOREPLACE,
};

struct FolderKind {
    const char* name;
    unsigned refused;  // REFUSE_* bits
};

// Every kind of folder a save meets, most capable first.
inline constexpr FolderKind kFolderKinds[] = {
    {"every call", 0},
    {"no links (FAT)", REFUSE_LINK},
    {"no links, no exchange", REFUSE_LINK | REFUSE_EXCHANGE},
    {"no links, no rename flags (libfuse 2)", REFUSE_LINK | REFUSE_EXCHANGE | REFUSE_NOREPLACE},
};

// Installed for its scope.
class StepHook {
public:
    explicit StepHook(unsigned refused) : refused_(refused) { file_set_step_hook(&StepHook::call, intptr_t(this)); }
    ~StepHook() { file_set_step_hook(nullptr, 0); }
    StepHook(const StepHook&) = delete;
    StepHook& operator=(const StepHook&) = delete;

    int fail_at = -1;  // the step of this number (from 0, refused ones counted) fails
    int fail_errno = EIO;
    int exit_at = -1;  // the process ends with _exit(0) at the step of this number, before it
    // Called before each step is answered, refused ones too.
    std::function<void(int step, const std::string& from, const std::string& to)> before;
    int steps = 0;  // offered so far

private:
    static int call(int step, const char* from, const char* to, intptr_t user) {
        auto* self = reinterpret_cast<StepHook*>(user);
        const int n = self->steps++;
        if (self->before)
            self->before(step, from, to);
        if (n == self->exit_at)
            _exit(0);
        if (self->refused_ & (1u << step))
            return step == FILE_STEP_LINK ? EPERM : EINVAL;
        return n == self->fail_at ? self->fail_errno : 0;
    }
    unsigned refused_;
};
