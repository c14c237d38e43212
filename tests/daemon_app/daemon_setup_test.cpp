// The saved connections ("Setup") and the saved window rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "daemon_app/daemon_app.h"
#include "foundation/os/settings.h"
#include "ports/port_handler.h"
#include "support/temp_dir.h"

namespace {

// A copy of one port's fields that stays valid after the list's mutex is released. With found
// false the other fields keep their defaults.
struct PortView {
    bool found = false;
    int wanted = 0;
    std::string host, remote;
};

// Looks the port up and copies its strings under the list's mutex, because the pointer from find
// refers to the list's own entry. There is no return between lock and unlock.
PortView port(DAEMON& d, const char* name, int kind, int direction) {
    PortView v;
    SHAREDPORTLIST& l = d.ports(kind, direction);
    mutex_lock(l.mutex);
    if (SHAREDPORT* p = l.find(name)) {
        v.found = true;
        v.wanted = p->wanted;
        v.host = p->remote_host.c_str();
        v.remote = p->remote_port_name.c_str();
    }
    mutex_unlock(l.mutex);
    return v;
}

// Adds up all four lists, two kinds by two directions, so a port that landed in the wrong list is
// still counted.
int port_count(DAEMON& d) {
    int n = 0;
    for (int k = 0; k < 2; ++k)
        for (int t = 0; t < 2; ++t)
            n += d.ports(k, t).count;
    return n;
}

// The setup text as a std::string, copied out before the local dstring goes away.
std::string written(DAEMON& d) {
    dstring text;
    daemon_setup_write(d, text);
    return text.c_str();
}

}  // namespace

// Writes four ports, reads them into a second service and writes again. The third case holds "/>"
// and an element's opening inside its names, so a reader that ended an element at the first "/>"
// would fail here.
TEST(DaemonSetup, RoundTripKeepsEveryNameExactly) {
    // Names as peers may send them: quotes, backslashes, markup, 8-bit bytes.
    const struct {
        const char* local;
        // The two list indices: kind 0 is written as MIDITARGET and 1 as KBMOUSETARGET, and type
        // is the direction within that kind.
        int kind, type;
        const char* host;
        const char* remote;
    } cases[] = {
        {"Korvo Loopback 1", 0, 0, "tablet", "Synth"},
        {"Keys \"A\" \\ B", 0, 1, "host \"x\"", "C:\\ports\\in"},
        {"<b>/> & co", 1, 0, "t/>ab<let", "a\"/><MIDITARGET"},
        {"Caf\xe9 \xbb\xab", 1, 1, "studio-2", "Pad \xe9"},
    };
    DAEMON a;
    for (const auto& c : cases)
        ASSERT_TRUE(a.RestorePort(c.local, c.kind, c.type, c.host, c.remote, 0)) << c.local;
    const std::string text = written(a);
    // One line end for each port, so counting them counts the elements.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;

    DAEMON b;
    EXPECT_EQ(daemon_setup_read(b, text.c_str()), 4);
    EXPECT_EQ(port_count(b), 4);
    for (const auto& c : cases) {
        PortView v = port(b, c.local, c.kind, c.type);
        EXPECT_TRUE(v.found) << c.local;
        // Reading marks the port as wanted. Without that mark the second service would leave it
        // out when it writes.
        EXPECT_EQ(v.wanted, 1) << c.local;
        EXPECT_EQ(v.host, c.host);
        EXPECT_EQ(v.remote, c.remote);
    }
    // Equal text the second time shows that neither the order nor the escaping drifts over
    // repeated saves.
    EXPECT_EQ(written(b), text);
}

// The ports are restored in the reverse of the expected order. The text must follow the lists,
// MIDI direction 0, MIDI direction 1, then keyboard and mouse, and not the order of the calls.
TEST(DaemonSetup, WritesListsInOrderWithTypeOfTheDirection) {
    DAEMON d;
    d.RestorePort("KbOut", 1, 1, "h", "r", 0);
    d.RestorePort("MidiOut", 0, 1, "h", "r", 0);
    d.RestorePort("MidiIn", 0, 0, "h", "r", 0);
    EXPECT_EQ(written(d),
              "<MIDITARGET type=\"0\" local=\"MidiIn\" host=\"h\" remote=\"r\"/>\n"
              "<MIDITARGET type=\"1\" local=\"MidiOut\" host=\"h\" remote=\"r\"/>\n"
              "<KBMOUSETARGET type=\"1\" local=\"KbOut\" host=\"h\" remote=\"r\"/>\n");
}

// The result counts the elements accepted, 2 here, while the list holds one port: the second
// element finds the port by name and replaces its host and remote name.
TEST(DaemonSetup, DuplicateElementsUpdateOnePortAndTheLastWins) {
    DAEMON d;
    EXPECT_EQ(daemon_setup_read(d,
                                "<MIDITARGET type=\"0\" local=\"Keys\" host=\"one\" remote=\"A\"/>\n"
                                "<MIDITARGET type=\"0\" local=\"Keys\" host=\"two\" remote=\"B\"/>\n"),
              2);
    EXPECT_EQ(d.ports(0, 0).count, 1);
    PortView v = port(d, "Keys", 0, 0);
    EXPECT_EQ(v.host, "two");
    EXPECT_EQ(v.remote, "B");
}

// Three ports, one line. "No Host" has lost its host and "Dropped" its connection, and either is
// enough to be left out.
TEST(DaemonSetup, OnlyWantedPortsWithHostAndRemoteAreWritten) {
    DAEMON d;
    ASSERT_TRUE(d.RestorePort("Kept", 0, 0, "tablet", "Synth", 0));
    ASSERT_TRUE(d.RestorePort("No Host", 0, 0, "tablet", "Synth", 0));
    ASSERT_TRUE(d.ConnectPort("No Host", 0, 0, nullptr, 0, 0, "Synth"));  // wanted, host cleared
    ASSERT_TRUE(d.RestorePort("Dropped", 0, 1, "tablet", "Fader", 0));
    ASSERT_TRUE(d.ConnectPort("Dropped", 0, 1, nullptr, 0, 0, nullptr));  // disconnected: not wanted
    // Still wanted, so it is the empty host alone that keeps this port out of the text.
    EXPECT_EQ(port(d, "No Host", 0, 0).wanted, 1);
    EXPECT_EQ(written(d), "<MIDITARGET type=\"0\" local=\"Kept\" host=\"tablet\" remote=\"Synth\"/>\n");
}

// The service accepts all three names, so the writer has to guard the file. A port with a line
// break in a name is left out whole, while a quote is escaped and kept.
TEST(DaemonSetup, HostileNamesCannotAddLines) {
    const char* injected = "x\"/>\n<KBMOUSETARGET type=\"1\" local=\"Mouse and Keyboard\" host=\"evil\" remote=\"p";
    DAEMON d;
    ASSERT_TRUE(d.RestorePort(injected, 0, 0, "tablet", "Synth", 0));      // a line break in a port name
    ASSERT_TRUE(d.RestorePort("Keys", 0, 1, "evil\r\nhost", "Synth", 0));  // in a host name
    ASSERT_TRUE(d.RestorePort("Quote", 0, 1, "t\" host=\"evil", "S", 0));  // a quote without a line break
    const std::string text = written(d);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // The tag would occur only as part of the first port's name, so its absence shows that nothing
    // of that port was written.
    EXPECT_EQ(text.find("KBMOUSETARGET"), std::string::npos);

    DAEMON back;
    EXPECT_EQ(daemon_setup_read(back, text.c_str()), 1);
    EXPECT_EQ(port_count(back), 1);
    // The quote comes back as part of the host's name and does not end the attribute early.
    EXPECT_EQ(port(back, "Quote", 0, 1).host, "t\" host=\"evil");
    EXPECT_FALSE(port(back, "Mouse and Keyboard", 1, 1).found);
}

TEST(DaemonSetup, ReaderRefusesWhatTheWriterNeverWrites) {
    // One byte over the longest name accepted, which is 255.
    const std::string too_long(256, 'n');
    const struct {
        std::string text;
        // Both the reader's result and the number of ports afterwards: a refused element must not
        // leave a port behind.
        int taken;
    } cases[] = {
        {"<MIDITARGET type=\"2\" local=\"a\" host=\"h\" remote=\"r\"/>", 0},
        {"<MIDITARGET type=\"x\" local=\"a\" host=\"h\" remote=\"r\"/>", 0},
        {"<MIDITARGET local=\"a\" host=\"h\" remote=\"r\"/>", 1},  // type defaults to 0
        {"<MIDITARGET type=\"0\" local=\"a\" host=\"h\"/>", 0},
        {"<MIDITARGET type=\"0\" local=\"\" host=\"h\" remote=\"r\"/>", 0},
        {"<MIDITARGET type=\"0\" local=\"a\" host=\"\" remote=\"r\"/>", 0},
        {"<MIDITARGET type=\"0\" local=\"a\x01\" host=\"h\" remote=\"r\"/>", 0},
        {"<MIDITARGET type=\"0\" local=\"" + too_long + "\" host=\"h\" remote=\"r\"/>", 0},
        {"<OTHER type=\"0\" local=\"a\" host=\"h\" remote=\"r\"/>", 0},
        {"<MIDITARGET type=\"0\" local=\"a\" host=\"h\" remote=\"r\"", 0},  // cut short
        {"", 0},
    };
    for (const auto& c : cases) {
        // A new service for each case, so that the count covers this text alone.
        DAEMON d;
        EXPECT_EQ(daemon_setup_read(d, c.text.c_str()), c.taken) << c.text;
        EXPECT_EQ(port_count(d), c.taken) << c.text;
    }
}

// The rule for names: up to 255 bytes, 8-bit bytes and markup allowed, control characters, 0x7f
// and null refused. An empty name passes here, although the reader refuses an element with an
// empty local name or host.
TEST(DaemonSetup, NamesFitForTheSetup) {
    EXPECT_TRUE(daemon_setup_name_ok(""));
    EXPECT_TRUE(daemon_setup_name_ok("Caf\xe9 \"<>\\"));
    EXPECT_TRUE(daemon_setup_name_ok(std::string(255, 'a').c_str()));
    EXPECT_FALSE(daemon_setup_name_ok(std::string(256, 'a').c_str()));
    EXPECT_FALSE(daemon_setup_name_ok("a\tb"));
    EXPECT_FALSE(daemon_setup_name_ok("a\x7f"));
    EXPECT_FALSE(daemon_setup_name_ok(nullptr));
}

// A line with these one-letter names takes 53 characters including its line end. One fits into the
// limit of 64; a second would make 106 and is refused.
TEST(DaemonSetup, FullSetupStopsAddingLines) {
    dstring out;
    EXPECT_TRUE(daemon_setup_append_line(out, 0, 0, "a", "h", "r", 64));
    const int32_t one = out.length;
    EXPECT_FALSE(daemon_setup_append_line(out, 0, 0, "b", "h", "r", 64));
    // The refused line leaves the text as it was, with no partial element at its end.
    EXPECT_EQ(out.length, one);
}

TEST(DaemonSetup, SavedAndLoadedThroughTheDaemonsOwnSettingsFile) {
    TempDir home;
    // Declared after the folder it points to, so it is undone before the folder is destroyed.
    ScopedEnv env("XDG_CONFIG_HOME", home.path().c_str());
    // Both programs store a value named "Window". The daemon's save must not touch the editor's,
    // which is read again at the end.
    settings_set_program("editor");
    settings_write_string("Window", "the editor's");
    settings_set_program("daemon");
    DAEMON a;
    a.RestorePort("Keys", 0, 0, "tablet", "Synth", 0);
    ASSERT_TRUE(daemon_setup_save(a));
    ASSERT_TRUE(daemon_window_rect_save(DaemonWindowRect{60, 70, 500, 300}));

    DAEMON b;
    EXPECT_EQ(daemon_setup_load(b), 1);
    EXPECT_EQ(port(b, "Keys", 0, 0).remote, "Synth");
    DaemonWindowRect r;
    EXPECT_TRUE(daemon_window_rect_load(&r));
    EXPECT_EQ(r.x, 60);
    EXPECT_EQ(r.y, 70);
    EXPECT_EQ(r.width, 500);
    EXPECT_EQ(r.height, 300);

    settings_set_program("editor");
    dstring editor_window;
    EXPECT_TRUE(settings_read_string("Window", editor_window));
    EXPECT_STREQ(editor_window.c_str(), "the editor's");
    // The program name outlives the test, so it is not left on the editor.
    settings_set_program("korvo");
}

// The size is first cut to the desktop's. Only the top left corner decides whether the position is
// kept: if either coordinate is outside, both are replaced by the desktop's left edge and its top
// plus 22. So 1919,1079 stays on a 1920 by 1080 desktop, while 1920,50 becomes 0,22.
TEST(DaemonWindowRect, FitsTheDesktop) {
    const struct {
        DaemonWindowRect in;
        // The desktop's origin and size. The origin is negative when a monitor stands left of the
        // main one, as in the case with -1280.
        int dx, dy, dw, dh;
        DaemonWindowRect out;
    } cases[] = {
        {{100, 100, 640, 400}, 0, 0, 1920, 1080, {100, 100, 640, 400}},
        {{2500, 100, 640, 400}, 0, 0, 1920, 1080, {0, 22, 640, 400}},  // monitor gone
        {{100, -30, 640, 400}, 0, 0, 1920, 1080, {0, 22, 640, 400}},
        {{10, 10, 3000, 2000}, 0, 0, 1920, 1080, {10, 10, 1920, 1080}},  // larger than the desktop
        {{-1500, 5, 300, 200}, -1280, 0, 3200, 1080, {-1280, 22, 300, 200}},
        {{1919, 1079, 640, 400}, 0, 0, 1920, 1080, {1919, 1079, 640, 400}},
        {{1920, 50, 640, 400}, 0, 0, 1920, 1080, {0, 22, 640, 400}},
    };
    for (const auto& c : cases) {
        // The fit changes its argument in place, so it works on a copy.
        DaemonWindowRect r = c.in;
        daemon_window_rect_fit(&r, c.dx, c.dy, c.dw, c.dh);
        EXPECT_EQ(r.x, c.out.x) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r.y, c.out.y) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r.width, c.out.width);
        EXPECT_EQ(r.height, c.out.height);
    }
}
