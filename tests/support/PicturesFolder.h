#pragma once
// What a screen says once something reached Photos, as the tests' phones say it: the words, then
// the folder where the desktop keeps the pictures (TestMain gives each test process its own).
#include <cstdlib>
#include <string>

inline std::string savedToPhotos(const std::string& said) {
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    return said + "\n" + (pictures ? pictures : "") + "/Zorvik";
}
