// A big project file's text for tests and benchmarks: `objects` Faders
// "F<page>_<i>", a hundred to a page ("Page<n>"), in rows of 25. With
// `items` each Fader also holds a variable with an expression and a script
// triggered by it, so that every load pass (read, notify, compile, onLoad)
// has work on every object.
#pragma once

#include <cstdio>
#include <string>

inline std::string big_project_text(int objects, bool items = false) {
    std::string text = "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n";
    char buf[512];
    const int per_page = 100;
    for (int page = 0; page * per_page < objects; page++) {
        std::snprintf(buf, sizeof buf, "<WINDOW class=\"ZARNINTERFACE\" text=\"Page%d\">\n", page);
        text += buf;
        for (int i = 0; i < per_page && page * per_page + i < objects; i++) {
            std::snprintf(buf, sizeof buf,
                          "<WINDOW class=\"Fader\" text=\"F%d_%d\" x=\"%d\" y=\"%d\" width=\"40\" height=\"120\"", page,
                          i, (i % 25) * 40, (i / 25) * 130);
            text += buf;
            if (!items) {
                text += "/>\n";
                continue;
            }
            std::snprintf(buf, sizeof buf,
                          ">\n<VARIABLE name=\"v=x*%d\" send=\"0\"/>\n"
                          "<SCRIPT name=\"s%d()\" script=\"v = v + 1;\" trigger_script=\"x\" trigger_type=\"0\" "
                          "trigger=\"1\" flag=\"1\"/>\n</WINDOW>\n",
                          i + 1, i);
            text += buf;
        }
        text += "</WINDOW>\n";
    }
    text += "</ZRML>\n";
    return text;
}
