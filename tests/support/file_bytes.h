// A file's bytes read or written whole, and where two texts part (saved
// projects are too long to print whole in a failure).
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

// The file's bytes; "" when it cannot be read.
inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// "" when equal, else the offset where the texts part and the line each has
// there (at most 200 characters of it).
inline std::string first_difference(const std::string& a, const std::string& b) {
    if (a == b)
        return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
    start = start == std::string::npos || i == 0 ? 0 : start + 1;
    auto line = [&](const std::string& s) {
        size_t end = s.find('\n', i);
        return s.substr(start, std::min<size_t>(200, (end == std::string::npos ? s.size() : end) - start));
    };
    return "at " + std::to_string(i) + ":\n" + line(a) + "\n  vs\n" + line(b);
}
