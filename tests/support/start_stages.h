// The stages of a program's start at which a test can have it sent SIGTERM
// (KORVO_TEST_SIGNAL_AT names one), and whether its settings have been read by
// then, and so are written back by the clean exit.
#pragma once

struct StartStage {
    const char* stage;
    bool settings_written;
};

inline constexpr StartStage kStartStages[] = {
    {"entry", false}, {"options", false}, {"platform", false}, {"toolkit", false}, {"started", true}};
