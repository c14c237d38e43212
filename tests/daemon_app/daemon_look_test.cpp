// The settings window as a person sees it: the whole program's start-up path
// (headless host, the software renderer, the built-in fonts and art) at 1x and
// 2x, compared with stored pictures in reference/.
//
// KORVO_LOOK_UPDATE=1 writes the references anew (look at them before you
// commit them); KORVO_LOOK_OUT=<folder> also writes every picture taken, so
// that a failing run can be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "daemon_app/daemon_app.h"
#include "daemon_app/daemon_windows.h"
#include "foundation/os/settings.h"
#include "host/midi.h"
#include "host/native.h"
#include "platform/image/imagefile.h"
#include "platform/render/render_start.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "ports/kbmouse.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top to bottom, 0x00RRGGBB
};

std::string reference_dir() { return std::string(KORVO_SOURCE_DIR) + "/tests/daemon_app/reference/"; }

bool write_png(const Picture& p, const std::string& path) {
    std::vector<uint8_t> rgb(size_t(p.width) * p.height * 3);
    for (size_t i = 0; i < p.argb.size(); ++i) {
        rgb[i * 3] = uint8_t(p.argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(p.argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(p.argb[i]);
    }
    std::vector<uint8_t> out(rgb.size() * 2 + 4096);
    size_t n = out.size();
    if (!png_encode_rgb_to_memory(rgb.data(), p.width, p.height, out.data(), &n))
        return false;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(n));
    return bool(f);
}

bool read_png(const std::string& path, Picture* p) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PIXMAP* pm = bytes.empty() ? nullptr : png_decode_from_memory(bytes.data(), bytes.size());
    if (!pm)
        return false;
    p->width = pm->width;
    p->height = pm->height;
    const uint32_t* px = reinterpret_cast<const uint32_t*>(pm->data());
    p->argb.assign(px, px + size_t(p->width) * p->height);
    for (uint32_t& v : p->argb)
        v &= 0xFFFFFF;
    imagefile_free(pm);
    return true;
}

// Pixels whose channels differ by more than `tolerance`; anti-aliased edges
// may move a little between FreeType and librsvg versions, shapes may not.
int differing(const Picture& a, const Picture& b, int tolerance) {
    int n = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const int d = int((a.argb[i] >> s) & 0xFF) - int((b.argb[i] >> s) & 0xFF);
            if (d > tolerance || d < -tolerance) {
                ++n;
                break;
            }
        }
    return n;
}

class DaemonLook : public ::testing::Test {
protected:
    void TearDown() override {
        DaemonProgram& p = daemon_program();
        if (started_) {
            p.service.Stop(0);
            if (p.kbmouse_port)
                KBMOUSE.DestroyVirtualPort(p.kbmouse_port);
            p.kbmouse_port = nullptr;
            if (window_is_live(p.settings_window))
                window_destroy(p.settings_window);
            p.service.SetView(nullptr);
            daemon_program_reset();
            kbmouse_free_ports();
            host_midi_inproc_enable(false);
            window_system_stop();
        }
        platform_shutdown();
        shell_hooks() = ShellHooks{};
        display_set_dpi_scale(1.0f);
    }

    // The program's own start-up at the given desktop DPI, then the settings
    // window with two restored connections.
    void start(float dpi) {
        ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
        host_headless_set_dpi(dpi);
        const HostMonitor monitor = {{0, 0, 1280, 800}, {0, 0, 1280, 800}};
        host_headless_set_monitors(&monitor, 1);
        shell_state_reset();
        shell_hooks() = ShellHooks{};
        shell_install_platform_hooks();
        window_system_install_hooks();
        render_set_backend(RENDER_BACKEND_DIRECT3D);
        ASSERT_TRUE(platform_init());
        resource_startup();
        ShellHooks& h = shell_hooks();
        if (h.resource_scale_mode)
            h.resource_scale_mode(display_get_dpi_scale() > 1.0f ? 1 : 0);
        // The widget classes keep their skin records for the life of the
        // program: an earlier test in this process served them at its density.
        resource_reload_all();
        if (h.raster_tables_init)
            h.raster_tables_init();
        if (h.fonts_register)
            h.fonts_register();
        ASSERT_EQ(window_system_start(), 1);
        started_ = true;

        settings_set_program("daemon");
        host_midi_inproc_enable(true);
        host_midi_inproc_setup(2);
        daemon_program_reset();
        gui_register_widget_classes();
        DaemonProgram& p = daemon_program();
        p.service.config.udp_port = 0;
        p.service.config.bind_address = 0x7F000001u;
        p.service.config.broadcast = {0x7F0000FFu, 8001};
        p.service.config.local = {0x7F000001u, 8001};
        p.service.config.host_name.assign_cstr("studio");
        p.service.SetView(&daemon_widget_view());
        ASSERT_TRUE(p.service.Start(DAEMON_FLAGS_DAEMON & ~uint32_t(DAEMON_BLOCKING_UDP)));
        p.service.RescanMidiPorts();
        p.service.ApplyPending();
        ASSERT_TRUE(p.service.RestorePort("Korvo Loopback 1", 0, 0, "tablet", "Synth", 0));
        ASSERT_TRUE(p.service.RestorePort("Korvo Loopback 2", 0, 1, "tablet", "Pads", 0));
        p.window_rect = DaemonWindowRect{};  // as a first start opens it
        window_ = daemon_open_settings_window();
        ASSERT_NE(window_, nullptr);
        if (WINDOW* list = daemon_widget_view().connection_list())
            list_select_row(list_get_first_row(list));
    }

    // What the settings window's native window last presented.
    Picture shot() {
        for (int i = 0; i < 3; ++i)
            window_system_frame(1);
        Picture p;
        const uint32_t* px = nullptr;
        EXPECT_TRUE(window_ && window_->native &&
                    host_headless_image(window_->native->handle, &px, &p.width, &p.height));
        if (!px)
            return p;
        p.argb.assign(px, px + size_t(p.width) * p.height);
        for (uint32_t& v : p.argb)
            v &= 0xFFFFFF;
        return p;
    }

    void compare(const Picture& got, const std::string& name) {
        ASSERT_GT(got.width, 0);
        if (const char* out = std::getenv("KORVO_LOOK_OUT"))
            write_png(got, std::string(out) + "/" + name);
        const std::string path = reference_dir() + name;
        const char* update = std::getenv("KORVO_LOOK_UPDATE");
        if (update && *update == '1') {
            ASSERT_TRUE(write_png(got, path)) << path;
            return;
        }
        Picture want;
        ASSERT_TRUE(read_png(path, &want)) << "no reference " << path << " (KORVO_LOOK_UPDATE=1 writes it)";
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        // A few hundred pixels of anti-aliasing may shift; a moved widget or
        // a changed colour changes thousands.
        EXPECT_LE(differing(got, want, 24), got.width * got.height / 200) << name;
    }

    TempDir home;
    ScopedEnv config_home{"XDG_CONFIG_HOME", home.path().c_str()};
    WINDOW* window_ = nullptr;
    bool started_ = false;
};

TEST_F(DaemonLook, SettingsWindowAtSingleDensity) {
    start(96.0f);
    const Picture p = shot();
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 400);
    compare(p, "settings_1x.png");
}

TEST_F(DaemonLook, SettingsWindowAtDoubleDensity) {
    start(192.0f);
    const Picture p = shot();
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 800);
    compare(p, "settings_2x.png");
}

}  // namespace
