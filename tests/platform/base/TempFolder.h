#pragma once
// A fresh folder per test inside the process's private temporary folder (removed at exit).
#include <string>

class TempFolder {
public:
    TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
