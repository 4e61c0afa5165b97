/*
 * Appends, on its own line, the shown path of the photo library's folder.
 */
#include "core/SavedToPhotos.h"

#include "platform/system/PhotoLibrary.h"
#include "platform/system/UserFolder.h"

std::string qzSavedToPhotosText(const std::string& said) { return said + "\n" + sys::PhotoLibrary::folder().shownPath(); }
