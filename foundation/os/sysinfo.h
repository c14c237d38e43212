// Monitors and work areas, the desktop rectangle, the host's name and IPv4
// addresses, the emulated network-interface record, device status and the
// system-information record.
//
// Monitors come from the platform layer through a hook; without one a
// configurable set of virtual monitors answers (one 1920x1080 monitor by
// default). The host name and the address list can be replaced for tests.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// ---- monitors ------------------------------------------------------------------

struct OsMonitorRec;
typedef OsMonitorRec* os_monitor;

// One monitor: its full rectangle and its work area (without task bars), in
// pixels of the virtual screen.
struct OS_MONITOR_INFO {
    int x, y, width, height;
    int work_x, work_y, work_width, work_height;
};

// A rectangle record: x, y, width, height.
struct OS_RECT {
    int x, y, width, height;
};

constexpr int OS_MONITOR_MAX = 16;

// The platform's enumeration: fills up to `max` records, returns the count.
typedef int (*monitor_enum_fn)(OS_MONITOR_INFO* out, int max);
void monitors_set_hook(monitor_enum_fn hook);  // null: the virtual monitors
// The virtual monitors used without a hook (count 0 restores the default).
void monitors_set_virtual(const OS_MONITOR_INFO* list, int count);

os_monitor os_monitor_first();             // null when there is none
os_monitor os_monitor_next(os_monitor m);  // null after the last or for null
// The monitor's work area; 1, or 0 for null/unknown (outputs untouched).
int os_monitor_rect(os_monitor m, int* x, int* y, int* width, int* height);
// The full rectangle / work area of the monitor nearest to a rectangle (the
// largest overlap, else the smallest distance). Outputs untouched when there
// is no monitor.
void os_monitor_rect_near(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height);
void os_work_area_near(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height);
void display_monitor_rect(int x, int y, int width, int height, OS_RECT* out);
void display_work_area(int x, int y, int width, int height, OS_RECT* out);

// ---- desktop rectangle -----------------------------------------------------------

// Takes the desktop rectangle: the union of every monitor's work area and the
// point (0, 0). Until then it is 0, 0, 4096, 1536. Called at start-up.
void display_desktop_init();
OS_RECT* display_desktop_rect(OS_RECT* out);
void display_desktop_get(int* x, int* y, int* width, int* height);
int display_desktop_x();
int display_desktop_y();
int display_desktop_width();
int display_desktop_height();

// ---- host and network ----------------------------------------------------------

// The host name (at most 255 bytes) into the string; always true.
bool net_host_name(string& out);
// Replaces the host name for tests (null restores the system's).
void net_set_host_name(const char* name);

// This computer's IPv4 addresses (host order), non-loopback ones first.
int net_local_address_count();
uint32_t net_local_address(int index);  // 0 past the end
// Replaces the address list for tests (count < 0 restores the system's).
void net_set_local_addresses(const uint32_t* list, int count);

// The emulated network-interface record.
struct NET_SETTINGS {
    cstring<16> name;           // empty
    int32_t link[3];            // 1, 100, 1 at every fill
    int32_t address_from_host;  // 1 at start: only then are address, mask, gateway filled
    int32_t reserved[5];        // 0 at every fill
    int32_t minus_one;          // -1 at start
    uint32_t address;           // most significant byte = first byte of the dotted form
    uint32_t mask;              // 0xFFFFFF00
    uint32_t gateway;           // the address with its last byte 1
    uint32_t mac_high;          // 0x001F2021
    uint16_t mac_low;           // 0x1234
    uint8_t rest_bytes[2];
    int32_t rest_words[11];
};

// Fills the process-wide record from the index-th address and copies it out;
// 1, or 0 for a negative index or one past the last address (nothing changed).
int net_interface_info(int index, NET_SETTINGS* out);
void net_settings_copy(NET_SETTINGS* dst, const NET_SETTINGS* src);
// Copies into the process-wide record; 0 for a negative index, else 1.
int net_settings_set(int index, const NET_SETTINGS* src);

// ---- device status and system information ----------------------------------------

// The accelerometer read: false here and nothing is written.
bool device_is_busy(float* x, float* y, float* z);
float device_battery_level();  // 1.0

struct SYSTEM_INFO_RECORD {
    int clock_rate;    // 80,000,000
    float frame_load;  // time between the last two presents / (1/60 s)
};
// Copies the record into `out` when given; returns the process-wide record.
SYSTEM_INFO_RECORD* system_info_get(SYSTEM_INFO_RECORD* out);
void system_info_set_frame_load(float load);
