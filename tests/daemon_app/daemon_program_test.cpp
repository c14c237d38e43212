// The program's start and exit: what is restored, what runs, what is saved.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "daemon_app_fixture.h"

// Both saved values are written before the start because the start reads them. The position is
// then changed while the program runs, so the test can tell a value saved at exit from one left
// over from the seed.
TEST_F(DaemonAppTest, StartRestoresAndExitSavesWithEveryWorkerJoined) {
    ASSERT_EQ(settings_write_string("Setup",
                                    "<MIDITARGET type=\"1\" local=\"Korvo Loopback 2\" host=\"tablet\" "
                                    "remote=\"Fader\"/>\n"),
              0);
    ASSERT_TRUE(daemon_window_rect_save(DaemonWindowRect{200, 150, 520, 330}));

    ASSERT_TRUE(daemon_program_start(DAEMON_FLAGS_DAEMON)) << last_error();
    DaemonProgram& p = daemon_program();
    EXPECT_TRUE(daemon_workers_running(&p.workers));
    EXPECT_EQ(p.window_rect.x, 200);
    EXPECT_EQ(p.window_rect.width, 520);
    DaemonPortQuery q;
    // An element with type="1" comes back as kind 0, direction 1: the element name picks the kind
    // and the type is the direction.
    ASSERT_TRUE(p.service.QueryPort("Korvo Loopback 2", 0, 1, &q));
    EXPECT_STREQ(q.remote_port_name.c_str(), "Fader");
    EXPECT_TRUE(p.service.QueryPort(kDaemonKbMousePortName, 1, 1, &q));  // the executing destination

    // Headless: no notification area, so the window shows where it was left.
    EXPECT_EQ(daemon_program_present(), DAEMON_PRESENCE_WINDOW);
    WINDOW* w = p.settings_window;
    ASSERT_TRUE(window_is_live(w));
    EXPECT_EQ(window_get_screen_x(w), 200);
    // Only the position changes, from 200,150 to 240,160. The rectangle read back after the stop
    // must show the new position with the restored width of 520.
    window_move(w, 240, 160);

    daemon_program_stop();
    EXPECT_FALSE(daemon_workers_running(&p.workers));
    EXPECT_FALSE(window_is_live(w));
    const HostTrayEntry* entries = nullptr;
    EXPECT_EQ(host_headless_tray_entries(&entries), 0);
    dstring setup;
    ASSERT_TRUE(settings_read_string("Setup", setup));
    // The text equals the seed exactly. The keyboard and mouse destination exists as a port too,
    // but it has no connection and so adds no line.
    EXPECT_STREQ(setup.c_str(),
                 "<MIDITARGET type=\"1\" local=\"Korvo Loopback 2\" host=\"tablet\" remote=\"Fader\"/>\n");
    DaemonWindowRect saved;
    ASSERT_TRUE(daemon_window_rect_load(&saved));
    EXPECT_EQ(saved.x, 240);
    EXPECT_EQ(saved.y, 160);
    EXPECT_EQ(saved.width, 520);
}

TEST_F(DaemonAppTest, StartFailsCleanlyWhenThePortIsTaken) {
    // Another program holds the port (without sharing it).
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001u);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Reads back the port the system chose. It arrives in network byte order, hence the ntohs
    // before it goes into the service's configuration.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    daemon_program().service.config.udp_port = ntohs(a.sin_port);

    EXPECT_FALSE(daemon_program_start(DAEMON_FLAGS_DAEMON));
    // last_error may return null, and a std::string must not be built from a null pointer.
    const std::string error = last_error() ? last_error() : "";
    EXPECT_NE(error.find("Couldn't bind"), std::string::npos) << error;
    EXPECT_FALSE(daemon_workers_running(&daemon_program().workers));
    EXPECT_EQ(daemon_program().kbmouse_port, nullptr);
    // Held open until here, since closing it earlier would free the port and let the start
    // succeed.
    close(fd);
}

TEST_F(DaemonAppTest, ExitKeepsADamagedSettingsFile) {
    // A line cut short (a crash while something else wrote it): the rest restores.
    cstring<512> path;
    settings_file_path(path);
    ASSERT_EQ(settings_write_string("Setup",
                                    "<MIDITARGET type=\"1\" local=\"Korvo Loopback 2\" host=\"tablet\" "
                                    "remote=\"Fader\"/>\n"),
              0);
    {
        // Appending keeps the good line written above. The tail has no line end, as after an
        // interrupted write.
        std::ofstream f(path.c_str(), std::ios::app | std::ios::binary);
        f << "Window binary 320000003";
    }
    // The file's exact bytes before the start, to be compared with the .bad copy.
    std::string damaged;
    {
        std::ifstream f(path.c_str(), std::ios::binary);
        damaged.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    ASSERT_TRUE(daemon_program_start(DAEMON_FLAGS_DAEMON)) << last_error();
    DaemonPortQuery q;
    EXPECT_TRUE(daemon_program().service.QueryPort("Korvo Loopback 2", 0, 1, &q));
    daemon_program_stop();

    std::ifstream kept(std::string(path.c_str()) + ".bad", std::ios::binary);
    ASSERT_TRUE(kept.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), damaged);
    DaemonWindowRect saved;
    // The damaged tail belonged to this same value, so loading it shows that the exit wrote a
    // complete rectangle in its place.
    EXPECT_TRUE(daemon_window_rect_load(&saved));  // written whole this time
    dstring setup;
    ASSERT_TRUE(settings_read_string("Setup", setup));
    EXPECT_NE(std::string(setup.c_str()).find("Korvo Loopback 2"), std::string::npos);
}
