#pragma once
// What a person reads once something reached Photos: the screen's own words and, on a line of its
// own, the folder where this desktop keeps what was saved, so that they know where to look.
#include <string>

std::string qzSavedToPhotosText(const std::string& said);
