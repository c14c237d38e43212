// Korvo Daemon. Until the daemon exists, its application main does the
// least: one instance per user, the tray icon (or a window where there is no
// notification area), the main loop until the end.
#include "apps/placeholder_window.h"
#include "platform/shell/instance.h"
#include "platform/shell/shell.h"

namespace {

constexpr int kOpen = 0x6F70656E;  // 'open'
constexpr int kExit = 0x65786974;  // 'exit'

intptr_t on_tray(WINDOW*, int, intptr_t command, intptr_t, intptr_t) {
  if (command == kExit) app_quit(0);
  if (command == kOpen && !native_window_main()) placeholder_window_open("Korvo Daemon", 0xFF182028u);
  return 0;
}

}  // namespace

int daemon_main(int argc, char** argv) {
  if (!single_instance(argc, argv, "KVDM")) return 0;
  static const TrayEntry kEntries[] = {{"Open", 0, kOpen}, {"Exit", 0, kExit}};
  if (!tray_icon_set(on_tray, kEntries, 2)) placeholder_window_open("Korvo Daemon", 0xFF182028u);
  while (main_loop_step()) {
  }
  placeholder_window_close();
  tray_icon_set(nullptr, nullptr, 0);
  return 0;
}

int main(int argc, char** argv) { return program_entry(argc, argv, daemon_main); }
