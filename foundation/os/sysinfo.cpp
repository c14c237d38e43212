/*
 * Answers queries about monitors, the desktop rectangle, the host name, IPv4 addresses and system
 * information from process-wide state, with one mutex per group. Monitor queries take a fresh
 * snapshot through enumerate() and work on that copy without a lock. The desktop rectangle is
 * instead stored by display_desktop_init and stays as it was until the next call, even if the
 * monitors change. Network queries fetch the address list first and lock again for the shared
 * record, because the mutex is not recursive.
 */
#include "foundation/os/sysinfo.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

// ---- monitors ------------------------------------------------------------------

std::mutex g_mon_mutex;
monitor_enum_fn g_mon_hook = nullptr;
std::vector<OS_MONITOR_INFO> g_virtual = {{0, 0, 1920, 1080, 0, 0, 1920, 1080}};

std::vector<OS_MONITOR_INFO> enumerate() {
    // The hook is copied under the lock but called after its release, so it may itself call
    // monitors_set_hook or monitors_set_virtual without a deadlock.
    monitor_enum_fn hook;
    {
        std::lock_guard lock(g_mon_mutex);
        hook = g_mon_hook;
        if (!hook)
            return g_virtual;
    }
    OS_MONITOR_INFO buf[OS_MONITOR_MAX];
    int n = hook(buf, OS_MONITOR_MAX);
    // The count comes from the hook, so it is limited before it is used to read buf: -1 gives an
    // empty list, 20 gives 16 records.
    n = std::clamp(n, 0, OS_MONITOR_MAX);
    return std::vector<OS_MONITOR_INFO>(buf, buf + n);
}

// A handle is a list position plus one, never a pointer to follow; the offset keeps null free to
// mean "none". It names a position, so after the list changes it may stand for another monitor.
os_monitor handle_of(size_t index) { return reinterpret_cast<os_monitor>(static_cast<uintptr_t>(index + 1)); }

long long overlap(int l, int t, int r, int b, int x, int y, int w, int h) {
    const long long ix = std::max(0LL, static_cast<long long>(std::min(r, x + w)) - std::max(l, x));
    const long long iy = std::max(0LL, static_cast<long long>(std::min(b, y + h)) - std::max(t, y));
    return ix * iy;
}

// The squared distance is enough because nearest() only compares results. For l = 2000, r = 2100
// and a monitor ending at 1920, dx is 2000 - 1920 = 80.
long long distance2(int l, int t, int r, int b, int x, int y, int w, int h) {
    // Gap between the two rectangles on each axis (0 when they overlap there).
    const long long dx = std::max({0LL, static_cast<long long>(x) - r, static_cast<long long>(l) - (x + w)});
    const long long dy = std::max({0LL, static_cast<long long>(y) - b, static_cast<long long>(t) - (y + h)});
    return dx * dx + dy * dy;
}

// Returns a pointer into `mons`, so the caller must keep that vector alive while using it; null
// means the list is empty. Strict comparisons let the earlier monitor win a tie.
const OS_MONITOR_INFO* nearest(const std::vector<OS_MONITOR_INFO>& mons, int l, int t, int r, int b) {
    const OS_MONITOR_INFO* best = nullptr;
    long long best_overlap = 0;
    for (const auto& m : mons) {
        long long o = overlap(l, t, r, b, m.x, m.y, m.width, m.height);
        if (o > best_overlap) {
            best_overlap = o;
            best = &m;
        }
    }
    if (best)
        return best;
    // Reached when nothing overlaps, which includes a rectangle of zero size: one lying inside a
    // monitor has distance 0 there and still finds it.
    long long best_d = LLONG_MAX;
    for (const auto& m : mons) {
        long long d = distance2(l, t, r, b, m.x, m.y, m.width, m.height);
        if (d < best_d) {
            best_d = d;
            best = &m;
        }
    }
    return best;
}

void put(int* p, int v) {
    if (p)
        *p = v;
}

// ---- desktop ---------------------------------------------------------------------

std::mutex g_desk_mutex;
OS_RECT g_desktop = {0, 0, 4096, 1536};

OS_RECT desktop() {
    std::lock_guard lock(g_desk_mutex);
    return g_desktop;
}

// ---- network ---------------------------------------------------------------------

std::mutex g_net_mutex;
bool g_host_override = false;
std::string g_host_name;
bool g_addr_override = false;
std::vector<uint32_t> g_addresses;

// Built on first use and never freed. The reference is unguarded, so callers must hold g_net_mutex
// for as long as they use it.
NET_SETTINGS& net_record() {
    static NET_SETTINGS* rec = [] {
        auto* r = new NET_SETTINGS();
        std::memset(r->link, 0, sizeof r->link);
        r->address_from_host = 1;
        std::memset(r->reserved, 0, sizeof r->reserved);
        r->minus_one = -1;
        r->address = 0;
        r->mask = 0;
        r->gateway = 0;
        r->mac_high = 0;
        r->mac_low = 0;
        std::memset(r->rest_bytes, 0, sizeof r->rest_bytes);
        std::memset(r->rest_words, 0, sizeof r->rest_words);
        return r;
    }();
    return *rec;
}

std::vector<uint32_t> system_addresses() {
    std::vector<uint32_t> outside, loop;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return outside;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test has to come before the
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        // In host order the first dotted byte is on top, so 0x7F000001 >> 24 gives 127 and goes to
        // the loopback list.
        const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        auto& dst = (ip >> 24) == 127 ? loop : outside;
        if (std::find(dst.begin(), dst.end(), ip) == dst.end())
            dst.push_back(ip);
    }
    freeifaddrs(list);
    outside.insert(outside.end(), loop.begin(), loop.end());
    return outside;
}

// An override with an empty list still counts and reports no addresses; the system is asked only
// when there is no override.
std::vector<uint32_t> addresses() {
    {
        std::lock_guard lock(g_net_mutex);
        if (g_addr_override)
            return g_addresses;
    }
    return system_addresses();
}

std::mutex g_info_mutex;
SYSTEM_INFO_RECORD g_info = {80000000, 0.0f};

}  // namespace

// ---- monitors ------------------------------------------------------------------

void monitors_set_hook(monitor_enum_fn hook) {
    std::lock_guard lock(g_mon_mutex);
    g_mon_hook = hook;
}

void monitors_set_virtual(const OS_MONITOR_INFO* list, int count) {
    std::lock_guard lock(g_mon_mutex);
    if (!list || count <= 0) {
        g_virtual = {{0, 0, 1920, 1080, 0, 0, 1920, 1080}};
        return;
    }
    // The list is copied, up to OS_MONITOR_MAX records. While a hook is set it has no visible
    // effect, since enumerate() prefers the hook.
    g_virtual.assign(list, list + std::min(count, OS_MONITOR_MAX));
}

os_monitor os_monitor_first() { return enumerate().empty() ? nullptr : handle_of(0); }

os_monitor os_monitor_next(os_monitor m) {
    if (!m)
        return nullptr;
    // Handle 1 is index 0, so its value 1 is already the index of the following monitor.
    const size_t next = reinterpret_cast<uintptr_t>(m);  // index of m + 1
    return next < enumerate().size() ? handle_of(next) : nullptr;
}

int os_monitor_rect(os_monitor m, int* x, int* y, int* width, int* height) {
    if (!m)
        return 0;
    const auto mons = enumerate();
    const size_t index = reinterpret_cast<uintptr_t>(m) - 1;
    if (index >= mons.size())
        return 0;
    const OS_MONITOR_INFO& i = mons[index];
    put(x, i.work_x);
    put(y, i.work_y);
    put(width, i.work_width);
    put(height, i.work_height);
    return 1;
}

void os_monitor_rect_near(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height) {
    const auto mons = enumerate();
    const OS_MONITOR_INFO* m = nearest(mons, left, top, right, bottom);
    if (!m)
        return;
    put(x, m->x);
    put(y, m->y);
    put(width, m->width);
    put(height, m->height);
}

void os_work_area_near(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height) {
    const auto mons = enumerate();
    const OS_MONITOR_INFO* m = nearest(mons, left, top, right, bottom);
    if (!m)
        return;
    put(x, m->work_x);
    put(y, m->work_y);
    put(width, m->work_width);
    put(height, m->work_height);
}

void display_monitor_rect(int x, int y, int width, int height, OS_RECT* out) {
    if (out)
        os_monitor_rect_near(x, y, x + width, y + height, &out->x, &out->y, &out->width, &out->height);
}

void display_work_area(int x, int y, int width, int height, OS_RECT* out) {
    if (out)
        os_work_area_near(x, y, x + width, y + height, &out->x, &out->y, &out->width, &out->height);
}

// ---- desktop ---------------------------------------------------------------------

void display_desktop_init() {
    // Starting from zeros keeps the origin inside the result. Work areas 1920 wide at x = -1920
    // and x = 0 give l = -1920, r = 1920 and a width of 3840.
    int l = 0, t = 0, r = 0, b = 0;
    for (const auto& m : enumerate()) {
        l = std::min(l, m.work_x);
        t = std::min(t, m.work_y);
        r = std::max(r, m.work_x + m.work_width);
        b = std::max(b, m.work_y + m.work_height);
    }
    // Locked only for the store, so that a hook run by enumerate() may read the desktop rectangle.
    std::lock_guard lock(g_desk_mutex);
    g_desktop = OS_RECT{l, t, r - l, b - t};
}

OS_RECT* display_desktop_rect(OS_RECT* out) {
    if (out)
        *out = desktop();
    return out;
}

void display_desktop_get(int* x, int* y, int* width, int* height) {
    // One copy serves the four outputs, so they belong together; the single getters below each
    // lock anew and may straddle a display_desktop_init.
    const OS_RECT d = desktop();
    put(x, d.x);
    put(y, d.y);
    put(width, d.width);
    put(height, d.height);
}

int display_desktop_x() { return desktop().x; }
int display_desktop_y() { return desktop().y; }
int display_desktop_width() { return desktop().width; }
int display_desktop_height() { return desktop().height; }

// ---- host and network ----------------------------------------------------------

bool net_host_name(string& out) {
    {
        std::lock_guard lock(g_net_mutex);
        if (g_host_override) {
            out.assign_cstr_n(g_host_name.c_str(), 255);
            return true;
        }
    }
    // One byte is held back from gethostname so that a truncated name still ends in a zero. On
    // failure the name becomes empty.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        buf[0] = 0;
    buf[255] = 0;
    out.assign_cstr(buf);
    return true;
}

void net_set_host_name(const char* name) {
    std::lock_guard lock(g_net_mutex);
    // Null ends the override, while "" is an override with an empty name.
    g_host_override = name != nullptr;
    g_host_name = name ? name : "";
}

int net_local_address_count() { return static_cast<int>(addresses().size()); }

uint32_t net_local_address(int index) {
    const auto a = addresses();
    return index >= 0 && static_cast<size_t>(index) < a.size() ? a[static_cast<size_t>(index)] : 0;
}

void net_set_local_addresses(const uint32_t* list, int count) {
    std::lock_guard lock(g_net_mutex);
    // A count of 0, or a null list with a positive count, overrides with an empty list; only a
    // negative count ends the override.
    g_addr_override = count >= 0;
    g_addresses.assign(list && count > 0 ? list : nullptr, list && count > 0 ? list + count : nullptr);
}

int net_interface_info(int index, NET_SETTINGS* out) {
    if (index < 0)
        return 0;
    // Must come before the lock below, as addresses() takes the same mutex. Checking the index
    // here also leaves the record unchanged on failure.
    const auto a = addresses();
    if (static_cast<size_t>(index) >= a.size())
        return 0;
    NET_SETTINGS copy;
    {
        std::lock_guard lock(g_net_mutex);
        NET_SETTINGS& r = net_record();
        // These fields are rewritten at each fill, so values given to net_settings_set for them do
        // not last; name, minus_one and the rest_ fields do.
        r.link[0] = 1;
        r.link[1] = 100;
        r.link[2] = 1;
        std::memset(r.reserved, 0, sizeof r.reserved);
        // Once net_settings_set has stored a 0 here, the address, mask and gateway it stored are
        // kept. Otherwise an address ending in 57 gets a gateway ending in 1.
        if (r.address_from_host) {
            r.address = a[static_cast<size_t>(index)];
            r.mask = 0xFFFFFF00u;
            r.gateway = (r.address & 0xFFFFFF00u) + 1;
        }
        r.mac_high = 0x001F2021u;
        r.mac_low = 0x1234;
        net_settings_copy(&copy, &r);
    }
    if (out)
        net_settings_copy(out, &copy);
    return 1;
}

void net_settings_copy(NET_SETTINGS* dst, const NET_SETTINGS* src) {
    if (!dst || !src || dst == src)
        return;
    dst->name.assign(src->name);
    std::memcpy(dst->link, src->link, sizeof dst->link);
    dst->address_from_host = src->address_from_host;
    std::memcpy(dst->reserved, src->reserved, sizeof dst->reserved);
    dst->minus_one = src->minus_one;
    dst->address = src->address;
    dst->mask = src->mask;
    dst->gateway = src->gateway;
    dst->mac_high = src->mac_high;
    dst->mac_low = src->mac_low;
    std::memcpy(dst->rest_bytes, src->rest_bytes, sizeof dst->rest_bytes);
    std::memcpy(dst->rest_words, src->rest_words, sizeof dst->rest_words);
}

int net_settings_set(int index, const NET_SETTINGS* src) {
    if (index < 0)
        return 0;
    // The index is checked only for its sign, since a single record serves every interface.
    std::lock_guard lock(g_net_mutex);
    net_settings_copy(&net_record(), src);
    return 1;
}

// ---- device status and system information ----------------------------------------

bool device_is_busy(float*, float*, float*) { return false; }

float device_battery_level() { return 1.0f; }

SYSTEM_INFO_RECORD* system_info_get(SYSTEM_INFO_RECORD* out) {
    std::lock_guard lock(g_info_mutex);
    if (out)
        *out = g_info;
    // Only the copy into `out` is made under the lock; the pointer refers to the live record,
    // which system_info_set_frame_load goes on changing.
    return &g_info;
}

void system_info_set_frame_load(float load) {
    std::lock_guard lock(g_info_mutex);
    g_info.frame_load = load;
}
